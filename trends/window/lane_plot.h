// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plot, on QCustomPlot: one lane (an axis rect) per unit, stacked over one shared time axis,
// each unit's traces in its lane, and below them a strip that marks the events where they
// happened. QCustomPlot does the lanes and the mouse: the wheel zooms the time axis, dragging pans
// it, dragging with Shift held zooms to the region of the rubber band, a double click shows
// everything; a click sets the cursor (a right click takes it away), which reads every trace at
// its time, lane by lane. What it draws is what the decimation gives: a minimum and a maximum per
// pixel column, gaps where the link was lost.

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "trends/history.h"
#include "trends/view_range.h"

class QCustomPlot;
class QCPAxisRect;
class QCPAxis;
class QCPGraph;
class QCPItemStraightLine;
class QCPItemText;
class QCPLegend;

namespace vmd::trends {

// Top to bottom.
enum class Lane { Volts, Degrees, Percent, Amperes, Events };
inline constexpr std::size_t kLaneCount = 5;
inline constexpr std::array<Lane, kLaneCount> kLanes{Lane::Volts, Lane::Degrees, Lane::Percent,
                                                     Lane::Amperes, Lane::Events};

Lane LaneOf(std::size_t trace);
// "Volts (V)", "Events".
QString LaneTitle(Lane lane);
QColor TraceColour(std::size_t trace);
QColor ErrorMarkColour();

class LanePlot {
 public:
  struct Handlers {
    // The person zoomed or panned: the range now shown.
    std::function<void(TimeRange)> rangeChosen;
    // A click at a time (none: a right click).
    std::function<void(std::optional<std::int64_t>)> cursorChosen;
    // A double click.
    std::function<void()> showAll;
  };

  LanePlot(QWidget* parent, Handlers handlers);
  ~LanePlot();
  LanePlot(const LanePlot&) = delete;
  LanePlot& operator=(const LanePlot&) = delete;

  QWidget* Widget();
  // The pixel columns of the lanes, for the decimation.
  int Columns() const;

  // The last lane shown cannot be hidden.
  void SetLaneVisible(Lane lane, bool visible);
  bool LaneVisible(Lane lane) const;
  void SetTraceVisible(std::size_t trace, bool visible);

  // Draws `data` and the event `marks` (per column) over `range`; times are milliseconds since the
  // run's start, shown as the local clock time from `startUnixMs`.
  void Show(const Decimated& data, const std::vector<std::uint8_t>& marks, std::int64_t startUnixMs,
            const TimeRange& range);
  // The cursor at a time with the report nearest to it, or none.
  void SetCursor(std::optional<std::int64_t> timeMs, const std::optional<Sample>& sample);

  // The time under a widget x coordinate; empty outside the lanes.
  std::optional<std::int64_t> TimeAt(int x) const;
  // The x coordinate of a time.
  double XOf(std::int64_t timeMs) const;
  // The widget's area of a lane shown (for tests and pictures).
  QRect LaneArea(Lane lane) const;
  TimeRange Shown() const;
  // What the last drawing of the widget took, in milliseconds.
  double LastReplotMs() const;

  // Exports the lanes as shown; false with the reason in `error` when the file cannot be written.
  bool SavePng(const QString& path, QString& error);
  bool SaveSvg(const QString& path, QString& error);
  bool SavePdf(const QString& path, QString& error);

 private:
  struct LaneParts;

  void Arrange();
  void RangeChanged();
  void Rescale(const Decimated& data);
  double KeyOf(std::int64_t timeMs) const;
  std::int64_t TimeOfKey(double key) const;
  QCPAxis* TimeAxis() const;

  QCustomPlot* plot_;
  Handlers handlers_;
  std::array<LaneParts*, kLaneCount> lanes_{};
  std::array<QCPGraph*, kTraceCount> graphs_{};
  std::array<QCPGraph*, 4> markGraphs_{};  // errors, state, link, signals
  QMetaObject::Connection timeAxisConnection_;
  std::int64_t startUnixMs_ = 0;
  bool settingRange_ = false;  // the range is set here, not by the person
  bool interacting_ = false;   // QCustomPlot draws after the person's zoom or pan itself
  QPoint pressedAt_;
  Qt::MouseButton pressedButton_ = Qt::NoButton;
};

}  // namespace vmd::trends
