// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/measure/charts_plot_view.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QValueAxis>

#include <array>
#include <cmath>

namespace vmd::measure {
namespace {

using trends::Axis;
using trends::kTraceCount;

// Draws the trends plot with Qt Charts behind the PlotView interface. The constructor builds a
// time axis at the bottom, four value axes (two left, two right), one line series per trace tied
// to the time axis and its trace's value axis, and a scatter series of error marks on a hidden
// 0..1 axis. Show fills every series from decimated column ranges, sets the time range and fits
// each value axis to the visible traces on it. TimeAt turns a pixel back into session milliseconds
// using the start time kept by the last Show.
class ChartsPlotView : public trends::PlotView {
 public:
  explicit ChartsPlotView(QWidget* parent) : chart_(new QChart), view_(new QChartView(parent)) {
    view_->setChart(chart_);
    view_->setRenderHint(QPainter::Antialiasing, false);
    chart_->legend()->setVisible(false);
    chart_->setAnimationOptions(QChart::NoAnimation);
    time_ = new QDateTimeAxis;
    time_->setFormat(QStringLiteral("HH:mm:ss"));
    chart_->addAxis(time_, Qt::AlignBottom);
    const std::array<Qt::Alignment, 4> sides{Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight,
                                             Qt::AlignRight};
    for (std::size_t a = 0; a < axes_.size(); ++a) {
      axes_[a] = new QValueAxis;
      const auto unit = trends::AxisUnit(static_cast<Axis>(a));
      axes_[a]->setTitleText(QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size())));
      chart_->addAxis(axes_[a], sides[a]);
    }
    for (std::size_t t = 0; t < kTraceCount; ++t) {
      series_[t] = new QLineSeries;
      series_[t]->setUseOpenGL(false);
      series_[t]->setPen(QPen(trends::TraceColour(t), 1));
      chart_->addSeries(series_[t]);
      series_[t]->attachAxis(time_);
      series_[t]->attachAxis(axes_[static_cast<std::size_t>(trends::Traces()[t].axis)]);
    }
    marks_ = new QScatterSeries;
    marks_->setColor(trends::ErrorMarkColour());
    marks_->setMarkerSize(8);
    chart_->addSeries(marks_);
    markAxis_ = new QValueAxis;
    markAxis_->setRange(0, 1);
    markAxis_->setVisible(false);
    chart_->addAxis(markAxis_, Qt::AlignRight);
    marks_->attachAxis(time_);
    marks_->attachAxis(markAxis_);
  }

  QWidget* Widget() override { return view_; }
  int Columns() const override {
    const int width = static_cast<int>(chart_->plotArea().width());
    // Before layout the plot area can be nearly empty, so at 10 px or less this falls back to the
    // view width minus 200, at least 100: a 700 px view gives 500 columns.
    return width > 10 ? width : std::max(view_->width() - 200, 100);
  }
  void SetTraceVisible(std::size_t trace, bool visible) override {
    series_.at(trace)->setVisible(visible);
  }

  void Show(const trends::Decimated& data, std::int64_t startUnixMs) override {
    startUnixMs_ = startUnixMs;
    const double columnMs = static_cast<double>(data.columnMs);
    // Column c starts at start + fromMs + c × columnMs in Unix ms: with fromMs 0 and columnMs 40,
    // column 3 is start + 120.
    const auto key = [&](int column) {
      return static_cast<double>(startUnixMs + data.fromMs) + column * columnMs;
    };
    std::array<float, 4> low{};
    std::array<float, 4> high{};
    std::array<bool, 4> any{};
    for (std::size_t t = 0; t < kTraceCount; ++t) {
      QList<QPointF>& points = buffers_[t];
      points.clear();
      const auto axis = static_cast<std::size_t>(trends::Traces()[t].axis);
      for (int c = 0; c < data.columns; ++c) {
        const trends::ColumnRange& range = data.traces[t][static_cast<std::size_t>(c)];
        if (range.count == 0) continue;
        // Each column with samples gives two points, its min at the column's start and its max at
        // 99% of its width, so the line draws the column's whole range without two points sharing
        // an x.
        points.append(QPointF(key(c), range.min));
        points.append(QPointF(key(c) + columnMs * 0.99, range.max));
        // Hidden traces still get their points but do not widen their axis's range.
        if (!series_[t]->isVisible()) continue;
        low[axis] = any[axis] ? std::min(low[axis], range.min) : range.min;
        high[axis] = any[axis] ? std::max(high[axis], range.max) : range.max;
        any[axis] = true;
      }
      series_[t]->replace(points);
    }
    QList<QPointF> marks;
    for (int c = 0; c < data.columns; ++c)
      if (data.errorCodes[static_cast<std::size_t>(c)] != 0)
        marks.append(QPointF(key(c) + columnMs / 2, 0.96));
    marks_->replace(marks);
    time_->setRange(
        QDateTime::fromMSecsSinceEpoch(startUnixMs + data.fromMs),
        QDateTime::fromMSecsSinceEpoch(startUnixMs + data.fromMs + data.columnMs * data.columns));
    for (std::size_t a = 0; a < axes_.size(); ++a) {
      // An axis with no visible samples keeps its previous range.
      if (!any[a]) continue;
      // Pads by 8% of the span, at least 0.05: 2..12 becomes 1.2..12.8, and a flat trace at 5
      // becomes 4.95..5.05.
      const double margin = std::max((high[a] - low[a]) * 0.08, 0.05);
      axes_[a]->setRange(low[a] - margin, high[a] + margin);
    }
  }

  // The measurements compare drawing the traces; this view shows no cursor.
  void SetCursor(std::optional<std::int64_t> /*sessionMs*/) override {}

  std::optional<std::int64_t> TimeAt(int x) const override {
    const QRectF area = chart_->plotArea();
    // Pixels left or right of the plot area have no time.
    if (x < area.left() || x > area.right()) return std::nullopt;
    // All series share the time axis, so series 0 and the area's vertical centre give the x value
    // for any pixel column.
    const QPointF value = chart_->mapToValue(QPointF(x, area.center().y()), series_[0]);
    return static_cast<std::int64_t>(std::llround(value.x())) - startUnixMs_;
  }

  bool SavePng(const QString& path, QString& error) override {
    if (view_->grab().save(path)) return true;
    error = QStringLiteral("cannot write ") + path;
    return false;
  }
  bool SaveSvg(const QString& path, QString& error) override {
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(view_->size());
    QPainter painter;
    if (!painter.begin(&generator)) {
      error = QStringLiteral("cannot write ") + path;
      return false;
    }
    view_->render(&painter);
    return painter.end();
  }

 private:
  QChart* chart_;
  QChartView* view_;
  QDateTimeAxis* time_ = nullptr;
  std::array<QValueAxis*, 4> axes_{};
  std::array<QLineSeries*, kTraceCount> series_{};
  // Kept between calls so each Show clears and refills the same lists.
  std::array<QList<QPointF>, kTraceCount> buffers_;
  QScatterSeries* marks_ = nullptr;
  QValueAxis* markAxis_ = nullptr;
  // Set by Show and subtracted by TimeAt to turn Unix ms into session ms.
  std::int64_t startUnixMs_ = 0;
};

}  // namespace

// The view's widget is created with parent as its parent.
std::unique_ptr<trends::PlotView> CreateChartsPlotView(QWidget* parent) {
  return std::make_unique<ChartsPlotView>(parent);
}

}  // namespace vmd::measure
