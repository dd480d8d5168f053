// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/window/trends_program.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "link/hid/fake/fake_hid.h"
#include "link/hid/system_hid.h"
#include "sim/sim_device.h"
#include "sim/simulated_driver.h"
#include "trends/window/trends_window.h"

namespace vmd::trends {
namespace {

// The demo's short circuit of one report, every so often, on top of the driver's own cycle.
constexpr int kDemoFaultEveryMs = 20000;
// The first demo fault comes this many milliseconds after start; the timer's handler then sets its
// interval to kDemoFaultEveryMs, so later faults come every 20 s.
constexpr int kFirstDemoFaultMs = 4000;

// `seconds` of the simulated driver's reports at 25 a second, ending now, with a short circuit of
// one report in the middle: an hour's history without waiting an hour, for pictures and measuring.
void Prefill(TrendSession& session, double seconds) {
  // These are the same options RunTrends gives the live demo driver, so the prefilled history and
  // the live reports that follow it come from one simulated driver.
  const sim::SimOptions driver = sim::DemoDriverOptions(true);
  // Truncated to whole reports: 3600 s gives 90000 reports, and anything under 0.04 s gives none,
  // so the loop does not run.
  const auto reports = static_cast<std::int64_t>(seconds * 25);
  const std::int64_t now = session.NowMs();
  for (std::int64_t i = 0; i < reports; ++i) {
    // 40 ms is one report at 25 a second.
    const std::int64_t elapsed = i * 40;
    TDriverStatus status = sim::StatusAt(driver, elapsed);
    // Only the middle report is changed: with 90000 reports that is i = 45000, given state 2,
    // error code 1 and the limit's maximum current as its actual current.
    if (i == reports / 2) {
      status.driverState = 2;
      status.errorCode = 1;
      status.currentAct = driver.limits.currentMax;
    }
    // Report i is stamped (reports - i) * 40 ms before now, so the first of 90000 lands an hour
    // back and the last lands 40 ms before now.
    session.AddReport(now - (reports - i) * 40, status, driver.limits);
  }
}

// Only a whole, non-negative number passes: "" fails, "5s" fails because strtod stops at the 's',
// and "-1" fails the value test.
bool ParseNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == '\0' && value >= 0;
}

}  // namespace

// Printed to stdout for --help, and after the error text on stderr when the command line is
// refused.
std::string ProgramUsage() {
  return "usage: vmd220-trends [--demo] [--span SPAN] [--record FILE] [--screenshot FILE]\n"
         "                     [--seconds S] [RECORDING.csv]\n"
         "  RECORDING.csv  a recording to open (of Record... or vmd220ctl watch --format csv)\n"
         "  --demo         a simulated driver instead of the USB devices\n"
         "  --span         the plot's span at the start: 10s, 30s, 1min (default), 5min, 15min,\n"
         "                 30min, 1h, 2h, 4h or 8h\n"
         "  --record       record the live run into FILE (CSV) from the start, as Record... does\n"
         "  --screenshot   write the window as a PNG file after --seconds, then quit; with a\n"
         "                 recording, --seconds count from when it is read and drawn (default 0),\n"
         "                 else from the start (default 10)\n"
         "  --seconds      quit after S seconds\n";
}

