// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220-measure-monitor: the monitor's window, unchanged, connected to the demo's simulated
// VMD220 on the in-memory HID system, with the hooks that tools/measure/measure-monitor.sh reads:
// the program it measures (not installed).
//
//   vmd220-measure-monitor [--values steady|changing] [--stream N] [--window monitor|naive]
//                          [--without PIECE,...] [--seconds S] [--warmup W] [--stats FILE]
//                          [--stats-at T]
//
// --values   steady: the driver reports one fixed status; changing (default): every value sweeps.
// --stream   the driver also sends N status reports a second of its own (besides its replies).
// --window   naive: every display tick also rewrites and repaints every control (a baseline).
// --without  the window without these painting shortcuts (app/painting_pieces.h): frames, bars,
//            labels, glyphs.
// --seconds  quit after S seconds; --warmup: measure from W seconds on.
// --stats    write the measurements to FILE (key=value lines), at T seconds (--stats-at) or at
//            the end.
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/main.h"
#include "app/painting_pieces.h"
#include "app/program.h"
#include "link/hid/fake/fake_hid.h"
#include "link/hid/hid_device_controller.h"
#include "sim/simulated_driver.h"
#include "tools/measure/measuring.h"
#include "tools/measure/naive_window.h"

namespace {

using namespace vmd;

struct Options {
  bool changing = true;
  bool naive = false;
  PaintingPieces pieces;
  int stream = 0;
  double seconds = 0;
  double statsAt = 0;
  double warmup = 0;
  std::string stats;
};

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(
      stderr,
      "vmd220-measure-monitor: %s\nusage: vmd220-measure-monitor [--values steady|changing] "
      "[--stream N] [--window monitor|naive] [--without frames,bars,labels,glyphs] "
      "[--seconds S] [--warmup W] [--stats FILE] [--stats-at T]\n",
      problem);
  std::exit(2);
}

// Takes our options out of argv; the rest goes to the application (Qt's own options).
Options ParseOptions(int& argc, char** argv) {
  Options options;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(("missing value for " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--values") {
      const std::string v = value();
      if (v != "steady" && v != "changing") Usage("--values is steady or changing");
      options.changing = v == "changing";
    } else if (arg == "--window") {
      const std::string v = value();
      if (v != "monitor" && v != "naive") Usage("--window is monitor or naive");
      options.naive = v == "naive";
    } else if (arg == "--without") {
      std::string list = value() + ",";
      for (std::size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos;
           start = comma + 1) {
        const std::string piece = list.substr(start, comma - start);
        if (piece == "frames") {
          options.pieces.cachedFrames = false;
        } else if (piece == "bars") {
          options.pieces.cachedBars = false;
        } else if (piece == "labels") {
          options.pieces.fittedLabels = false;
        } else if (piece == "glyphs") {
          options.pieces.glyphLines = false;
        } else {
          Usage("--without takes frames, bars, labels, glyphs");
        }
      }
    } else if (arg == "--stats-at") {
      options.statsAt = std::atof(value().c_str());
    } else if (arg == "--stream") {
      options.stream = std::atoi(value().c_str());
    } else if (arg == "--seconds") {
      options.seconds = std::atof(value().c_str());
    } else if (arg == "--warmup") {
      options.warmup = std::atof(value().c_str());
    } else if (arg == "--stats") {
      options.stats = value();
    } else if (arg == "-h" || arg == "--help") {
      Usage("the monitor with a simulated driver");
    } else {
      rest.push_back(argv[i]);
    }
  }
  argc = static_cast<int>(rest.size());
  std::copy(rest.begin(), rest.end(), argv);
  argv[argc] = nullptr;
  return options;
}

double Percentile(std::vector<std::int64_t> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return static_cast<double>(values[std::min(index, values.size() - 1)]);
}

// Everything measured in one run, owned by the main thread.
struct Measurement {
  measure::HandoffLog handoff;
  measure::PaintCounter* paints = nullptr;  // owned by the application
  std::chrono::steady_clock::time_point windowStart;
  std::uint64_t sentAtStart = 0;
  std::uint64_t readAtStart = 0;
  std::uint64_t requestsAtStart = 0;
};

