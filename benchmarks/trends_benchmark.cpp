// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220-trends: adding a report to the history and the event log (constant time, whatever the
// amount kept), the decimation of a full hour, and redrawing the plot of a full hour (eight
// traces, a one-report spike) with each plotting library it was measured with, offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include "sim/sim_device.h"
#include "trends/event_log.h"
#include "trends/history.h"
#include "trends/window/plot_view.h"
#if VMD_WITH_CHARTS
#include "tools/measure/charts_plot_view.h"
#endif

namespace vmd::trends {
namespace {

constexpr std::int64_t kHourReports = 90'000;  // 25 a second

sim::SimOptions Driver() {
  sim::SimOptions options;
  options.scenario = sim::Scenario::Sweep;
  return options;
}

// An hour of the simulated driver's reports, with a short circuit of one report in the middle.
void FillHour(History& history, EventLog* log = nullptr) {
  const sim::SimOptions driver = Driver();
  for (std::int64_t i = 0; i < kHourReports; ++i) {
    TDriverStatus status = sim::StatusAt(driver, i * 40);
    if (i == kHourReports / 2) {
      status.errorCode = 1;
      status.currentAct = driver.limits.currentMax;
    }
    history.Add(i * 40, ValuesOf(status, driver.limits), status.errorCode);
    if (log) log->AddStatus(i * 40, status);
  }
}

// Adding to a ring of 2^range(0) reports that is full already: the cost does not grow with it.
void BM_HistoryAdd(benchmark::State& state) {
  History history(static_cast<std::size_t>(1) << state.range(0));
  const sim::SimOptions driver = Driver();
  TraceValues values = ValuesOf(sim::StatusAt(driver, 1234), driver.limits);
  for (std::size_t i = 0; i < history.Capacity(); ++i) history.Add(0, values, 0);
  std::int64_t t = 0;
  for (auto _ : state) {
    values[kCurrentActTrace] = static_cast<float>(t & 1023);
    history.Add(t += 40, values, 0);
  }
}
BENCHMARK(BM_HistoryAdd)->Arg(10)->Arg(14)->Arg(17)->Arg(20);

// A report whose state, error, switches and inputs all differ from the one before (the most
// events a report makes), to a log that is full and drops its oldest.
void BM_EventLogAddChangingStatus(benchmark::State& state) {
  EventLog log(static_cast<std::size_t>(state.range(0)));
  TDriverStatus a;
  TDriverStatus b;
  b.driverState = 2;
  b.errorCode = 1;
  b.switches = 0x3F;
  b.inputs = 0x0F;
  b.outputs = 0x18;
  std::int64_t t = 0;
  for (std::int64_t i = 0; i < state.range(0); ++i) log.AddStatus(t += 40, (i & 1) ? a : b);
  for (auto _ : state) {
    log.AddStatus(t += 40, a);
    log.AddStatus(t += 40, b);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_EventLogAddChangingStatus)->Arg(1000)->Arg(100'000);

void BM_DecimateHour(benchmark::State& state) {
  History history;
  FillHour(history);
  Decimated out;
  const ColumnWindow window = AlignedWindow(kHourReports * 40, 3'600'000, 1000);
  for (auto _ : state) {
    history.Decimate(window, out);
    benchmark::DoNotOptimize(out.traces[0].data());
  }
}
BENCHMARK(BM_DecimateHour)->Unit(benchmark::kMicrosecond);

// One redraw of the hour: decimation, handing the columns to the library, and drawing the
// widget (1200 x 500 pixels) into a picture.
void RedrawHour(benchmark::State& state, const PlotViewFactory& create) {
  QWidget parent;
  std::unique_ptr<PlotView> plot = create(&parent);
  plot->Widget()->resize(1200, 500);
  parent.resize(1200, 500);
  parent.show();
  QApplication::processEvents();
  History history;
  FillHour(history);
  Decimated out;
  const auto draw = [&] {
    history.Decimate(AlignedWindow(kHourReports * 40, 3'600'000, plot->Columns()), out);
    plot->Show(out, 1'797'000'000'000);
    QApplication::processEvents();
    QPixmap picture = plot->Widget()->grab();
    benchmark::DoNotOptimize(picture);
  };
  draw();
  for (auto _ : state) draw();
}

void BM_RedrawHourQCustomPlot(benchmark::State& state) { RedrawHour(state, CreateCustomPlotView); }
BENCHMARK(BM_RedrawHourQCustomPlot)->Unit(benchmark::kMillisecond);

#if VMD_WITH_CHARTS
void BM_RedrawHourQtCharts(benchmark::State& state) {
  RedrawHour(state, measure::CreateChartsPlotView);
}
BENCHMARK(BM_RedrawHourQtCharts)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace vmd::trends

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