// Options are recognised wherever they stand. Anything unrecognised is kept in order in `rest` and
// handed back through `args`, so Qt and then TakeRecording see it. The first bad option ends
// parsing with an error and no options.
ParsedOptions ParseProgramOptions(std::vector<std::string>& args) {
  ProgramOptions options;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the following argument as this option's value and moves i past it, so the loop does
    // not read it again; false when the option is the last argument.
    const auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--span") {
      if (!value(v)) return {std::nullopt, "--span needs a value"};
      bool found = false;
      // Span names are compared with their spaces removed, so a name written with a space is given
      // on the command line without it.
      for (std::size_t s = 0; s < kSpans.size(); ++s) {
        std::string name = kSpans[s].name;
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        if (name == v) {
          options.span = s;
          found = true;
        }
      }
      if (!found) return {std::nullopt, "unknown span '" + v + "'"};
    } else if (arg == "--record") {
      if (!value(v) || v.empty()) return {std::nullopt, "--record needs a file"};
      options.record = v;
    } else if (arg == "--screenshot") {
      if (!value(v) || v.empty()) return {std::nullopt, "--screenshot needs a file"};
      options.screenshot = v;
    } else if (arg == "--seconds" || arg == "--prefill") {
      double number = 0;
      if (!value(v) || !ParseNumber(v, number))
        return {std::nullopt, arg + " needs a number of seconds"};
      (arg == "--seconds" ? options.seconds : options.prefill) = number;
      if (arg == "--seconds") options.secondsGiven = true;
    } else if (arg == "--") {
      // The "--" itself goes into `rest` together with all that follows it, unparsed, so
      // TakeRecording can still see the marker and take what comes after it as operands.
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    } else {
      rest.push_back(arg);
    }
  }
  // Simulated reports go only into the simulated driver's history.
  if (options.prefill > 0 && !options.demo) return {std::nullopt, "--prefill needs --demo"};
  // From here on, `args` holds only what this parser did not take.
  args = std::move(rest);
  return {options, {}};
}

// Before "--", any argument longer than one character that starts with '-' is refused; after it,
// such names count as recordings. A lone "-" is taken as a recording name.
std::optional<std::string> TakeRecording(const std::vector<std::string>& left,
                                         ProgramOptions& options) {
  bool operands = false;
  for (const std::string& arg : left) {
    if (!operands && arg == "--") {
      operands = true;
      continue;
    }
    if (!operands && arg.size() > 1 && arg[0] == '-') return "unknown option '" + arg + "'";
    if (options.recording) return "one recording at a time: '" + arg + "' is one too many";
    options.recording = arg;
  }
  // With a screenshot, the window is taken as soon as the recording is drawn, unless told.
  if (options.screenshot && !options.secondsGiven) options.seconds = options.recording ? 0 : 10;
  return std::nullopt;
}

