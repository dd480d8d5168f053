// SPDX-License-Identifier: GPL-3.0-or-later
// vmd-link-bench: runs inside the bench VM (or on any Linux machine with /dev/uhid, as root) and
// checks the device link on the kernel's own HID stack against vmd220-sim instances it starts and
// stops: the records, the indicator text and every report each simulated driver received.
// Prints one line per scenario and exits non-zero when any check failed.
//
//   vmd-link-bench --sim PATH [--ctl PATH] [--work DIR] [--only NAME]...
//                  [--storm-cycles N] [--soak-seconds N] [--break product-name|unpadded-write]
//                  [--usb]
//
// --usb: the simulated drivers are USB gadgets on a USB device controller (vmd220-sim --usb), and
// the USB scenarios run (usb_scenarios.cpp) in place of the uhid ones.
// --ctl names vmd220ctl, which the scenarios of vmd220ctl (command_line_scenarios.cpp) and of the
// unattended watch (service_scenario.cpp) run; without it they fail.
//
// The scenarios live in files by what they exercise (scenarios.h); this file holds the options,
// the order in which the scenarios run, and the bench's check of itself.

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kernel/scenarios.h"

namespace vmd::bench {
namespace {

// The bench itself: a link broken on purpose must fail it.
void BrokenLinkIsCaught(Bench& b) {
  struct Control {
    const char* breakage;
    const char* scenario;
  };
  for (const Control control : {Control{"product-name", "attach-and-identify"},
                                Control{"unpadded-write", "attach-and-identify"}}) {
    const std::string out = b.settings.workDir + "/broken-" + control.breakage + ".txt";
    const pid_t child = fork();
    if (child == 0) {
      std::FILE* file = std::freopen(out.c_str(), "w", stdout);
      if (file == nullptr) _exit(126);
      execl(b.settings.self.c_str(), b.settings.self.c_str(), "--sim", b.settings.simPath.c_str(),
            "--work", b.settings.workDir.c_str(), "--only", control.scenario, "--break",
            control.breakage, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    const bool failedScenario =
        text.str().find(std::string("FAIL ") + control.scenario) != std::string::npos;
    // Show how the bench caught it: the broken run's first failed check.
    std::string line;
    std::istringstream lines(text.str());
    while (std::getline(lines, line))
      if (line.starts_with("    ")) {
        std::printf("    with %s: %s\n", control.breakage, line.c_str() + 4);
        break;
      }
    b.checks.Expect(WIFEXITED(status) && WEXITSTATUS(status) == 1 && failedScenario,
                    std::string("a link with ") + control.breakage + " passed the bench");
  }
}

const Scenario kUhidScenarios[] = {
    {"kernel-round-trip", KernelRoundTrip},
    {"attach-and-identify", AttachAndIdentify},
    {"status-polling", StatusPolling},
    {"unplug-while-polling", UnplugWhilePolling},
    {"replug", Replug},
    {"other-device-while-attached", OtherDeviceWhileAttached},
    {"two-drivers", TwoDrivers},
    {"never-answers", NeverAnswers},
    {"root-only-nodes-as-user", RootOnlyNodesAsUser},
    {"malformed-reply", MalformedReply},
    {"short-report-dropped", ShortReportDropped},
    {"short-reply", ShortReply},
    {"destroyed-while-reading", DestroyedWhileReading},
    {"window-shows-the-driver", WindowShowsTheDriver},
    {"command-line-companion", CommandLineCompanion},
    {"watch-reconnect-across-replugs", WatchReconnectAcrossReplugs},
    {"trends-follow-the-driver", TrendsFollowTheDriver},
    {"plug-storm", PlugStorm},
    {"link-soak", LinkSoak},
    {"stuck-driver-window", StuckDriverWindow},
    {"stuck-driver-link", StuckDriverLink},
    {"node-changes-are-no-device-change", NodeChangesAreNoDeviceChange},
    {"read-failure-rescans", ReadFailureRescans},
    {"service-feeds-node-exporter", ServiceFeedsNodeExporter},
    {"broken-link-is-caught", BrokenLinkIsCaught},
};

// Scenarios of the list above that run over USB as well, unchanged: vmd220-sim --usb takes the
// same signals for unplugging and plugging in.
const char* const kAlsoOverUsb[] = {"replug",
                                    "unplug-while-polling",
                                    "two-drivers",
                                    "watch-reconnect-across-replugs",
                                    "trends-follow-the-driver",
                                    "plug-storm"};

std::vector<Scenario> ScenariosToRun(const Settings& settings) {
  if (!settings.usb) return {std::begin(kUhidScenarios), std::end(kUhidScenarios)};
  std::vector<Scenario> scenarios;
  for (const Scenario& scenario : kUhidScenarios) {
    if (std::find_if(std::begin(kAlsoOverUsb), std::end(kAlsoOverUsb), [&](const char* name) {
          return std::string(name) == scenario.name;
        }) != std::end(kAlsoOverUsb))
      scenarios.push_back(scenario);
  }
  const auto usb = UsbScenarios();
  scenarios.insert(scenarios.end(), usb.begin(), usb.end());
  return scenarios;
}

int Run(const Settings& settings) {
  std::filesystem::create_directories(settings.workDir);
  Bench bench(settings);
  int failed = 0, passed = 0;
  for (const Scenario& scenario : ScenariosToRun(settings)) {
    const std::string name = scenario.name;
    if (!settings.only.empty() &&
        std::find(settings.only.begin(), settings.only.end(), name) == settings.only.end())
      continue;
    if (settings.only.empty() && settings.breakage != Breakage::None &&
        name == "broken-link-is-caught")
      continue;
    bench.checks.Clear();
    const std::int64_t start = MonotonicMs();
    scenario.run(bench);
    const std::int64_t ms = MonotonicMs() - start;
    const auto& failures = bench.checks.Failures();
    std::printf("%s %s (%lld ms)\n", failures.empty() ? "PASS" : "FAIL", scenario.name,
                static_cast<long long>(ms));
    for (const auto& f : failures) std::printf("    %s\n", f.c_str());
    std::fflush(stdout);
    (failures.empty() ? passed : failed)++;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 && passed > 0 ? 0 : 1;
}

}  // namespace
}  // namespace vmd::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vmd::bench::Settings settings;
  settings.self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto usage = [] {
    std::fprintf(stderr,
                 "usage: vmd-link-bench --sim PATH [--ctl PATH] [--work DIR] [--only SCENARIO]... "
                 "[--storm-cycles N] [--soak-seconds N] [--break product-name|unpadded-write] "
                 "[--usb]\n");
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--sim" && hasValue)
      settings.simPath = argv[++i];
    else if (arg == "--ctl" && hasValue)
      settings.ctlPath = argv[++i];
    else if (arg == "--work" && hasValue)
      settings.workDir = argv[++i];
    else if (arg == "--only" && hasValue)
      settings.only.emplace_back(argv[++i]);
    else if (arg == "--storm-cycles" && hasValue)
      settings.stormCycles = std::atoi(argv[++i]);
    else if (arg == "--soak-seconds" && hasValue)
      settings.soakSeconds = std::atoi(argv[++i]);
    else if (arg == "--usb")
      settings.usb = true;
    else if (arg == "--read-only-child" && hasValue)
      settings.readOnlyChild = argv[++i];
    else if (arg == "--break" && hasValue) {
      const std::string what = argv[++i];
      if (what == "product-name")
        settings.breakage = vmd::bench::Breakage::ProductName;
      else if (what == "unpadded-write")
        settings.breakage = vmd::bench::Breakage::UnpaddedWrite;
      else
        return usage();
    } else
      return usage();
  }
  if (!settings.readOnlyChild.empty()) return vmd::bench::ReadOnlyChild(settings.readOnlyChild);
  if (settings.simPath.empty()) return usage();
  return vmd::bench::Run(settings);
}
