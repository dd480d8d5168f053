// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/window/lane_plot.h"

#ifdef VMD_TRENDS_SVG
#include <QSvgGenerator>
#endif

#include <algorithm>
#include <cmath>
#include <limits>

#include <qcustomplot.h>

#include "trends/event_marks.h"

namespace vmd::trends {
namespace {

// The strip's rows of marks, bottom to top, as its axis names them.
constexpr std::array<const char*, 4> kMarkRows{"Signals", "Link", "State", "Errors"};

// Builds a QCustomPlot holding one axis rect per Lane, stacked in one column. Each lane has its
// own x axis, and all of them follow the time axis, which is the x axis of the bottom lane shown.
// The constructor makes each lane's axes, cursor line, readout and legend, the events strip's four
// mark graphs, and one graph per trace in its unit's lane. Arrange rebuilds the layout whenever a
// lane's visibility changes and connects the current time axis to RangeChanged. Show turns the
// decimated columns into points keyed in Unix seconds. It sets every lane's range with
// settingRange_ raised and then rescales the y axes. Mouse signals turn clicks into cursor times
// and double clicks into showAll.
QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// kLanes lists the lanes in the enum's order, so this index is also each lane's slot in lanes_.
std::size_t LaneIndex(Lane lane) { return static_cast<std::size_t>(lane); }

// The y axis label of a lane. The events strip gets none, since its axis names the mark rows
// instead.
QString UnitOf(Lane lane) {
  switch (lane) {
    case Lane::Volts:
      return QStringLiteral("V");
    case Lane::Degrees:
      return QStringLiteral("\u00b0C");
    case Lane::Percent:
      return QStringLiteral("%");
    case Lane::Amperes:
      return QStringLiteral("A");
    case Lane::Events:
      return {};
  }
  return {};
}

// A mark drawn once into a picture, which QCustomPlot then copies into every column marked: over
// eight hours nearly every column has one, and a copied picture costs far less than a shape
// filled anew each time.
QCPScatterStyle Stamp(const QCPScatterStyle& shape) {
  // One pixel of margin on each side of the shape. For example, a shape of size 8 gives a 10-pixel
  // square with the shape drawn centred at (5, 5).
  const int size = static_cast<int>(std::ceil(shape.size())) + 2;
  QPixmap picture(size, size);
  // Transparent, so only the shape covers what lies under each copy.
  picture.fill(Qt::transparent);
  QCPPainter painter(&picture);
  // Takes the painter's pen and brush from the style before drawing.
  shape.applyTo(&painter, shape.pen());
  shape.drawShape(&painter, size / 2.0, size / 2.0);
  painter.end();
  return QCPScatterStyle(picture);
}

}  // namespace

// The QCustomPlot objects of one lane. The rect belongs to the plot's layout only while inLayout
// is true; Arrange and the destructor use that flag to decide whether to take it out or put it
// back. visible is the wanted state, and legend stays null for the events strip.
struct LanePlot::LaneParts {
  QCPAxisRect* rect = nullptr;
  QCPAxis* x = nullptr;
  QCPAxis* y = nullptr;
  QCPLegend* legend = nullptr;
  QCPItemStraightLine* cursor = nullptr;
  QCPItemText* readout = nullptr;
  bool visible = true;
  bool inLayout = false;
};

// Each trace goes in the lane of its Traces() axis, which is why traces sharing a unit share a
// lane.
Lane LaneOf(std::size_t trace) {
  switch (Traces().at(trace).axis) {
    case Axis::Volts:
      return Lane::Volts;
    case Axis::Degrees:
      return Lane::Degrees;
    case Axis::Percent:
      return Lane::Percent;
    case Axis::Amperes:
      return Lane::Amperes;
  }
  return Lane::Volts;
}

QString LaneTitle(Lane lane) {
  switch (lane) {
    case Lane::Volts:
      return QStringLiteral("Volts (V)");
    case Lane::Degrees:
      return QStringLiteral("Degrees (\u00b0C)");
    case Lane::Percent:
      return QStringLiteral("Per cent (%)");
    case Lane::Amperes:
      return QStringLiteral("Amperes (A)");
    case Lane::Events:
      return QStringLiteral("Events");
  }
  return {};
}

// Built once and indexed with at, so a trace index of kTraceCount or more throws
// std::out_of_range.
QColor TraceColour(std::size_t trace) {
  static const std::array<QColor, kTraceCount> colours{
      QColor(31, 119, 180), QColor(214, 39, 40), QColor(44, 160, 44),  QColor(148, 103, 189),
      QColor(255, 127, 14), QColor(140, 86, 75), QColor(23, 190, 207), QColor(127, 127, 127)};
  return colours.at(trace);
}

QColor ErrorMarkColour() { return QColor(220, 0, 0); }

LanePlot::LanePlot(QWidget* parent, Handlers handlers)
    : plot_(new QCustomPlot(parent)), handlers_(std::move(handlers)) {
  plot_->setObjectName(QStringLiteral("plot"));
  // Lines of one pixel, not smoothed: thousands of short vertical strokes a redraw stay cheap, and
  // a one-report spike keeps its full colour.
  plot_->setNotAntialiasedElements(QCP::aePlottables | QCP::aeItems | QCP::aeGrid | QCP::aeAxes);
  plot_->setPlottingHints(QCP::phCacheLabels | QCP::phFastPolylines);
  // Legends are per lane, and each graph is added to its own legend explicitly below.
  plot_->setAutoAddPlottableToLegend(false);
  // Dragging and zooming are turned on here, then limited per lane to the horizontal direction and
  // to the time axis.
  plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  // Removes the default axis rect, so the lanes are the layout's only elements.
  plot_->plotLayout()->clear();
  plot_->plotLayout()->setRowSpacing(0);
  // Gives all lanes the same left and right margins, so their plotting areas line up in x even
  // when the y tick labels differ in width.
  auto* margins = new QCPMarginGroup(plot_);
  // One ticker shared by every x axis, so the format Show picks applies to all lanes.
  auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
  ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
  ticker->setDateTimeSpec(Qt::LocalTime);
  const QFont small(plot_->font().family(), 8);

  for (const Lane lane : kLanes) {
    auto* parts = new LaneParts;
    lanes_[LaneIndex(lane)] = parts;
    // Created with its four default axes; the top and right ones are hidden just below.
    parts->rect = new QCPAxisRect(plot_, true);
    // In the layout from the start: the items made below look for the plot's axis rects there.
    plot_->plotLayout()->addElement(static_cast<int>(LaneIndex(lane)), 0, parts->rect);
    parts->inLayout = true;
    parts->rect->axis(QCPAxis::atTop)->setVisible(false);
    parts->rect->axis(QCPAxis::atRight)->setVisible(false);
    parts->rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    parts->rect->setRangeDrag(Qt::Horizontal);
    parts->rect->setRangeZoom(Qt::Horizontal);
    // Each wheel step scales the shown time span by this factor.
    parts->rect->setRangeZoomFactor(0.8);
    parts->rect->setMinimumMargins(QMargins(0, 4, 8, 0));
    parts->x = parts->rect->axis(QCPAxis::atBottom);
    parts->y = parts->rect->axis(QCPAxis::atLeft);
    parts->x->setTicker(ticker);
    parts->y->setLabel(UnitOf(lane));
    parts->y->setPadding(4);
    // A placeholder range until Rescale finds data for the lane.
    parts->y->setRange(0, 1);

    // Two points with the same key make a vertical line. It is clipped to its own lane so it does
    // not run across the others.
    parts->cursor = new QCPItemStraightLine(plot_);
    parts->cursor->setClipAxisRect(parts->rect);
    for (QCPItemPosition* point : {parts->cursor->point1, parts->cursor->point2}) {
      point->setAxisRect(parts->rect);
      point->setAxes(parts->x, parts->y);
    }
    parts->cursor->setPen(QPen(QColor(60, 60, 60), 1, Qt::DashLine));
    parts->cursor->setVisible(false);
    parts->readout = new QCPItemText(plot_);
    parts->readout->setClipAxisRect(parts->rect);
    // Placed by fractions of the lane's rect: (0.995, 0.03) with right and top alignment keeps the
    // text at the top right corner.
    parts->readout->position->setType(QCPItemPosition::ptAxisRectRatio);
    parts->readout->position->setAxisRect(parts->rect);
    parts->readout->position->setCoords(0.995, 0.03);
    parts->readout->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
    parts->readout->setFont(small);
    parts->readout->setPadding(QMargins(3, 1, 3, 1));
    parts->readout->setBrush(QBrush(QColor(255, 255, 255, 210)));
    parts->readout->setVisible(false);

    // The events strip has four fixed rows (0 to 3) named by a text ticker. The range from -0.7 to
    // 3.7 leaves room around the marks in the top and bottom rows.
    if (lane == Lane::Events) {
      auto rows = QSharedPointer<QCPAxisTickerText>::create();
      for (std::size_t row = 0; row < kMarkRows.size(); ++row)
        rows->addTick(static_cast<double>(row), QString::fromLatin1(kMarkRows[row]));
      parts->y->setTicker(rows);
      parts->y->setTickLabelFont(small);
      parts->y->setRange(-0.7, static_cast<double>(kMarkRows.size()) - 0.3);
      parts->y->grid()->setVisible(false);
      // Fixed at 78 pixels high, whatever the window's size.
      parts->rect->setMinimumSize(0, 78);
      parts->rect->setMaximumSize(QWIDGETSIZE_MAX, 78);
      // In the order of markGraphs_: errors, state, link, signals. Show draws row r at y = 3 - r,
      // so errors land on the "Errors" tick (3) and signals on "Signals" (0).
      const std::array<QCPScatterStyle, 4> styles{
          QCPScatterStyle(QCPScatterStyle::ssTriangleInverted, ErrorMarkColour(), ErrorMarkColour(),
                          8),
          QCPScatterStyle(QCPScatterStyle::ssDiamond, Qt::black, Qt::black, 7),
          QCPScatterStyle(QCPScatterStyle::ssSquare, QColor(90, 90, 90), QColor(90, 90, 90), 5),
          QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(170, 170, 170), 3)};
      for (std::size_t row = 0; row < markGraphs_.size(); ++row) {
        QCPGraph* graph = plot_->addGraph(parts->x, parts->y);
        graph->setLineStyle(QCPGraph::lsNone);
        graph->setScatterStyle(Stamp(styles[row]));
        // Off so that every mark is drawn, even when marks are close together.
        graph->setAdaptiveSampling(false);
        markGraphs_[row] = graph;
      }
      // The events strip has no legend.
      continue;
    }
    // Sits inside the lane's rect at the top left, on QCustomPlot's legend layer.
    parts->legend = new QCPLegend;
    parts->rect->insetLayout()->addElement(parts->legend, Qt::AlignLeft | Qt::AlignTop);
    parts->legend->setLayer(QStringLiteral("legend"));
    parts->legend->setFont(small);
    parts->legend->setBrush(QBrush(QColor(255, 255, 255, 210)));
    parts->legend->setBorderPen(QPen(QColor(200, 200, 200)));
    parts->legend->setRowSpacing(0);
    parts->legend->setMargins(QMargins(4, 2, 4, 2));
    // Entries fill a row of up to four before wrapping to the next row.
    parts->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    parts->legend->setWrap(4);
  }
  // Trace graphs are added after the mark graphs and go on their lane's axes; graphs_ is indexed
  // by trace number.
  for (std::size_t t = 0; t < kTraceCount; ++t) {
    const LaneParts& lane = *lanes_[LaneIndex(LaneOf(t))];
    QCPGraph* graph = plot_->addGraph(lane.x, lane.y);
    graph->setName(Utf8(Traces()[t].name));
    graph->setPen(QPen(TraceColour(t), 1));
    graph->setAdaptiveSampling(false);  // the columns are decimated already
    graph->addToLegend(lane.legend);
    graphs_[t] = graph;
  }
  // Lays the lanes out and connects the time axis. Until then no range change reaches the
  // handlers.
  Arrange();

