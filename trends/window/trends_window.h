// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trends program's window: the plot in lanes with its spans, zoom, pan, cursor and export;
// the event list and the errors with their counts and acknowledgement; recording; the link state;
// and recordings opened again (File > Open, the command line, dropped on the window), read in the
// background with a progress bar and a way to cancel, and followed as they grow. It shows either
// the live run of its TrendSession, which it owns and which goes on all the while, or one
// recording.

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "trends/recording_file.h"
#include "trends/trend_session.h"
#include "trends/view_range.h"
#include "trends/window/event_panel.h"
#include "trends/window/lane_plot.h"
#include "trends/window/recording_info.h"

namespace vmd::trends {

// The spans the plot offers, narrowest first.
struct Span {
  const char* name;
  std::int64_t ms;
};
inline constexpr std::array<Span, 10> kSpans{{{"10 s", 10'000},
                                              {"30 s", 30'000},
                                              {"1 min", 60'000},
                                              {"5 min", 300'000},
                                              {"15 min", 900'000},
                                              {"30 min", 1'800'000},
                                              {"1 h", 3'600'000},
                                              {"2 h", 7'200'000},
                                              {"4 h", 14'400'000},
                                              {"8 h", 28'800'000}}};

class TrendsWindow : public QMainWindow {
 public:
  explicit TrendsWindow(std::unique_ptr<HidController> controller, QWidget* parent = nullptr);
  ~TrendsWindow() override;

  TrendSession& Session() { return *session_; }
  LanePlot& Plot() { return *plot_; }

  // What the toolbar's buttons do once the person has chosen a file; each returns the reason
  // when it failed (also shown to the person).
  std::optional<QString> StartRecording(const QString& path);
  void StopRecording();
  std::optional<QString> SaveEvents(const QString& path);
  // The view as shown: PNG, SVG or PDF of the lanes, or CSV of the rows in its time range, by the
  // name's ending.
  std::optional<QString> ExportView(const QString& path);

  // Starts reading a recording; the window shows it once read (until then what it showed).
  void OpenRecording(const QString& path);
  bool Loading() const { return loading_ != nullptr; }
  void CancelLoading();
  // Called once each recording asked for is read and drawn, with why not when it was not.
  void OnRecordingRead(std::function<void(const std::optional<QString>& failure)> handler) {
    recordingRead_ = std::move(handler);
  }
  // The recording shown; null while the live run is shown.
  const RecordingFile* ShownRecording() const { return shown_.get(); }
  void ShowLive();
  // Reads what is appended to the recording shown, every half second.
  void SetFollowRecording(bool follow);

  void SetSpan(std::size_t index);
  void ShowAll();
  // A range the person chose (the plot's zoom and pan end here too).
  void ShowRange(const TimeRange& range);
  // The plot holds where it is (while reports go on being kept), or follows the latest again.
  void SetPaused(bool paused);
  void SetTraceShown(std::size_t trace, bool shown);
  void SetLaneShown(Lane lane, bool shown);
  // The cursor at a time; none: the readout shows the latest report.
  void SetCursorTime(std::optional<std::int64_t> timeMs);
  // Moves the plot to an event's time (zooming in to kEventSpanMs if it showed more) and puts the
  // cursor there.
  void GoTo(std::int64_t timeMs);
  EventPanel& Events() { return *eventPanel_; }
  const ViewRange& View() const { return view_; }

  // Draws the plot now, as the refresh does when the plot is due.
  void RedrawPlot();

  static constexpr std::int64_t kEventSpanMs = 300'000;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildActions();
  void BuildControls();
  void Refresh();
  void RefreshLoading();
  void RefreshFollowing();
  void RefreshReadout();
  void RefreshStatusBar();
  void RefreshRecordingInfo();
  void ShowStore();
  bool PlotDue() const;
  const ReportStore& Shown() const;
  ReportStore& Shown();
  // The times of the first and last report shown, and where the live plot ends.
  TimeRange DataRange() const;
  std::int64_t EndMs() const;

  std::unique_ptr<TrendSession> session_;
  std::unique_ptr<LanePlot> plot_;
  std::unique_ptr<RecordingFile> loading_;
  std::unique_ptr<RecordingFile> shown_;
  QString loadingPath_;
  std::function<void(const std::optional<QString>&)> recordingRead_;
  EventPanel* eventPanel_ = nullptr;
  QComboBox* spanBox_ = nullptr;
  QAction* pauseAction_ = nullptr;
  QAction* recordAction_ = nullptr;
  QAction* liveAction_ = nullptr;
  QAction* followAction_ = nullptr;
  std::array<QCheckBox*, kTraceCount> traceBoxes_{};
  std::array<QGroupBox*, kLaneCount> laneBoxes_{};
  QLabel* recordingInfo_ = nullptr;
  QLabel* readout_ = nullptr;
  QLabel* linkLabel_ = nullptr;
  QLabel* recordLabel_ = nullptr;
  QLabel* loadLabel_ = nullptr;
  QProgressBar* loadProgress_ = nullptr;
  QPushButton* cancelLoad_ = nullptr;
  QTimer refreshTimer_;
  QElapsedTimer followClock_;

  ViewRange view_;
  std::size_t span_ = 0;
  std::optional<std::int64_t> cursorMs_;
  std::int64_t lastPlotMs_ = -1'000'000;
  std::uint64_t plottedReports_ = 0;
  double redrawCostMs_ = 0;  // what the last redraws took, averaged
  bool plotDirty_ = true;
  Decimated decimated_;
  std::vector<std::uint8_t> marks_;
  std::int64_t lastReadoutMs_ = -1'000'000;
  std::string recordFailureShown_;
  GapCount gaps_;  // of the recording shown
  const RecordingFile* gapsCounted_ = nullptr;
};

}  // namespace vmd::trends
