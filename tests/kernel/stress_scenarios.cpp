// SPDX-License-Identifier: GPL-3.0-or-later
// The link under stress and faults: the driver plugged and unplugged again and again, polled for
// a while, writes that hang, node changes that are no device change, and reads that fail.
#include <fcntl.h>
#include <sys/stat.h>

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/main.h"
#include "tests/kernel/scenarios.h"

namespace vmd::bench {

// The driver plugged and unplugged again and again while the link polls every 40 ms. A quarter of
// the unplugs come at a random moment; the others as the driver receives its first, second or
// third status request, before it answers: a read waits for the reply and the next request may
// be on its way. After every plug the driver is identified and polled, after every unplug the link
// shows "No connection" and no device thread is left; at the end nothing is left at all.
void PlugStorm(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("storm", kFixedDriver);
  if (!sim->Running()) return;
  std::thread([] {}).join();  // ThreadSanitizer starts a helper thread of its own with the first
  Pump(200);                  // and a thread just joined may still be listed for a moment
  const std::size_t threadsBefore = ProcessThreads();
  const int cycles = b.settings.stormCycles;
  int failedCycles = 0;
  int cycle = 0;
  {
    auto link = b.NewLink();
    unsigned random = 220;
    for (; cycle < cycles && failedCycles < 3; ++cycle) {
      const std::string where = "cycle " + std::to_string(cycle) + ": ";
      const int vanishAfter = cycle == 0 ? 0 : cycle % 4;
      const std::size_t from = link->view.log.size();
      const std::size_t failuresBefore = c.Failures().size();
      if (cycle > 0) c.Expect(sim->Signal(SIGUSR2, vanishAfter), where + "plug signal");
      const auto shown = [&](const std::string& text) {
        const auto texts = TextsSince(*link, from);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
      };
      c.Expect(WaitUntil([&] { return shown(kConnectedText); }, kConnectMs),
               where + "never identified; shows \"" + link->view.connectionText + "\"");
      if (vanishAfter == 0) {
        random = random * 1103515245u + 12345u;
        Pump(static_cast<int>((random >> 16) % 120));
        c.Expect(sim->Signal(SIGUSR1), where + "unplug signal");
      }
      const bool gone = WaitUntil(
          [&] { return shown(kConnectedText) && link->view.connectionText == "No connection"; },
          kConnectMs);
      c.Expect(gone, where + "still shows \"" + link->view.connectionText + "\" after the unplug");
      c.Expect(!link->exchange.Connected() && link->exchange.Device() == nullptr &&
                   !link->view.Polling(),
               where + "link state after the unplug");
      // A thread just joined may still be listed for a moment: the count is given that moment.
      WaitUntil([&] { return ProcessThreads() == threadsBefore; }, 1000);
      c.ExpectEq(ProcessThreads(), threadsBefore, where + "threads after the unplug");
      if (c.Failures().size() > failuresBefore) ++failedCycles;
    }
    Pump(200);
    c.ExpectEq(link->view.connectionText, "No connection", "indicator after the storm");
    b.ExpectOnlyRequests(*sim);
  }
  c.ExpectEq(ProcessThreads(), threadsBefore, "threads once the link is gone");
  std::size_t infoRequests = Count(sim->OutputReports(), Request(CMD_GET_INFO));
  std::printf("    %d plug cycles, %zu info requests, %zu status requests\n", cycle, infoRequests,
              Count(sim->OutputReports(), Request(CMD_GET_STATUS)));
  c.ExpectEq(infoRequests, static_cast<std::size_t>(cycles), "one info request per plug");
}

// The link polling a moving driver for a while: the record follows it, no request is missing.
void LinkSoak(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("soak", {"--scenario", "sweep"});
  auto link = b.NewLink();
  if (!b.WaitText(*link, "Connected to VMD220 ver.: 1.01   SIM")) return;
  std::set<std::uint16_t> potentiometer;
  const std::int64_t start = sim->NowMs();
  const std::int64_t end = MonotonicMs() + b.settings.soakSeconds * 1000;
  while (MonotonicMs() < end) {
    Pump(40);
    potentiometer.insert(link->records.status.potentiometer);
  }
  const std::size_t requests = Count(sim->OutputReports(start), Request(CMD_GET_STATUS));
  const double perSecond = static_cast<double>(requests) / b.settings.soakSeconds;
  std::printf("    %d s: %zu status requests (%.1f a second), %zu potentiometer values seen\n",
              b.settings.soakSeconds, requests, perSecond, potentiometer.size());
  c.Expect(perSecond >= 20 && perSecond <= 27,
           "status requests a second: " + std::to_string(perSecond));
  c.Expect(potentiometer.size() >= 5, "the record follows the moving driver");
  c.Expect(link->exchange.Connected() && link->view.Polling(), "still attached and polling");
  b.ExpectOnlyRequests(*sim);
}

namespace {

// A driver that stops taking output reports: every write hangs as long as the system lets it.
// The main thread's 40 ms ticks (`ticker`) go on through the stall, through a device change that
// gives the stuck driver back, and through its unplug, which the indicator shows.
void ExpectTicksThroughAStall(Bench& b, Faults& faults, std::unique_ptr<SimProcess>& sim,
                              QTimer& ticker, const std::function<std::string()>& indicator,
                              const std::function<bool()>& polling) {
  auto& c = b.checks;
  if (!WaitUntil([&] { return indicator() == kConnectedText && polling(); }, kConnectMs))
    return c.Expect(false, "the driver was never identified: \"" + indicator() + "\"");
  std::vector<std::int64_t> ticks;
  MachinePauses machine;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ticks.push_back(MonotonicMs()); });
  Pump(500);
  const std::int64_t stallAt = MonotonicMs();
  faults.stallWrites = true;
  sim->Signal(SIGSTOP);  // and the driver reads nothing any more
  c.Expect(WaitUntil([&] { return faults.stalledWrites == 1; }, 2000), "a write hangs");
  Pump(1500);
  const std::int64_t otherAt = MonotonicMs();
  auto other = b.StartSim("stuck-other", {"--name", "Other HID", "--vid", "1234", "--pid", "ab"});
  const std::int64_t otherArrivedAt = MonotonicMs();
  Pump(1000);
  const std::int64_t unplugAt = MonotonicMs();
  // Killed without waiting here for the process to end: the ticks measure the program, and the
  // event loop must run meanwhile (the process is reaped when the scenario ends).
  sim->Signal(SIGKILL);
  const bool lost =
      WaitUntil([&] { return indicator() == "Disconnected"; }, kConnectMs) && (Pump(300), true);
  c.Expect(lost, "indicator after the stuck driver went: \"" + indicator() + "\"");
  ticker.disconnect();
  machine.Stop();