void WriteStats(const Options& options, Measurement& m, sim::SimulatedDriver& driver,
                double windowSeconds) {
  // Written aside and renamed into place: a reader that sees the file sees all of it.
  const std::string partial = options.stats + ".partial";
  std::ofstream out(partial);
  m.paints->CountPerControl();
  const auto& c = m.paints->counts;
  const auto us = [](double ns) { return ns / 1000.0; };
  out << "values=" << (options.changing ? "changing" : "steady") << "\n";
  out << "stream_per_s=" << options.stream << "\n";
  out << "window_s=" << windowSeconds << "\n";
  out << "first_paint_unix_ns=" << m.paints->firstPaintUnixNs << "\n";
  out << "first_frame_unix_ns=" << m.paints->firstFrameUnixNs << "\n";
  out << "paints_controls=" << c.controls << "\n";
  out << "paints_unchanged_controls=" << c.unchangedControls << "\n";
  out << "paints_containers=" << c.containers << "\n";
  std::string per;
  for (const auto& [name, count] : c.perControl) per += name + ":" + std::to_string(count) + " ";
  out << "paints_per_control=" << per << "\n";
  std::string unchanged;
  for (const auto& [name, count] : c.unchangedPerControl)
    unchanged += name + ":" + std::to_string(count) + " ";
  out << "paints_unchanged_per_control=" << unchanged << "\n";
  out << "requests=" << driver.Requests() - m.requestsAtStart << "\n";
  out << "reports_sent=" << driver.Sent() - m.sentAtStart << "\n";
  // Read on the device thread: handled on the main thread, or dropped there as a repeat.
  out << "status_reports_read=" << driver.Read() - m.readAtStart << "\n";
  out << "status_reports_handled=" << m.handoff.readToRecord.size() << "\n";
  out << "handoff_median_us=" << us(Percentile(m.handoff.readToRecord, 0.5)) << "\n";
  out << "handoff_p99_us=" << us(Percentile(m.handoff.readToRecord, 0.99)) << "\n";
  out << "handoff_max_us=" << us(Percentile(m.handoff.readToRecord, 1.0)) << "\n";
  out << "sent_to_record_median_us=" << us(Percentile(m.handoff.sentToRecord, 0.5)) << "\n";
  out << "sent_to_record_p99_us=" << us(Percentile(m.handoff.sentToRecord, 0.99)) << "\n";
  out << "sent_to_record_max_us=" << us(Percentile(m.handoff.sentToRecord, 1.0)) << "\n";
  out << "backlog_max=" << driver.BacklogMax() << "\n";
  out << "backlog_end=" << driver.Sent() - driver.Read() << "\n";
  out.close();
  std::rename(partial.c_str(), options.stats.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  SetPaintingPieces(options.pieces);
  auto system = std::make_shared<fake::FakeHidSystem>();
  sim::SimulatedDriver driver(system, sim::DemoDriverOptions(options.changing), options.stream);
  Measurement m;

  const int result = RunProgram(argc, argv, [&]() -> std::unique_ptr<HidController> {
    // The application exists here, the window not yet.
    auto backend = measure::CreateStampingBackend(fake::CreateFakeHidBackend(system));
    auto controller = measure::CreateTimingController(
        std::make_unique<HidDeviceController>(std::move(backend)), m.handoff);
    if (options.naive) {
      // The window exists once the event loop runs.
      QTimer::singleShot(0, qApp, [] {
        for (QWidget* window : QApplication::topLevelWidgets())
          if (auto* form = dynamic_cast<TForm1*>(window)) measure::MakeNaive(*form);
      });
    }
    if (options.stats.empty() && options.seconds <= 0) return controller;  // until closed

    m.paints = new measure::PaintCounter(qApp);
    qApp->installEventFilter(m.paints);
    const auto startWindow = [&] {
      m.windowStart = std::chrono::steady_clock::now();
      m.sentAtStart = driver.Sent();
      m.readAtStart = driver.Read();
      m.requestsAtStart = driver.Requests();
      driver.StartBacklogWindow();
      m.paints->counting = true;
      m.handoff.collecting = true;
    };
    if (options.warmup > 0)
      QTimer::singleShot(static_cast<int>(options.warmup * 1000), Qt::PreciseTimer, qApp,
                         startWindow);
    else
      startWindow();
    // The stats are written apart from quitting so that the measuring script can read the
    // process's own figures (/proc) for as long as it takes before it ends the program.
    const double statsAt = options.statsAt > 0 ? options.statsAt : options.seconds;
    if (!options.stats.empty() && statsAt > 0) {
      QTimer::singleShot(static_cast<int>(statsAt * 1000), Qt::PreciseTimer, qApp, [&] {
        m.handoff.collecting = false;
        m.paints->counting = false;
        const double window =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m.windowStart).count();
        WriteStats(options, m, driver, window);
      });
    }
    if (options.seconds > 0)
      QTimer::singleShot(static_cast<int>(options.seconds * 1000), Qt::PreciseTimer, qApp,
                         &QApplication::quit);
    return controller;
  });
  driver.StopStream();
  return result;
}
