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
constexpr int kFirstDemoFaultMs = 4000;

// `seconds` of the simulated driver's reports at 25 a second, ending now, with a short circuit of
// one report in the middle: an hour's history without waiting an hour, for pictures and measuring.
void Prefill(TrendSession& session, double seconds) {
  const sim::SimOptions driver = sim::DemoDriverOptions(true);
  const auto reports = static_cast<std::int64_t>(seconds * 25);
  const std::int64_t now = session.NowMs();
  for (std::int64_t i = 0; i < reports; ++i) {
    const std::int64_t elapsed = i * 40;
    TDriverStatus status = sim::StatusAt(driver, elapsed);
    if (i == reports / 2) {
      status.driverState = 2;
      status.errorCode = 1;
      status.currentAct = driver.limits.currentMax;
    }
    session.AddReport(now - (reports - i) * 40, status, driver.limits);
  }
}

bool ParseNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == '\0' && value >= 0;
}

}  // namespace

std::string ProgramUsage() {
  return "usage: vmd220-trends [--demo] [--span 10s|30s|1min|5min|15min|30min|1h]\n"
         "                     [--screenshot FILE] [--seconds S] [--plot NAME]\n"
         "  --demo        a simulated driver instead of the USB devices\n"
         "  --span        the plot's time span at the start (default 1min)\n"
         "  --screenshot  write the window as a PNG file after --seconds (default 10), then quit\n"
         "  --seconds     quit after S seconds\n";
}

ParsedOptions ParseProgramOptions(std::vector<std::string>& args) {
  ProgramOptions options;
  std::vector<std::string> rest;
  bool secondsGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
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
      for (std::size_t s = 0; s < kSpans.size(); ++s) {
        std::string name = kSpans[s].name;
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        if (name == v) {
          options.span = s;
          found = true;
        }
      }
      if (!found) return {std::nullopt, "unknown span '" + v + "'"};
    } else if (arg == "--screenshot") {
      if (!value(v) || v.empty()) return {std::nullopt, "--screenshot needs a file"};
      options.screenshot = v;
    } else if (arg == "--seconds" || arg == "--prefill") {
      double number = 0;
      if (!value(v) || !ParseNumber(v, number))
        return {std::nullopt, arg + " needs a number of seconds"};
      (arg == "--seconds" ? options.seconds : options.prefill) = number;
      if (arg == "--seconds") secondsGiven = true;
    } else if (arg == "--plot") {
      if (!value(v)) return {std::nullopt, "--plot needs a name"};
      options.plot = v;
    } else {
      rest.push_back(arg);
    }
  }
  if (options.screenshot && !secondsGiven) options.seconds = 10;
  // Simulated reports go only into the simulated driver's history.
  if (options.prefill > 0 && !options.demo) return {std::nullopt, "--prefill needs --demo"};
  args = std::move(rest);
  return {options, {}};
}

int RunTrends(int argc, char** argv, const PlotChoices& plots) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const ParsedOptions parsed = ParseProgramOptions(args);
  if (!parsed.options) {
    std::fprintf(stderr, "vmd220-trends: %s\n%s", parsed.error.c_str(), ProgramUsage().c_str());
    return 2;
  }
  const ProgramOptions& options = *parsed.options;
  if (options.help) {
    std::fputs(ProgramUsage().c_str(), stdout);
    return 0;
  }
  PlotViewFactory plotFactory;
  for (const auto& [name, factory] : plots)
    if (name == options.plot) plotFactory = factory;
  if (!plotFactory) {
    std::fprintf(stderr, "vmd220-trends: no plotting library '%s' in this build\n",
                 options.plot.c_str());
    return 2;
  }
  // Qt's own options (-platform and the like) stay on its command line.
  std::vector<char*> qtArgv{argv[0]};
  for (std::string& arg : args) qtArgv.push_back(arg.data());
  int qtArgc = static_cast<int>(qtArgv.size());
  qtArgv.push_back(nullptr);
  QApplication application(qtArgc, qtArgv.data());
  QApplication::setApplicationName(QStringLiteral("vmd220-trends"));
  // The desktop entry's name, by which a Wayland desktop finds the program's icon and entry.
  QGuiApplication::setDesktopFileName(QStringLiteral("vmd220-trends"));
  QApplication::setWindowIcon(QIcon::fromTheme(
      QStringLiteral("vmd220-trends"), QIcon(QStringLiteral(":/trends-icons/vmd220-trends.svg"))));

  std::unique_ptr<HidController> controller;
  std::shared_ptr<fake::FakeHidSystem> system;
  std::unique_ptr<sim::SimulatedDriver> driver;
  QTimer faults;
  if (options.demo) {
    system = std::make_shared<fake::FakeHidSystem>();
    driver = std::make_unique<sim::SimulatedDriver>(system, sim::DemoDriverOptions(true), 0);
    controller = fake::CreateFakeHidController(system);
    QObject::connect(&faults, &QTimer::timeout, [&] {
      driver->InjectFault(1, 1);  // a short circuit of one report
      faults.setInterval(kDemoFaultEveryMs);
    });
    faults.start(kFirstDemoFaultMs);
  }
  if (!controller) controller = CreateSystemHidController();

  TrendsWindow window(std::move(controller), plotFactory);
  if (options.demo) window.setWindowTitle(window.windowTitle() + QStringLiteral(" (demo)"));
  window.SetSpan(options.span);
  if (options.prefill > 0) Prefill(window.Session(), options.prefill);
  window.show();
  if (options.seconds > 0) {
    QTimer::singleShot(static_cast<int>(options.seconds * 1000), &window, [&] {
      if (options.screenshot) {
        window.RedrawPlot();
        QApplication::processEvents();
        if (!window.grab().save(QString::fromStdString(*options.screenshot)))
          std::fprintf(stderr, "vmd220-trends: cannot write %s\n", options.screenshot->c_str());
      }
      QApplication::quit();
    });
  }
  return QApplication::exec();
}

}  // namespace vmd::trends