  // While the other device arrives, a second process starts and the kernel binds a device on the
  // one emulated CPU, and the program lists the devices, gives the stuck driver back and opens it
  // again: that gap has its own bound, still far below a write that holds the main thread.
  const auto [arrival, rest] =
      LongestGaps(ticks, machine, otherAt, otherArrivedAt + kDeviceArrivalMs);
  std::printf(
      "    %zu ticks over %lld ms (other device at %lld ms, unplug at %lld ms); longest gap %s; "
      "while the other device arrived %s\n",
      ticks.size(), static_cast<long long>(ticks.empty() ? 0 : ticks.back() - ticks.front()),
      static_cast<long long>(otherAt - stallAt), static_cast<long long>(unplugAt - stallAt),
      rest.Text(stallAt).c_str(), arrival.Text(stallAt).c_str());
  c.Expect(ticks.size() > 50, "ticks: " + std::to_string(ticks.size()));
  c.Expect(rest.Own() < kLongestTickGapMs, "longest gap between ticks " + rest.Text(stallAt) +
                                               "; want under " + std::to_string(kLongestTickGapMs) +
                                               " ms of the program's own");
  c.Expect(arrival.Own() < kLongestArrivalGapMs,
           "longest gap while the other device arrived " + arrival.Text(stallAt) + "; want under " +
               std::to_string(kLongestArrivalGapMs) + " ms of the program's own");
  c.Expect(WaitUntil([&] { return faults.stalledWrites == 0; }, 6000), "the hanging write ended");
  c.Expect(!polling(), "polling stopped");
}

}  // namespace

// The window, whose display timer is the ticker.
void StuckDriverWindow(Bench& b) {
  auto faults = std::make_shared<Faults>();
  auto sim = b.StartSim("stuck", kFixedDriver);
  TForm1 form(std::make_unique<RecordingController>(SystemController(faults), b.settings.breakage));
  form.show();
  ExpectTicksThroughAStall(
      b, *faults, sim, form.DisplayData,
      [&] { return form.ConnectionStatus->text().toStdString(); },
      [&] { return form.ReadDataTimer.isActive(); });
}

// The link alone, with a 40 ms timer standing for the window's display timer (no widgets: this
// one also runs under ThreadSanitizer, which sees false races inside Qt's uninstrumented GUI).
void StuckDriverLink(Bench& b) {
  auto faults = std::make_shared<Faults>();
  auto sim = b.StartSim("stuck", kFixedDriver);
  Link link(b.settings.breakage, faults);
  QTimer display;
  display.setTimerType(Qt::PreciseTimer);
  display.start(40);
  ExpectTicksThroughAStall(
      b, *faults, sim, display, [&] { return link.view.connectionText; },
      [&] { return link.view.Polling(); });
}

