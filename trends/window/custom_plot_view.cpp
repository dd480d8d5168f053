// SPDX-License-Identifier: GPL-3.0-or-later
// The plot view on QCustomPlot: one graph per trace on four value axes (volts and amperes on the
// left, per cent and degrees on the right), the error marks on an axis of their own, and the
// cursor as a vertical line.
#ifdef VMD_TRENDS_SVG
#include <QSvgGenerator>
#endif

#include <array>
#include <cmath>
#include <limits>

#include <qcustomplot.h>

#include "trends/window/plot_view.h"

namespace vmd::trends {
namespace {

// Draws decimated trace columns with QCustomPlot. Show turns each column's minimum and maximum
// into a two-point stroke, puts NaN points at gaps so the lines break, and places an error mark at
// the middle of each column with an error code. It then sets the x range to the columns and
// rescales the value axes to the visible graphs. Keys are seconds since the Unix epoch, which the
// date-time ticker shows as local clock time. SetCursor and TimeAt convert between keys and
// session time through the start given to the last Show, and the exports show the legend only
// while they write.
constexpr double kMarkHeight = 0.96;  // of the error marks' axis, 0..1

std::size_t AxisSlot(Axis axis) { return static_cast<std::size_t>(axis); }

double KeyOf(std::int64_t sessionMs, std::int64_t startUnixMs) {
  // For example, a start of 1,000,000 ms and a session time of 2,500 ms give a key of 1,002.5 s.
  return static_cast<double>(startUnixMs + sessionMs) / 1000.0;
}

// The legend, shown while the plot is exported.
class LegendForExport {
 public:
  explicit LegendForExport(QCustomPlot& plot) : plot_(plot) {
    plot_.legend->setVisible(true);
    plot_.replot();
  }
  // The legend is hidden again whenever the export returns, whether it failed or not.
  ~LegendForExport() {
    plot_.legend->setVisible(false);
    plot_.replot();
  }
  LegendForExport(const LegendForExport&) = delete;
  LegendForExport& operator=(const LegendForExport&) = delete;