  // A press with Shift held draws the rubber band; without, it pans (QCustomPlot reads the mode
  // after telling of the press).
  QObject::connect(plot_, &QCustomPlot::mousePress, plot_, [this](QMouseEvent* event) {
    // Kept so the release can tell a click from a drag.
    pressedAt_ = event->pos();
    pressedButton_ = event->button();
    const bool band =
        event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier) != 0;
    plot_->setSelectionRectMode(band ? QCP::srmZoom : QCP::srmNone);
  });
  QObject::connect(plot_, &QCustomPlot::mouseRelease, plot_, [this](QMouseEvent* event) {
    // A release more than 3 pixels (Manhattan distance) from the press was a drag or a band, not a
    // click. For example, a press at (100, 50) and a release at (102, 51) measure 3, so that still
    // counts as a click.
    if ((event->pos() - pressedAt_).manhattanLength() > 3 || !handlers_.cursorChosen) return;
    if (pressedButton_ == Qt::RightButton) {
      handlers_.cursorChosen(std::nullopt);
    } else if (pressedButton_ == Qt::LeftButton) {
      // Outside the lanes' horizontal span TimeAt is empty, and then nothing is reported.
      if (const auto time = TimeAt(event->pos().x())) handlers_.cursorChosen(time);
    }
  });
  QObject::connect(plot_, &QCustomPlot::mouseDoubleClick, plot_, [this](QMouseEvent*) {
    if (handlers_.showAll) handlers_.showAll();
  });
}

