// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plot of the eight traces over time, behind which the plotting library sits. It draws what
// the history's decimation gives (a minimum and a maximum per pixel column, gaps where the link
// was lost) and marks the columns in which the driver reported an error.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "trends/history.h"

namespace vmd::trends {

class PlotView {
 public:
  virtual ~PlotView() = default;

  virtual QWidget* Widget() = 0;
  // The pixel columns of the plotting area, for the decimation.
  virtual int Columns() const = 0;
  virtual void SetTraceVisible(std::size_t trace, bool visible) = 0;
  // Draws `data`; times are session milliseconds, shown as the clock time from `startUnixMs`.
  virtual void Show(const Decimated& data, std::int64_t startUnixMs) = 0;
  // The cursor line at a session time, or none.
  virtual void SetCursor(std::optional<std::int64_t> sessionMs) = 0;
  // The session time under a widget x coordinate; empty outside the plotting area.
  virtual std::optional<std::int64_t> TimeAt(int x) const = 0;
  // Exports what is shown; false with the reason in `error` when the file cannot be written.
  virtual bool SavePng(const QString& path, QString& error) = 0;
  virtual bool SaveSvg(const QString& path, QString& error) = 0;
};

using PlotViewFactory = std::function<std::unique_ptr<PlotView>(QWidget* parent)>;

// The plot on QCustomPlot, the one the program uses.
std::unique_ptr<PlotView> CreateCustomPlotView(QWidget* parent);

// The colour of each trace, and of the error marks.
QColor TraceColour(std::size_t trace);
QColor ErrorMarkColour();

}  // namespace vmd::trends