 private:
  QCustomPlot& plot_;
};

class CustomPlotView : public PlotView {
 public:
  explicit CustomPlotView(QWidget* parent) : plot_(new QCustomPlot(parent)) {
    plot_->setObjectName(QStringLiteral("plot"));
    // Lines of one pixel, not smoothed: thousands of short vertical strokes a redraw stay cheap,
    // and a one-report spike keeps its full colour.
    plot_->setNotAntialiasedElements(QCP::aePlottables | QCP::aeItems);
    plot_->setPlottingHint(QCP::phCacheLabels, true);
    QCPAxisRect* rect = plot_->axisRect();
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    ticker->setDateTimeSpec(Qt::LocalTime);
    plot_->xAxis->setTicker(ticker);
    axes_[AxisSlot(Axis::Volts)] = plot_->yAxis;
    axes_[AxisSlot(Axis::Percent)] = plot_->yAxis2;
    // axes_ is indexed by Axis value. Volts and Percent reuse the axis rect's default left and
    // right axes, while Amperes and Degrees get extra axes beside them.
    axes_[AxisSlot(Axis::Amperes)] = rect->addAxis(QCPAxis::atLeft);
    axes_[AxisSlot(Axis::Degrees)] = rect->addAxis(QCPAxis::atRight);
    for (const Axis axis : {Axis::Volts, Axis::Amperes, Axis::Percent, Axis::Degrees}) {
      QCPAxis* a = axes_[AxisSlot(axis)];
      a->setVisible(true);
      a->setLabel(
          QString::fromUtf8(AxisUnit(axis).data(), static_cast<qsizetype>(AxisUnit(axis).size())));
      // The range 0..1 holds until Rescale finds data for the axis.
      a->setRange(0, 1);
    }
    for (std::size_t t = 0; t < kTraceCount; ++t) {
      const TraceInfo& info = Traces()[t];
      QCPGraph* graph = plot_->addGraph(plot_->xAxis, axes_[AxisSlot(info.axis)]);
      graph->setName(QString::fromUtf8(info.name.data(), static_cast<qsizetype>(info.name.size())));
      graph->setPen(QPen(TraceColour(t), 1));
      graph->setAdaptiveSampling(false);  // the columns are decimated already
      graphs_[t] = graph;
    }
    // The marks get a hidden axis of their own, fixed at 0..1, so kMarkHeight keeps them near the
    // top whatever the traces' values are. Rescale never touches this axis, because it is not in
    // axes_.
    markAxis_ = rect->addAxis(QCPAxis::atRight);
    markAxis_->setVisible(false);
    markAxis_->setRange(0, 1);
    marks_ = plot_->addGraph(plot_->xAxis, markAxis_);
    marks_->setName(QStringLiteral("Errors"));
    marks_->setLineStyle(QCPGraph::lsNone);
    marks_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssTriangleInverted, ErrorMarkColour(),
                                            ErrorMarkColour(), 9));
    // Two points with the same key define the cursor line, and a straight-line item runs across
    // the whole plot whatever the value range.
    cursor_ = new QCPItemStraightLine(plot_);
    cursor_->setPen(QPen(QColor(60, 60, 60), 1, Qt::DashLine));
    cursor_->setVisible(false);
    // On screen the trace switches beside the plot name the colours; an exported plot carries
    // its own legend.
    plot_->legend->setVisible(false);
    plot_->legend->setFont(QFont(plot_->font().family(), 8));
    plot_->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignLeft | Qt::AlignTop);
  }

  QWidget* Widget() override { return plot_; }

  int Columns() const override {
    const int width = plot_->axisRect()->width();
    // Before layout the axis rect can be near zero wide. The fallback then takes the widget width
    // less 160, but at least 100 (a widget 230 wide gives 100).
    return width > 10 ? width : std::max(plot_->width() - 160, 100);
  }

  void SetTraceVisible(std::size_t trace, bool visible) override {
    // at() throws for an index beyond kTraceCount. Legend membership follows visibility, so an
    // export lists only the shown traces.
    graphs_.at(trace)->setVisible(visible);
    if (visible)
      graphs_[trace]->addToLegend();
    else
      graphs_[trace]->removeFromLegend();
    Rescale();
    plot_->replot(QCustomPlot::rpQueuedReplot);
  }

  void Show(const Decimated& data, std::int64_t startUnixMs) override {
    startUnixMs_ = startUnixMs;
    const double columnSeconds = static_cast<double>(data.columnMs) / 1000.0;
    const auto key = [&](int column) {
      // Column c begins at fromMs + c × columnMs, in seconds.
      return KeyOf(data.fromMs, startUnixMs) + static_cast<double>(column) * columnSeconds;
    };
    constexpr double kBreak = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t t = 0; t < kTraceCount; ++t) {
      QVector<QCPGraphData>& points = buffers_[t];
      points.clear();
      const auto& columns = data.traces[t];
      float last = 0;
      for (int c = 0; c < data.columns; ++c) {
        const ColumnRange& range = columns[static_cast<std::size_t>(c)];
        // A gap adds a NaN point at the column's key, which breaks the line. At the very first
        // column there is nothing yet to break.
        if (data.gapBefore[static_cast<std::size_t>(c)] && !points.isEmpty())
          points.append(QCPGraphData(key(c), kBreak));
        // Empty columns add no points, so the line joins the columns on either side unless a gap
        // was marked.
        if (range.count == 0) continue;
        // Each column a stroke across its width, from the extreme nearer the previous column's
        // end to the other, so that a lone column shows and a one-report spike stands out.
        const bool rising = std::abs(range.min - last) <= std::abs(range.max - last);
        const float first = rising ? range.min : range.max;
        const float second = rising ? range.max : range.min;
        points.append(QCPGraphData(key(c), first));
        // The stroke stops at 99% of the column, so the next column's first point has a later key.
        points.append(QCPGraphData(key(c) + columnSeconds * 0.99, second));
        last = second;
      }
      // The keys never decrease (a break shares its column's key), which is why the data is passed
      // as already sorted.
      graphs_[t]->data()->set(points, true);
    }
    QVector<QCPGraphData> marks;
    for (int c = 0; c < data.columns; ++c)
      if (data.errorCodes[static_cast<std::size_t>(c)] != 0)
        marks.append(QCPGraphData(key(c) + columnSeconds / 2, kMarkHeight));
    marks_->data()->set(marks, true);
    // The x range covers exactly the drawn columns.
    plot_->xAxis->setRange(KeyOf(data.fromMs, startUnixMs),
                           KeyOf(data.fromMs + data.columnMs * data.columns, startUnixMs));
    Rescale();
    plot_->replot(QCustomPlot::rpQueuedReplot);
  }

  void SetCursor(std::optional<std::int64_t> sessionMs) override {
    cursor_->setVisible(sessionMs.has_value());
    if (sessionMs) {
      const double key = KeyOf(*sessionMs, startUnixMs_);
      cursor_->point1->setCoords(key, 0);
      cursor_->point2->setCoords(key, 1);
    }
    plot_->replot(QCustomPlot::rpQueuedReplot);
  }

  std::optional<std::int64_t> TimeAt(int x) const override {
    const QRect area = plot_->axisRect()->rect();
    // A point outside the axis rect has no time.
    if (x < area.left() || x > area.right()) return std::nullopt;
    const double key = plot_->xAxis->pixelToCoord(x);
    // This is the inverse of KeyOf, rounded to the millisecond.
    return static_cast<std::int64_t>(std::llround(key * 1000.0)) - startUnixMs_;
  }

  bool SavePng(const QString& path, QString& error) override {
    const LegendForExport legend(*plot_);
    if (plot_->savePng(path)) return true;
    error = QStringLiteral("cannot write ") + path;
    return false;
  }

  bool SaveSvg(const QString& path, QString& error) override {
#ifndef VMD_TRENDS_SVG
    // Only the SVG build uses the path.
    static_cast<void>(path);
    error =
        QStringLiteral("this build of VMD220 Trends exports no SVG (it was made without Qt SVG)");
    return false;
#else
    const LegendForExport legend(*plot_);
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(plot_->size());
    // The SVG keeps the widget's size in pixels as its coordinates.
    generator.setViewBox(QRect(QPoint(0, 0), plot_->size()));
    generator.setTitle(QStringLiteral("VMD220 Trends"));
    QCPPainter painter;
    if (!painter.begin(&generator)) {
      error = QStringLiteral("cannot write ") + path;
      return false;
    }
    plot_->toPainter(&painter, plot_->width(), plot_->height());
    painter.end();
    QFileInfo written(path);
    // Success is judged by the file on disk: a missing or empty file counts as a failure.
    if (!written.exists() || written.size() == 0) {
      error = QStringLiteral("cannot write ") + path;
      return false;
    }
    return true;
#endif
  }

 private:
  // Each value axis to the traces shown on it, with a little room above and below.
  void Rescale() {
    for (QCPAxis* axis : axes_) {
      bool any = false;
      QCPRange range;
      for (QCPGraph* graph : axis->graphs()) {
        if (!graph->visible()) continue;
        bool found = false;
        const QCPRange r = graph->getValueRange(found);
        if (!found) continue;
        // The range grows to the union of the visible graphs on this axis. Hidden graphs and
        // graphs without data are left out.
        range = any ? QCPRange(std::min(range.lower, r.lower), std::max(range.upper, r.upper)) : r;
        any = true;
      }
      // An axis with nothing to show keeps its last range.
      if (!any) continue;
      // For example, a range of 10..20 gets a margin of 0.8 (9.2..20.8). A flat 3..3 gets the
      // minimum of 0.05 (2.95..3.05).
      const double margin = std::max((range.upper - range.lower) * 0.08, 0.05);
      axis->setRange(range.lower - margin, range.upper + margin);
    }
  }

  QCustomPlot* plot_;
  std::array<QCPAxis*, 4> axes_{};
  std::array<QCPGraph*, kTraceCount> graphs_{};
  std::array<QVector<QCPGraphData>, kTraceCount> buffers_;
  QCPAxis* markAxis_ = nullptr;
  QCPGraph* marks_ = nullptr;
  QCPItemStraightLine* cursor_ = nullptr;
  std::int64_t startUnixMs_ = 0;
};

}  // namespace

QColor TraceColour(std::size_t trace) {
  static const std::array<QColor, kTraceCount> colours{
      QColor(31, 119, 180), QColor(214, 39, 40), QColor(44, 160, 44),  QColor(148, 103, 189),
      QColor(255, 127, 14), QColor(140, 86, 75), QColor(23, 190, 207), QColor(127, 127, 127)};
  // at() throws for a trace beyond kTraceCount.
  return colours.at(trace);
}

QColor ErrorMarkColour() { return QColor(220, 0, 0); }

std::unique_ptr<PlotView> CreateCustomPlotView(QWidget* parent) {
  return std::make_unique<CustomPlotView>(parent);
}

}  // namespace vmd::trends