LanePlot::~LanePlot() {
  // Lanes out of the layout go back into it, so that the plot deletes them with the rest.
  for (LaneParts* parts : lanes_) {
    if (!parts->inLayout) plot_->plotLayout()->addElement(parts->rect);
    // Deletes only the struct; the QCustomPlot objects it points to belong to the plot.
    delete parts;
  }
}

QWidget* LanePlot::Widget() { return plot_; }

QCPAxis* LanePlot::TimeAxis() const {
  // Walks from the bottom lane up and takes the first one shown. SetLaneVisible keeps at least one
  // lane shown, so the fallback after the loop is reached only if no lane is visible.
  for (auto lane = kLanes.rbegin(); lane != kLanes.rend(); ++lane)
    if (lanes_[LaneIndex(*lane)]->visible) return lanes_[LaneIndex(*lane)]->x;
  return lanes_.front()->x;
}

void LanePlot::Arrange() {
  QCPLayoutGrid* layout = plot_->plotLayout();
  // Every lane comes out first, so the ones shown can be added back in kLanes order with no hidden
  // lane leaving a hole.
  for (LaneParts* parts : lanes_) {
    if (parts->inLayout) layout->take(parts->rect);
    parts->inLayout = false;
  }
  // Removes the rows left empty, so the lanes added below start again at row 0.
  layout->simplify();
  int row = 0;
  for (const Lane lane : kLanes) {
    LaneParts& parts = *lanes_[LaneIndex(lane)];
    parts.rect->setVisible(parts.visible);
    if (!parts.visible) {
      parts.cursor->setVisible(false);
      parts.readout->setVisible(false);
      continue;
    }
    layout->addElement(row, 0, parts.rect);
    // The strip's height is fixed at 78 pixels. Its near-zero stretch gives any extra height to
    // the data lanes.
    layout->setRowStretchFactor(row, lane == Lane::Events ? 0.01 : 1.0);
    parts.inLayout = true;
    ++row;
  }
  // The bottom lane shown carries the time's labels; every lane zooms and pans it, and it takes
  // the others along.
  QCPAxis* time = TimeAxis();
  for (LaneParts* parts : lanes_) {
    // Only the bottom lane shown labels the times, since the lanes above line up with it.
    parts->x->setTickLabels(parts->x == time);
    // A drag or wheel over any lane moves only the time axis, never a y axis.
    parts->rect->setRangeDragAxes(QList<QCPAxis*>{time}, QList<QCPAxis*>{});
    parts->rect->setRangeZoomAxes(QList<QCPAxis*>{time}, QList<QCPAxis*>{});
    // The other lanes' x ranges are copied from the time axis here and set again in Show; between
    // those, only the time axis moves.
    if (parts->x != time) parts->x->setRange(time->range());
  }
  // The time axis may now belong to a different lane, so the old connection is dropped before the
  // new one is made. Otherwise two axes could report changes.
  QObject::disconnect(timeAxisConnection_);
  timeAxisConnection_ = QObject::connect(time, qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
                                         plot_, [this](const QCPRange&) { RangeChanged(); });
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

void LanePlot::SetLaneVisible(Lane lane, bool visible) {
  LaneParts& parts = *lanes_[LaneIndex(lane)];
  // Nothing to rebuild when the state is unchanged.
  if (parts.visible == visible) return;
  if (!visible) {
    const auto shown =
        std::count_if(lanes_.begin(), lanes_.end(), [](const LaneParts* p) { return p->visible; });
    // Refuses to hide the only lane shown, so TimeAxis always has a visible lane.
    if (shown <= 1) return;
  }
  parts.visible = visible;
  Arrange();
}

bool LanePlot::LaneVisible(Lane lane) const { return lanes_[LaneIndex(lane)]->visible; }

void LanePlot::SetTraceVisible(std::size_t trace, bool visible) {
  QCPGraph* graph = graphs_.at(trace);
  graph->setVisible(visible);
  QCPLegend* legend = lanes_[LaneIndex(LaneOf(trace))]->legend;
  // A graph added back would land at the end of its legend. Instead every graph is taken out and
  // the visible graphs of this lane are put back in trace order.
  if (visible && !legend->hasItemWithPlottable(graph)) {
    // Back in the legend in the traces' order.
    for (std::size_t t = 0; t < kTraceCount; ++t) graphs_[t]->removeFromLegend(legend);
    for (std::size_t t = 0; t < kTraceCount; ++t)
      if (LaneOf(t) == LaneOf(trace) && graphs_[t]->visible()) graphs_[t]->addToLegend(legend);
  } else if (!visible) {
    graph->removeFromLegend(legend);
  }
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

int LanePlot::Columns() const {
  const int width = TimeAxis()->axisRect()->width();
  // Before the layout has run, the rect's width can be 10 pixels or less. The width is then
  // estimated from the widget's width minus 120 for the axes, and is at least 100. For example, an
  // 800-pixel widget gives 680.
  return width > 10 ? width : std::max(plot_->width() - 120, 100);
}

double LanePlot::KeyOf(std::int64_t timeMs) const {
  // The date-time ticker reads keys as seconds since the Unix epoch. For example, startUnixMs
  // 1,000,000 and timeMs 2,500 give key 1002.5.
  return static_cast<double>(startUnixMs_ + timeMs) / 1000.0;
}

std::int64_t LanePlot::TimeOfKey(double key) const {
  // The inverse of KeyOf, rounded to the nearest millisecond.
  return static_cast<std::int64_t>(std::llround(key * 1000.0)) - startUnixMs_;
}

TimeRange LanePlot::Shown() const {
  const QCPRange range = TimeAxis()->range();
  return {TimeOfKey(range.lower), TimeOfKey(range.upper)};
}

double LanePlot::LastReplotMs() const { return plot_->replotTime(); }

std::optional<std::int64_t> LanePlot::TimeAt(int x) const {
  const QCPAxis* time = TimeAxis();
  const QRect area = time->axisRect()->rect();
  // The time axis's rect stands for every lane's horizontal span, since the margin group gives all
  // lanes the same left and right margins.
  if (x < area.left() || x > area.right()) return std::nullopt;
  return TimeOfKey(time->pixelToCoord(x));
}

double LanePlot::XOf(std::int64_t timeMs) const { return TimeAxis()->coordToPixel(KeyOf(timeMs)); }

QRect LanePlot::LaneArea(Lane lane) const {
  const LaneParts& parts = *lanes_[LaneIndex(lane)];
  return parts.visible ? parts.rect->rect() : QRect();
}

void LanePlot::RangeChanged() {
  // A range set by Show is not reported back as the person's choice.
  if (settingRange_) return;
  const TimeRange range = Shown();
  // Raised while the handler runs, so a Show called from within it leaves the replot to
  // QCustomPlot.
  interacting_ = true;
  if (handlers_.rangeChosen) handlers_.rangeChosen(range);
  interacting_ = false;
}

void LanePlot::Show(const Decimated& data, const std::vector<std::uint8_t>& marks,
                    std::int64_t startUnixMs, const TimeRange& range) {
  startUnixMs_ = startUnixMs;
  const double columnSeconds = static_cast<double>(data.columnMs) / 1000.0;
  const double firstKey = KeyOf(data.fromMs);
  const auto key = [&](int column) {
    // For example, with fromMs 0 and columnMs 250, column 4 starts one second after the first key.
    return firstKey + static_cast<double>(column) * columnSeconds;
  };
  // A NaN value breaks QCustomPlot's line, so no stroke is drawn across a gap.
  constexpr double kBreak = std::numeric_limits<double>::quiet_NaN();
  QVector<QCPGraphData> points;
  for (std::size_t t = 0; t < kTraceCount; ++t) {
    points.clear();
    const auto& columns = data.traces[t];
    // The previous column's end starts at 0, which decides the direction of the first stroke.
    float last = 0;
    for (int c = 0; c < data.columns; ++c) {
      const ColumnRange& column = columns[static_cast<std::size_t>(c)];
      // The break is added only after a point exists, so a series never begins with one.
      if (data.gapBefore[static_cast<std::size_t>(c)] && !points.isEmpty())
        points.append(QCPGraphData(key(c), kBreak));
      // An empty column adds no point, and the line joins the columns on either side unless a gap
      // break falls between them.
      if (column.count == 0) continue;
      // Each column a stroke across its width, from the extreme nearer the previous column's end
      // to the other, so that a lone column shows and a one-report spike stands out.
      const bool rising = std::abs(column.min - last) <= std::abs(column.max - last);
      const float first = rising ? column.min : column.max;
      const float second = rising ? column.max : column.min;
      points.append(QCPGraphData(key(c), static_cast<double>(first)));
      // Ends at 99% of the width, so the next column's first point has a later key than this
      // stroke's end.
      points.append(QCPGraphData(key(c) + columnSeconds * 0.99, static_cast<double>(second)));
      last = second;
    }
    // The keys are added in order, so the data is passed as already sorted.
    graphs_[t]->data()->set(points, true);
  }
  // The strip: a mark per column and kind, the error's mark in every column with an error.
  for (std::size_t row = 0; row < markGraphs_.size(); ++row) {
    points.clear();
    for (int c = 0; c < data.columns; ++c) {
      const auto column = static_cast<std::size_t>(c);
      // Columns beyond the end of marks count as unmarked.
      const std::uint8_t bits = column < marks.size() ? marks[column] : 0;
      // Rows of markGraphs_ in the order of the marks' bits: errors, state, link, signals.
      const bool marked = (bits & (1U << row)) != 0 || (row == 0 && data.errorCodes[column] != 0);
      if (marked)
        points.append(QCPGraphData(key(c) + columnSeconds / 2, static_cast<double>(3 - row)));
    }
    markGraphs_[row]->data()->set(points, true);
  }
  // Every lane's setRange emits rangeChanged; this flag keeps those changes out of RangeChanged.
  settingRange_ = true;
  for (LaneParts* parts : lanes_) parts->x->setRange(KeyOf(range.fromMs), KeyOf(range.toMs));
  settingRange_ = false;
  // The ticker is shared, so this format applies to every lane. Spans under 20 seconds show
  // milliseconds, spans under two days show the clock time, and longer spans show the date.
  auto ticker = qSharedPointerCast<QCPAxisTickerDateTime>(TimeAxis()->ticker());
  const std::int64_t width = range.Width();
  ticker->setDateTimeFormat(width < 20'000           ? QStringLiteral("HH:mm:ss.zzz")
                            : width < 2 * 86'400'000 ? QStringLiteral("HH:mm:ss")
                                                     : QStringLiteral("yyyy-MM-dd HH:mm"));
  Rescale(data);
  // After the person's zoom or pan QCustomPlot draws by itself.
  if (!interacting_) plot_->replot(QCustomPlot::rpQueuedReplot);
}

// Fits each data lane's y axis to the lowest minimum and highest maximum among its visible traces'
// non-empty columns. A lane with nothing to show keeps its last range.
void LanePlot::Rescale(const Decimated& data) {
  for (const Lane lane : kLanes) {
    if (lane == Lane::Events) continue;
    bool any = false;
    float low = 0;
    float high = 0;
    for (std::size_t t = 0; t < kTraceCount; ++t) {
      if (LaneOf(t) != lane || !graphs_[t]->visible()) continue;
      for (const ColumnRange& column : data.traces[t]) {
        if (column.count == 0) continue;
        low = any ? std::min(low, column.min) : column.min;
        high = any ? std::max(high, column.max) : column.max;
        any = true;
      }
    }
    if (!any) continue;
    // The margin is 8% of the span, and at least 0.05. For example, 11.0 to 13.0 becomes 10.84 to
    // 13.16, and a flat 12.0 becomes 11.95 to 12.05.
    const double margin = std::max((static_cast<double>(high) - low) * 0.08, 0.05);
    lanes_[LaneIndex(lane)]->y->setRange(low - margin, high + margin);
  }
}

// Puts the cursor line in every lane shown. Each lane's readout lists the values of that lane's
// visible traces, joined by three spaces. A lane with no trace listed, such as the events strip,
// hides its readout.
void LanePlot::SetCursor(std::optional<std::int64_t> timeMs, const std::optional<Sample>& sample) {
  for (const Lane lane : kLanes) {
    LaneParts& parts = *lanes_[LaneIndex(lane)];
    const bool shown = timeMs.has_value() && parts.visible;
    parts.cursor->setVisible(shown);
    if (shown) {
      parts.cursor->point1->setCoords(KeyOf(*timeMs), 0);
      // Two points at the same key define a vertical line that spans the whole lane.
      parts.cursor->point2->setCoords(KeyOf(*timeMs), 1);
    }
    QStringList values;
    if (shown && sample) {
      for (std::size_t t = 0; t < kTraceCount; ++t) {
        if (LaneOf(t) != lane || !graphs_[t]->visible()) continue;
        values << Utf8(Traces()[t].name) + QChar(' ') + Utf8(TraceValueText(t, sample->values[t]));
      }
    }
    parts.readout->setVisible(!values.isEmpty());
    parts.readout->setText(values.join(QStringLiteral("   ")));
  }
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

bool LanePlot::SavePng(const QString& path, QString& error) {
  // Written at the widget's current size, so the file shows the lanes as they are on screen.
  if (plot_->savePng(path, plot_->width(), plot_->height())) return true;
  error = QStringLiteral("cannot write ") + path;
  return false;
}

bool LanePlot::SavePdf(const QString& path, QString& error) {
  // A successful call alone is not enough: the file must also exist with at least one byte in it.
  if (plot_->savePdf(path, plot_->width(), plot_->height(), QCP::epNoCosmetic,
                     QStringLiteral("VMD220 Trends"), QStringLiteral("VMD220 Trends")) &&
      QFileInfo(path).size() > 0)
    return true;
  error = QStringLiteral("cannot write ") + path;
  return false;
}

bool LanePlot::SaveSvg(const QString& path, QString& error) {
#ifndef VMD_TRENDS_SVG
  // The path is not used in this build.
  static_cast<void>(path);
  error = QStringLiteral("this build of VMD220 Trends exports no SVG (it was made without Qt SVG)");
  return false;
#else
  QSvgGenerator generator;
  generator.setFileName(path);
  generator.setSize(plot_->size());
  generator.setViewBox(QRect(QPoint(0, 0), plot_->size()));
  generator.setTitle(QStringLiteral("VMD220 Trends"));
  QCPPainter painter;
  if (!painter.begin(&generator)) {
    error = QStringLiteral("cannot write ") + path;
    return false;
  }
  // The plot is drawn at its on-screen size into the SVG painter.
  plot_->toPainter(&painter, plot_->width(), plot_->height());
  painter.end();
  // The painter reports no failure to write, so the file's size decides success.
  if (QFileInfo(path).size() > 0) return true;
  error = QStringLiteral("cannot write ") + path;
  return false;
#endif
}

}  // namespace vmd::trends