// The order matters: this program's options are taken first, Qt's next, and the leftover recording
// last; then the controller, the window and the timers are made, and the event loop runs. It
// returns 2 for a refused command line and 1 for a failed --record.
int RunTrends(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ParsedOptions parsed = ParseProgramOptions(args);
  if (!parsed.options) {
    std::fprintf(stderr, "vmd220-trends: %s\n%s", parsed.error.c_str(), ProgramUsage().c_str());
    return 2;
  }
  ProgramOptions& options = *parsed.options;
  if (options.help) {
    std::fputs(ProgramUsage().c_str(), stdout);
    return 0;
  }
  // Qt's own options (-platform and the like) stay on its command line.
  std::vector<char*> qtArgv{argv[0]};
  // These pointers point into the strings of `args`, which live until RunTrends returns and so
  // outlast the application.
  for (std::string& arg : args) qtArgv.push_back(arg.data());
  int qtArgc = static_cast<int>(qtArgv.size());
  // A null pointer is placed after the last argument, as for argv, but qtArgc does not count it.
  qtArgv.push_back(nullptr);
  // QApplication takes qtArgc by reference and removes from qtArgv the options it knows, lowering
  // qtArgc to match.
  QApplication application(qtArgc, qtArgv.data());
  QApplication::setApplicationName(QStringLiteral("vmd220-trends"));
  // The desktop entry's name, by which a Wayland desktop finds the program's icon and entry.
  QGuiApplication::setDesktopFileName(QStringLiteral("vmd220-trends"));
  QApplication::setWindowIcon(QIcon::fromTheme(
      QStringLiteral("vmd220-trends"), QIcon(QStringLiteral(":/trends-icons/vmd220-trends.svg"))));
  // What Qt did not take: the recording. (Read from argv: Qt leaves there what it does not know.)
  const std::vector<std::string> left(qtArgv.begin() + 1, qtArgv.begin() + qtArgc);
  if (const auto error = TakeRecording(left, options)) {
    std::fprintf(stderr, "vmd220-trends: %s\n%s", error->c_str(), ProgramUsage().c_str());
    return 2;
  }

  // These are declared outside the demo branch so that the fake system, the driver and the fault
  // timer live until the event loop ends; the driver and the fake controller share one
  // FakeHidSystem.
  std::unique_ptr<HidController> controller;
  std::shared_ptr<fake::FakeHidSystem> system;
  std::unique_ptr<sim::SimulatedDriver> driver;
  QTimer faults;
  if (options.demo) {
    system = std::make_shared<fake::FakeHidSystem>();
    driver = std::make_unique<sim::SimulatedDriver>(system, sim::DemoDriverOptions(true), 0);
    controller = fake::CreateFakeHidController(system);
    // The driver is captured by reference. The handler changes the interval after the first 4 s
    // shot, so later faults come every 20 s.
    QObject::connect(&faults, &QTimer::timeout, [&] {
      driver->InjectFault(1, 1);  // a short circuit of one report
      faults.setInterval(kDemoFaultEveryMs);
    });
    faults.start(kFirstDemoFaultMs);
  }
  // Without --demo, the system's HID devices are used.
  if (!controller) controller = CreateSystemHidController();

  TrendsWindow window(std::move(controller));
  if (options.demo) window.setWindowTitle(window.windowTitle() + QStringLiteral(" (demo)"));
  window.SetSpan(options.span);
  // The simulated history goes into the window's own session before the window is shown.
  if (options.prefill > 0) Prefill(window.Session(), options.prefill);
  window.show();
  if (options.record) {
    if (const auto failure =
            window.StartRecording(QString::fromLocal8Bit(options.record->c_str()))) {
      std::fprintf(stderr, "vmd220-trends: %s\n", failure->toUtf8().constData());
      return 1;
    }
  }

  int exitCode = 0;
  // The plot is redrawn and pending events are handled before the grab, so the picture shows the
  // current plot. A failed save turns the exit code to 1, and the program quits either way.
  const auto screenshotAndQuit = [&] {
    if (options.screenshot) {
      window.RedrawPlot();
      QApplication::processEvents();
      if (!window.grab().save(QString::fromStdString(*options.screenshot))) {
        std::fprintf(stderr, "vmd220-trends: cannot write %s\n", options.screenshot->c_str());
        exitCode = 1;
      }
    }
    QApplication::exit(exitCode);
  };
  const auto quitLater = [&] {
    // The timer's context is the window, so the shot is dropped if the window goes first; for
    // example 2.5 s becomes 2500 ms.
    QTimer::singleShot(static_cast<int>(options.seconds * 1000), &window, screenshotAndQuit);
  };
  if (options.recording) {
    const std::string path = *options.recording;
    // `path` is copied into the callback; everything else is captured by reference and stays valid
    // while exec runs inside RunTrends.
    window.OnRecordingRead([&, path](const std::optional<QString>& failure) {
      if (failure) {
        // Said in the window too; a screenshot or a timed run ends here, as it has nothing to show.
        std::fprintf(stderr, "vmd220-trends: %s: %s\n", path.c_str(),
                     failure->toUtf8().constData());
        // Without a screenshot or --seconds, the program stays open after a failed read and shows
        // its warning in the window.
        if (options.screenshot || options.secondsGiven) {
          exitCode = 1;
          QApplication::exit(exitCode);
        }
        return;
      }
      if (const std::string notes = window.ShownRecording()->Notes(); !notes.empty())
        std::fprintf(stderr, "vmd220-trends: %s: %s\n", path.c_str(), notes.c_str());
      // Here the wait of --seconds starts once the recording has been read and drawn.
      if (options.screenshot || options.secondsGiven) quitLater();
    });
    window.OpenRecording(QString::fromLocal8Bit(path.c_str()));
  } else if (options.seconds > 0 || options.screenshot) {
    quitLater();
  }
  const int code = QApplication::exec();
  // A nonzero code from exec wins; otherwise exitCode reports a failed screenshot or a failed
  // recording read.
  return code != 0 ? code : exitCode;
}

}  // namespace vmd::trends
