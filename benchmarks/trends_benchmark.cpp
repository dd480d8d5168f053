// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220-trends: adding a report to the history and the event log (constant time, whatever the
// amount kept); the decimation of eight hours at each span; and, in the window offscreen, opening
// a recording of eight hours (720,000 rows) until its plot is drawn, and zooming and panning over
// it (one redraw each).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>

#include <fstream>

#include "link/hid/fake/fake_hid.h"
#include "records/record_writer.h"
#include "sim/sim_device.h"
#include "trends/event_log.h"
#include "trends/history.h"
#include "trends/window/trends_window.h"

namespace vmd::trends {
namespace {

constexpr std::int64_t kShiftReports = 720'000;  // eight hours, 25 a second

sim::SimOptions Driver() {
  sim::SimOptions options;
  options.scenario = sim::Scenario::Sweep;
  return options;
}

// Report `i` of the simulated driver, with a short circuit of one report in the middle of the
// eight hours.
TDriverStatus ReportAt(const sim::SimOptions& driver, std::int64_t i) {
  TDriverStatus status = sim::StatusAt(driver, i * 40);
  if (i == kShiftReports / 2) {
    status.driverState = 2;
    status.errorCode = 1;
    status.currentAct = driver.limits.currentMax;
  }
  return status;
}

void FillShift(History& history) {
  const sim::SimOptions driver = Driver();
  for (std::int64_t i = 0; i < kShiftReports; ++i)
    history.Add(i * 40, ReportAt(driver, i), driver.limits);
}

QString ShiftRecordingPath() {
  return QDir::temp().filePath(QStringLiteral("vmd220-trends-benchmark-8h.csv"));
}

// Eight hours as `vmd220ctl watch --format csv` writes them, made once per run (about 260 MB).
const QString& ShiftRecording() {
  static const QString path = [] {
    const QString file = ShiftRecordingPath();
    std::ofstream out(file.toStdString(), std::ios::binary | std::ios::trunc);
    records::RecordWriter writer(out, records::Format::Csv, records::Schema::Reports);
    records::StatusRecords records;
    const sim::SimOptions driver = Driver();
    TDriverInfo info;
    info.infoText = "SIM";
    info.deviceVersion = 1.01f;
    info.hardwareVersion = 1.0f;
    writer.Begin();
    writer.Carry(records::InfoRecord(info, driver.limits, std::string("/dev/hidraw3")));
    const std::int64_t start = 1'797'000'000'000;
    for (std::int64_t i = 0; i < kShiftReports; ++i)
      writer.Write(records.Record(ReportAt(driver, i), driver.limits, IsoTime(start + i * 40)));
    return file;
  }();
  return path;
}

// Adding to a ring of 2^range(0) reports that is full already: the cost does not grow with it.
void BM_HistoryAdd(benchmark::State& state) {
  History history(static_cast<std::size_t>(1) << state.range(0));
  const sim::SimOptions driver = Driver();
  TDriverStatus status = sim::StatusAt(driver, 1234);
  for (std::size_t i = 0; i < history.Capacity(); ++i) history.Add(0, status, driver.limits);
  std::int64_t t = 0;
  for (auto _ : state) {
    status.currentAct = static_cast<std::int32_t>(t & 1023);
    history.Add(t += 40, status, driver.limits);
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

// The latest span of range(0) seconds of eight hours kept, into 1000 columns: what the live plot
// decimates at each redraw.
void BM_DecimateShift(benchmark::State& state) {
  static History* const history = [] {
    auto* h = new History;
    FillShift(*h);
    return h;
  }();
  Decimated out;
  const ColumnWindow window = AlignedWindow(kShiftReports * 40, state.range(0) * 1000, 1000);
  for (auto _ : state) {
    history->Decimate(window, out);
    benchmark::DoNotOptimize(out.traces[0].data());
  }
}
BENCHMARK(BM_DecimateShift)
    ->Arg(10)
    ->Arg(60)
    ->Arg(900)
    ->Arg(3600)
    ->Arg(28'800)
    ->Unit(benchmark::kMicrosecond);

struct ShiftWindow {
  std::shared_ptr<fake::FakeHidSystem> system = std::make_shared<fake::FakeHidSystem>();
  TrendsWindow window{fake::CreateFakeHidController(system)};

  ShiftWindow() {
    window.resize(1600, 900);
    window.show();
    QApplication::processEvents();
  }
  // Opens the recording and waits until it is read and its plot drawn.
  bool Open() {
    window.OpenRecording(ShiftRecording());
    while (window.Loading()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (window.ShownRecording() == nullptr) return false;
    Draw();
    return true;
  }
  void Draw() {
    window.RedrawPlot();
    QApplication::processEvents();
    QPixmap picture = window.Plot().Widget()->grab();
    benchmark::DoNotOptimize(picture);
  }
};

// From File > Open to the plot of the whole eight hours drawn.
void BM_OpenShiftRecording(benchmark::State& state) {
  ShiftRecording();
  for (auto _ : state) {
    ShiftWindow shift;
    if (!shift.Open()) state.SkipWithError("the recording did not open");
  }
}
BENCHMARK(BM_OpenShiftRecording)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One zoom or pan over the eight hours opened, redrawn: range(0) is the span shown in seconds,
// panned by a tenth of it at each step.
void BM_PanShift(benchmark::State& state) {
  ShiftWindow shift;
  if (!shift.Open()) {
    state.SkipWithError("the recording did not open");
    return;
  }
  const std::int64_t span = state.range(0) * 1000;
  std::int64_t from = 0;
  for (auto _ : state) {
    from = (from + span / 10) % (kShiftReports * 40 - span + 1);
    shift.window.ShowRange({from, from + span});
    shift.Draw();
  }
}
BENCHMARK(BM_PanShift)->Arg(60)->Arg(3600)->Arg(14'400)->Unit(benchmark::kMillisecond);

// The wheel's zoom step in and out over the whole eight hours, redrawn.
void BM_ZoomShift(benchmark::State& state) {
  ShiftWindow shift;
  if (!shift.Open()) {
    state.SkipWithError("the recording did not open");
    return;
  }
  const std::int64_t whole = kShiftReports * 40;
  bool in = false;
  for (auto _ : state) {
    in = !in;
    const std::int64_t width = in ? whole * 8 / 10 : whole;
    shift.window.ShowRange({(whole - width) / 2, (whole + width) / 2});
    shift.Draw();
  }
}
BENCHMARK(BM_ZoomShift)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vmd::trends

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  QFile::remove(vmd::trends::ShiftRecordingPath());
  return 0;
}