// Node changes that are no device change: udev events, a touched node, changed permissions.
// vmd220ctl watch goes on to the end and the link neither drops the driver nor asks it again.
// Then another HID device comes, so that both look at the devices again: the driver is still the
// same device to them (the watch goes on; the link attaches it again, as for any device change).
void NodeChangesAreNoDeviceChange(Bench& b) {
  auto& c = b.checks;
  const std::string& ctl = b.settings.ctlPath;
  if (ctl.empty()) return c.Expect(false, "no vmd220ctl to run: pass --ctl PATH");
  auto sim = b.StartSim("touched", kFixedDriver);
  const std::string node = sim->HidrawNode();
  if (node.empty()) return;
  auto link = b.NewLink();
  if (!b.WaitText(*link, kConnectedText)) return;
  const std::size_t from = link->view.log.size();
  std::size_t beforeOther = 0;
  std::unique_ptr<SimProcess> other;
  const std::string uevent =
      "/sys/class/hidraw/" + std::filesystem::path(node).filename().string() + "/uevent";
  const auto change = [&] {
    std::ofstream file(uevent);
    file << "change\n";
    file.flush();
    c.Expect(file.good(), "change event through " + uevent);
  };
  int step = 0;
  // The changes are timed from the first reply to the watch that the link sees too: a watch that
  // is slow to start (under a sanitizer) would otherwise see none of them.
  std::int64_t watchTalking = -1;
  const auto poke = [&](std::int64_t ms) {
    if (watchTalking < 0) {
      if (link->view.log.size() == from) return;
      watchTalking = ms;
    }
    ms -= watchTalking;
    if (ms < 200 + step * 150 || step > 8) return;
    switch (step++) {
      case 0:
      case 4:
        c.Expect(utimensat(AT_FDCWD, node.c_str(), nullptr, 0) == 0, "touch " + node);
        break;
      case 1:
      case 5:
        c.Expect(chmod(node.c_str(), step == 2 ? 0660 : 0600) == 0, "chmod " + node);
        break;
      case 2:
      case 6:
        change();
        break;
      case 3:
      case 7:
        c.Expect(
            chmod(node.c_str(), 0600) == 0 && utimensat(AT_FDCWD, node.c_str(), nullptr, 0) == 0,
            "chmod and touch " + node);
        change();
        break;
      default:
        beforeOther = link->view.log.size();
        other =
            b.StartSim("touched-other", {"--name", "Other HID", "--vid", "1234", "--pid", "ab"});
        break;
    }
  };
  const CtlRun watch = RunCtl(
      b.settings, {"watch", "--count", "50", "--interval", "40", "--format", "csv"}, false, poke);
  c.ExpectEq(step, 9, "node changes made during the watch, and the other device plugged");
  if (ExpectExit(c, watch, 0)) c.ExpectEq(Lines(watch.out).size(), 51u, watch.command + ": lines");
  // The watch's info replies reach the link too and renew its connection text; nothing else.
  std::vector<std::string> states;
  const std::size_t until = other ? beforeOther : link->view.log.size();
  for (std::size_t i = from; i < until; ++i) {
    if (link->view.log[i].second != kConnectedText) states.push_back(link->view.log[i].second);
  }
  c.ExpectEq(states, std::vector<std::string>{}, "indicator states before the other device came");
  c.Expect(WaitUntil([&] { return link->view.deviceList.size() == 2; }, kConnectMs),
           "the other device listed");
  std::size_t infoWrites = 0;
  for (const auto& w : link->controller->writes) infoWrites += w.hex == Request(CMD_GET_INFO);
  c.ExpectEq(infoWrites, 2u, "info requests of the link: at the start and for the other device");
  c.Expect(
      WaitUntil([&] { return link->exchange.Connected() && link->view.Polling(); }, kConnectMs),
      "still attached and polling");
}

// Reads that fail on a driver that stays plugged in: the link looks at the devices again, attaches
// the driver afresh and follows its values, rather than showing "Connected" over frozen ones.
void ReadFailureRescans(Bench& b) {
  auto& c = b.checks;
  auto faults = std::make_shared<Faults>();
  auto sim = b.StartSim("failing", {"--scenario", "sweep"});
  auto link = std::make_unique<Link>(b.settings.breakage, faults);
  const std::string text = "Connected to VMD220 ver.: 1.01   SIM";
  if (!b.WaitText(*link, text)) return;
  Pump(300);
  const std::size_t from = link->view.log.size();
  faults->failReads = true;
  c.Expect(WaitUntil([&] { return link->view.log.size() > from; }, kConnectMs),
           "failing reads led to no device change");
  faults->failReads = false;
  c.Expect(WaitUntil([&] { return link->view.connectionText == text && link->view.Polling(); },
                     kConnectMs),
           "attached again: \"" + link->view.connectionText + "\"");
  const auto texts = TextsSince(*link, from);
  c.Expect(std::find(texts.begin(), texts.end(), "Disconnected") != texts.end(),
           "the indicator went through the device change");
  const auto first = link->records.status.potentiometer;
  c.Expect(WaitUntil([&] { return link->records.status.potentiometer != first; }, 3000),
           "the values move again");
  c.Expect(Count(sim->OutputReports(), Request(CMD_GET_INFO)) >= 2, "identified again");
  b.ExpectOnlyRequests(*sim);
}

}  // namespace vmd::bench
