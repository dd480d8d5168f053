// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trends program's window: the plot of the eight values with its span, pause, cursor and
// export; the event list and the errors with their counts and acknowledgement; recording; and the
// link state. What it shows comes from a TrendSession, which it owns.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

#include "trends/trend_session.h"
#include "trends/window/event_table_model.h"
#include "trends/window/plot_view.h"

namespace vmd::trends {

// The spans the plot offers, narrowest first.
struct Span {
  const char* name;
  std::int64_t ms;
};
inline constexpr std::array<Span, 7> kSpans{{{"10 s", 10'000},
                                             {"30 s", 30'000},
                                             {"1 min", 60'000},
                                             {"5 min", 300'000},
                                             {"15 min", 900'000},
                                             {"30 min", 1'800'000},
                                             {"1 h", 3'600'000}}};

class TrendsWindow : public QMainWindow {
 public:
  explicit TrendsWindow(std::unique_ptr<HidController> controller,
                        const PlotViewFactory& plotFactory = CreateCustomPlotView,
                        QWidget* parent = nullptr);
  ~TrendsWindow() override;

  TrendSession& Session() { return *session_; }
  PlotView& Plot() { return *plot_; }

  // What the toolbar's buttons do once the person has chosen a file; each returns the reason
  // when it failed (also shown to the person).
  std::optional<QString> StartRecording(const QString& path);
  void StopRecording();
  std::optional<QString> SaveEvents(const QString& path);
  std::optional<QString> ExportPlot(const QString& path);  // PNG or SVG by the name's ending

  void SetSpan(std::size_t index);
  void SetPaused(bool paused);
  void SetTraceShown(std::size_t trace, bool shown);
  // The cursor at a session time; none: the readout shows the latest report.
  void SetCursorTime(std::optional<std::int64_t> sessionMs);
  void AcknowledgeAll();
  void AcknowledgeSelected();

  // Draws the plot now, as the refresh does when the plot is due.
  void RedrawPlot();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void Refresh();
  void RefreshErrors();
  void RefreshReadout();
  void RefreshStatusBar();
  std::int64_t PlotIntervalMs() const;

  std::unique_ptr<TrendSession> session_;
  std::unique_ptr<PlotView> plot_;
  EventTableModel* eventModel_ = nullptr;
  QTableView* eventTable_ = nullptr;
  QTableWidget* errorTable_ = nullptr;
  QComboBox* spanBox_ = nullptr;
  QAction* pauseAction_ = nullptr;
  QAction* recordAction_ = nullptr;
  std::array<QCheckBox*, kTraceCount> traceBoxes_{};
  QLabel* readout_ = nullptr;
  QLabel* linkLabel_ = nullptr;
  QLabel* recordLabel_ = nullptr;
  QLabel* errorSummary_ = nullptr;
  QTimer refreshTimer_;

  std::size_t span_ = 0;
  std::optional<std::int64_t> pausedAt_;  // the plot's end while paused
  std::optional<std::int64_t> cursorMs_;
  std::int64_t lastPlotMs_ = -1'000'000;
  std::uint64_t plottedReports_ = 0;
  bool plotDirty_ = true;
  Decimated decimated_;
  std::uint64_t errorsShownAt_ = UINT64_MAX;  // the log's ErrorsVersion() the error table shows
  std::int64_t lastReadoutMs_ = -1'000'000;
  std::string recordFailureShown_;
  bool followEvents_ = true;
};

}  // namespace vmd::trends
