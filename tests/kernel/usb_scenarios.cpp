// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/kernel/scenarios.h"

#include <hidapi.h>
#include <signal.h>
#include <time.h>

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/main.h"
#include "sim/sim_device.h"
#include "trends/window/trends_window.h"

namespace vmd::bench {
namespace {

constexpr const char* kManufacturer = "VMD220 Simulation";

std::int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

// The kernel's own view of a hidraw node's HID device: "HID_NAME" and the like from its uevent.
std::string HidProperty(const std::string& node, const std::string& key) {
  const std::string name = node.substr(node.rfind('/') + 1);
  std::ifstream uevent("/sys/class/hidraw/" + name + "/device/uevent");
  std::string line;
  while (std::getline(uevent, line))
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  return {};
}

// Identification through USB: hidapi takes the product, manufacturer and serial strings from the
// device's string descriptors, the kernel names the HID device "Manufacturer Product", and the
// link finds the driver by its product string, identifies it and polls it.
void UsbIdentification(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("usb-serial-1", kFixedDriver);
  const std::string node = sim->HidrawNode();
  if (node.empty()) return;
  c.ExpectEq(HidProperty(node, "HID_NAME"), std::string(kManufacturer) + " VMD220",
             "the kernel's HID name");
  c.ExpectEq(HidProperty(node, "HID_UNIQ"), "usb-serial-1", "the kernel's uniq");
  bool listed = false;
  hid_device_info* list = hid_enumerate(0, 0);
  for (auto* d = list; d != nullptr; d = d->next) {
    if (d->path == nullptr || d->path != node) continue;
    listed = true;
    c.Expect(d->product_string != nullptr && std::wstring(d->product_string) == L"VMD220",
             "hidapi's product string");
    c.Expect(d->manufacturer_string != nullptr &&
                 std::wstring(d->manufacturer_string) == L"VMD220 Simulation",
             "hidapi's manufacturer string");
    c.Expect(d->serial_number != nullptr && std::wstring(d->serial_number) == L"usb-serial-1",
             "hidapi's serial number");
    c.ExpectEq(d->interface_number, 0, "hidapi's interface number");
    c.ExpectEq(static_cast<int>(d->bus_type), static_cast<int>(HID_API_BUS_USB), "bus");
  }
  hid_free_enumeration(list);
  c.Expect(listed, "hidapi lists " + node);
  // The round trip of a request over USB, as the link's device thread sees it.
  if (hid_device* device = hid_open_path(node.c_str())) {
    const auto request = EncodeCommand(CMD_GET_STATUS, 65);
    std::vector<std::uint8_t> reply(65);
    std::int64_t longest = 0, total = 0;
    int answered = 0;
    for (int n = 0; n < 20; ++n) {
      const std::int64_t start = MonotonicUs();
      if (hid_write(device, request.data(), request.size()) != 65) break;
      if (hid_read_timeout(device, reply.data(), reply.size(), 2000) != 65) break;
      const std::int64_t took = MonotonicUs() - start;
      total += took;
      longest = std::max(longest, took);
      ++answered;
    }
    hid_close(device);
    c.ExpectEq(answered, 20, "requests answered whole");
    if (answered > 0)
      std::printf("    round trip of a request: %.2f ms on average, %.2f ms at most\n",
                  static_cast<double>(total) / answered / 1000.0,
                  static_cast<double>(longest) / 1000.0);
  }
  auto link = b.NewLink();
  if (!b.WaitText(*link, kConnectedText)) return;
  ExpectIdentified(b, *link);
  c.Expect(WaitUntil([&] { return link->records.status == FixedStatus(); }, 3000),
           "the status record holds the driver's values");
  b.ExpectOnlyRequests(*sim);
}

// Two drivers, each a USB device of its own with its serial number: `vmd220ctl --serial` takes
// the one asked for, which alone receives the requests; `list` shows both serial numbers.
void UsbSerialPicksADriver(Bench& b) {
  auto& c = b.checks;
  auto first = b.StartSim("usb-first", With(kFixedDriver, {"--info", "FIRST"}));
  auto second = b.StartSim("usb-second", With(kFixedDriver, {"--info", "SECOND"}));
  if (first->HidrawNode().empty() || second->HidrawNode().empty()) return;
  const CtlRun list = RunCtl(b.settings, {"list"});
  if (ExpectExit(c, list, 0)) {
    for (const auto* sim : {first.get(), second.get()}) {
      const auto row = ListRow(c, list, sim->HidrawNode());
      c.Expect(row.size() > 7 && row[1] == "yes" && row[6] == sim->Tag() && row[7] == "VMD220",
               "list row of " + sim->Tag() + ": " + Checks::Join(row));
    }
  }
  for (const auto* sim : {first.get(), second.get()}) {
    const std::size_t before = sim->OutputReports().size();
    const CtlRun info = RunCtl(b.settings, {"info", "--serial", sim->Tag(), "--format", "json"});
    if (!ExpectExit(c, info, 0)) continue;
    auto fields = JsonFields(Lines(info.out).empty() ? "" : Lines(info.out).back());
    c.ExpectEq(fields ? (*fields)["infoText"] : std::string("(no JSON)"),
               sim == first.get() ? "FIRST" : "SECOND", info.command + ": info text");
    c.ExpectEq(sim->OutputReports().size(), before + 1, sim->Tag() + ": requests received");
  }
  c.ExpectEq(first->OutputReports(), std::vector<std::string>{Request(CMD_GET_INFO)},
             "what the first driver received");
  c.ExpectEq(second->OutputReports(), std::vector<std::string>{Request(CMD_GET_INFO)},
             "what the second driver received");
}

// The simulated driver stops or goes on reading its output reports (vmd220-sim's SIGRTMIN and
// SIGRTMIN+1). Once the few reports its function holds are taken, every write on the host waits
// until the host's USB time-out (5 s) and then fails.
bool StopReading(SimProcess& sim) { return sim.Signal(SIGRTMIN); }
bool ReadAgain(SimProcess& sim) { return sim.Signal(SIGRTMIN + 1); }

// Time a command may take beyond its --timeout: starting, listing the devices and ending, under
// software emulation (and slower under a sanitizer).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::int64_t kCommandMarginMs = 4000;
#else
constexpr std::int64_t kCommandMarginMs = 1500;
#endif

// A driver that stops reading while the window polls it: the window's display ticks go on (the
// longest gap is measured) through the stall, another device's arrival and the stuck driver's
// unplug; meanwhile `vmd220ctl status --timeout 200` ends with its exit code 6 in its time-out plus
// a margin although its write is held by the kernel; closing the window is prompt, and no thread
// is left behind.
void UsbStuckDriver(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("usb-stuck", kFixedDriver);
  if (!sim->Running()) return;
  std::thread([] {}).join();  // see PlugStorm
  // Qt starts threads of its own with the first window; those are not the link's.
  std::make_unique<TForm1>(
      std::make_unique<RecordingController>(SystemController(nullptr), b.settings.breakage))
      ->show();
  Pump(300);
  const std::size_t threadsBefore = ProcessThreads();
  auto form = std::make_unique<TForm1>(
      std::make_unique<RecordingController>(SystemController(nullptr), b.settings.breakage));
  form->show();
  const auto indicator = [&] { return form->ConnectionStatus->text().toStdString(); };
  if (!WaitUntil([&] { return indicator() == kConnectedText && form->ReadDataTimer.isActive(); },
                 kConnectMs))
    return c.Expect(false, "the driver was never identified: \"" + indicator() + "\"");
  std::vector<std::int64_t> ticks;
  MachinePauses machine;
  QObject::connect(&form->DisplayData, &QTimer::timeout, [&] { ticks.push_back(MonotonicMs()); });
  Pump(500);
  const std::int64_t stallAt = MonotonicMs();
  c.Expect(StopReading(*sim), "stop-reading signal");
  Pump(1500);
  const std::int64_t otherAt = MonotonicMs();
  auto other =
      b.StartSim("usb-stuck-other", {"--name", "Other HID", "--vid", "1234", "--pid", "ab"});
  const std::int64_t otherArrivedAt = MonotonicMs();
  Pump(1000);

  const CtlRun status = RunCtl(b.settings, {"status", "--serial", "usb-stuck", "--timeout", "200"});
  std::printf("    %s: exit %d after %lld ms\n", status.command.c_str(), status.exitCode,
              static_cast<long long>(status.ms));
  if (ExpectExit(c, status, 6))
    c.Expect(status.ms < 200 + kCommandMarginMs,
             status.command + " took " + std::to_string(status.ms) + " ms");
  // The other device's arrival made the window attach the driver again and ask it to identify
  // itself, in vain: "Connected", as for a driver that never answers.
  c.ExpectEq(indicator(), "Connected", "the window while the driver hangs");

  Pump(300);

  // Unplugged without waiting here for the process to end: the ticks measure the program, and
  // the event loop must run meanwhile (the process is reaped when the scenario ends).
  const std::int64_t unplugAt = MonotonicMs();
  sim->Signal(SIGTERM);
  const bool lost = WaitUntil([&] { return indicator() == "Disconnected"; }, kConnectMs);
  const std::int64_t lostAt = MonotonicMs();
  Pump(300);
  c.Expect(lost, "indicator after the stuck driver went: \"" + indicator() + "\"");
  c.Expect(!form->ReadDataTimer.isActive(), "polling stopped");
  QObject::disconnect(&form->DisplayData, nullptr, nullptr, nullptr);
  machine.Stop();
  // While a device comes or goes the program lists the devices and gives the driver back, and the
  // kernel binds or unbinds a device on the VM's one CPU: those gaps have their own bound.
  const auto [change, rest] = LongestGaps(
      ticks, machine,
      {{otherAt, otherArrivedAt + kDeviceArrivalMs}, {unplugAt, lostAt + kDeviceArrivalMs}});
  std::printf(
      "    %zu ticks over %lld ms (other device at %lld ms, unplug at %lld ms); longest gap %s; "
      "while a device came or went %s\n",
      ticks.size(), static_cast<long long>(ticks.empty() ? 0 : ticks.back() - ticks.front()),
      static_cast<long long>(otherAt - stallAt), static_cast<long long>(unplugAt - stallAt),
      rest.Text(stallAt).c_str(), change.Text(stallAt).c_str());
  c.Expect(rest.Own() < kLongestTickGapMs, "longest gap between ticks " + rest.Text(stallAt));
  c.Expect(change.Own() < kLongestArrivalGapMs,
           "longest gap while a device came or went " + change.Text(stallAt));

  // Plugged in again, still not reading: identified (the first reports fit into what the function
  // holds), then the writes hang again. Closing the window does not wait for them.
  auto again = b.StartSim("usb-stuck-again", kFixedDriver);
  if (!WaitUntil([&] { return indicator() == kConnectedText; }, kConnectMs))
    return c.Expect(false, "the replugged driver was never identified: \"" + indicator() + "\"");
  Pump(300);
  c.Expect(StopReading(*again), "stop-reading signal");
  Pump(1000);
  const std::int64_t closing = MonotonicMs();
  form->close();
  form.reset();
  const std::int64_t closeMs = MonotonicMs() - closing;
  std::printf("    closing the window while a write hangs: %lld ms\n",
              static_cast<long long>(closeMs));
  c.Expect(closeMs < kLongestArrivalGapMs,
           "closing the window took " + std::to_string(closeMs) + " ms");
  // A thread just joined may still be listed for a moment.
  WaitUntil([&] { return ProcessThreads() == threadsBefore; }, 1000);
  c.ExpectEq(ProcessThreads(), threadsBefore, "threads once the window is gone");
  b.ExpectOnlyRequests(*again);
}

// The gaps and rows of a CSV watch log: the kinds in order ("status" once for a run of them),
// with the link rows' events, and the count of status rows.
struct WatchLog {
  std::vector<std::string> kinds;
  std::size_t statuses = 0;
  std::string firstLostDetail;
};

WatchLog ReadWatchLog(const std::string& text) {
  WatchLog log;
  const auto lines = Lines(text);
  if (lines.empty()) return log;
  const auto header = CsvFields(lines.front());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto values = CsvFields(lines[i]);
    if (values.size() != header.size()) {
      log.kinds.push_back("(bad row)");
      continue;
    }
    Fields row;
    for (std::size_t k = 0; k < header.size(); ++k) row[header[k]] = values[k];
    std::string kind = row["kind"];
    if (kind == "link") {
      kind += " " + row["linkEvent"];
      if (row["linkEvent"] == "lost" && log.firstLostDetail.empty())
        log.firstLostDetail = row["linkDetail"];
    }
    if (kind == "status") ++log.statuses;
    if (kind != "status" || log.kinds.empty() || log.kinds.back() != "status")
      log.kinds.push_back(kind);
  }
  return log;
}

// vmd220ctl against a driver that stops reading: `watch --reconnect` marks the gap once its
// request goes unanswered and goes on when the driver reads again; a watch that is asked to end
// (SIGTERM) while its write hangs ends at once.
void UsbStuckCommandLine(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("usb-stalling", kFixedDriver);
  if (sim->HidrawNode().empty()) return;
  int step = 0;
  const auto stall = [&](std::int64_t ms) {
    if (step == 0 && ms >= 1500) c.Expect(StopReading(*sim) && ++step, "stop-reading signal");
    if (step == 1 && ms >= 4500) c.Expect(ReadAgain(*sim) && ++step, "read-again signal");
  };
  const CtlRun watch = RunCtl(b.settings,
                              {"watch", "--reconnect", "--serial", "usb-stalling", "--count", "60",
                               "--interval", "40", "--timeout", "300", "--format", "csv"},
                              false, stall);
  c.ExpectEq(step, 2, "stalls made during the watch");
  const WatchLog log = ReadWatchLog(watch.out);
  std::printf("    %s: %zu status rows, %s in %lld ms\n", watch.command.c_str(), log.statuses,
              Checks::Join(log.kinds).c_str(), static_cast<long long>(watch.ms));
  if (ExpectExit(c, watch, 0)) {
    c.ExpectEq(log.kinds, (std::vector<std::string>{"status", "link lost", "link back", "status"}),
               "the watch's log");
    c.ExpectEq(log.firstLostDetail,
               "no status reply from '" + sim->HidrawNode() + "' within 300 ms",
               "why the link was lost");
    c.ExpectEq(log.statuses, 60u, "status rows");
  }

  // Stuck, and a watch asked to end while its request hangs in the kernel.
  c.Expect(StopReading(*sim), "stop-reading signal");
  const CtlRun ended =
      RunCtl(b.settings, {"watch", "--interval", "40", "--timeout", "5000"}, false, nullptr, 2500);
  std::printf("    %s, SIGTERM after 2500 ms: exit %d after %lld ms\n", ended.command.c_str(),
              ended.exitCode, static_cast<long long>(ended.ms));
  if (ExpectExit(c, ended, 0))
    c.Expect(ended.ms < 2500 + kCommandMarginMs,
             ended.command + " ended " + std::to_string(ended.ms - 2500) + " ms after SIGTERM");
}

// A driver that is there but never reads from the start: `watch --reconnect` says so with a
// "lost" record at once, and "back" when the driver reads.
void UsbSilentFromTheStart(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("usb-silent", With(kFixedDriver, {"--stuck"}));
  if (sim->HidrawNode().empty()) return;
  const std::string file = b.settings.workDir + "/usb-silent.csv";
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  std::int64_t lostAt = -1;
  bool readAgain = false;
  const auto watchFile = [&](std::int64_t ms) {
    if (lostAt < 0 && FileText(file).find(",\"lost\",") != std::string::npos) lostAt = ms;
    if (!readAgain && ms >= 4000) readAgain = ReadAgain(*sim);
  };
  const CtlRun watch = RunCtl(b.settings,
                              {"watch", "--reconnect", "--count", "5", "--interval", "40",
                               "--timeout", "500", "--format", "csv", "--output", file},
                              false, watchFile);
  const WatchLog log = ReadWatchLog(FileText(file));
  std::printf("    %s: first row (lost) after %lld ms, %s\n", watch.command.c_str(),
              static_cast<long long>(lostAt), Checks::Join(log.kinds).c_str());
  c.Expect(readAgain, "read-again signal");
  if (!ExpectExit(c, watch, 0)) return;
  c.ExpectEq(log.kinds, (std::vector<std::string>{"link lost", "link back", "status"}),
             "the watch's log");
  c.ExpectEq(log.firstLostDetail, "no info reply from '" + sim->HidrawNode() + "' within 500 ms",
             "why");
  c.Expect(lostAt >= 0 && lostAt < 500 + kCommandMarginMs,
           "the lost record came after " + std::to_string(lostAt) + " ms");
}

// Trends over USB: a driver that stops reading is told in the events and the status bar ("not
// answering"), and again when it reads once more.
void UsbTrendsTellSilence(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("usb-trends", kFixedDriver);
  if (sim->HidrawNode().empty()) return;
  trends::TrendsWindow window(
      std::make_unique<RecordingController>(SystemController(nullptr), b.settings.breakage));
  window.show();
  trends::TrendSession& session = window.Session();
  const auto bar = [&] {
    const auto* label = window.findChild<QLabel*>("linkLabel");
    return label ? label->text().toStdString() : std::string("(no link label)");
  };
  const auto hasEvent = [&](const std::string& start) {
    for (const auto& event : session.Events().Events())
      if (event.text.starts_with(start)) return true;
    return false;
  };
  if (!WaitUntil([&] { return session.StatusReports() >= 10; }, kConnectMs))
    return c.Expect(false, "no status reports: \"" + bar() + "\"");
  c.ExpectEq(bar(), kConnectedText, "status bar while the driver answers");
  c.Expect(StopReading(*sim), "stop-reading signal");
  c.Expect(WaitUntil([&] { return hasEvent("Link: the driver does not answer"); }, 5000),
           "no event tells that the driver stopped answering");
  c.Expect(WaitUntil([&] { return bar() == kConnectedText + " \u2014 not answering"; }, 2000),
           "status bar while the driver hangs: \"" + bar() + "\"");
  const std::uint64_t before = session.StatusReports();
  c.Expect(ReadAgain(*sim), "read-again signal");
  c.Expect(WaitUntil([&] { return session.StatusReports() > before + 5; }, kConnectMs),
           "no reports once the driver reads again");
  c.Expect(hasEvent("Link: the driver answers again"), "no event tells the driver answers again");
  c.Expect(WaitUntil([&] { return bar() == kConnectedText; }, 2000),
           "status bar once the driver answers again: \"" + bar() + "\"");
}

// A USB device with the driver's HID function and a boot keyboard after it, both under the
// product string "VMD220": vmd220ctl lists both and takes the driver's interface as the driver,
// the window attaches that one only, and the keyboard's interface is sent nothing.
void UsbSecondFunction(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("usb-two-functions", With(kFixedDriver, {"--keyboard"}));
  if (!WaitUntil([&] { return sim->HidrawNodes().size() == 2; }, kConnectMs))
    return c.Expect(false, "the gadget's two interfaces never came up");
  const std::string driverNode = sim->HidrawNode();
  std::string keyboardNode;
  for (const auto& node : sim->HidrawNodes())
    if (node != driverNode) keyboardNode = node;
  const CtlRun list = RunCtl(b.settings, {"list"});
  if (ExpectExit(c, list, 0)) {
    const auto driverRow = ListRow(c, list, driverNode);
    const auto keyboardRow = ListRow(c, list, keyboardNode);
    c.Expect(driverRow.size() > 1 && driverRow[1] == "yes", "the driver's interface is a driver");
    c.Expect(keyboardRow.size() > 1 && keyboardRow[1] == "no",
             "the keyboard's interface is no driver: " + Checks::Join(keyboardRow));
  }
  const CtlRun status = RunCtl(b.settings, {"status", "--format", "json"});
  if (ExpectExit(c, status, 0)) {
    const auto lines = Lines(status.out);
    const auto fields = lines.empty() ? std::nullopt : JsonFields(lines.back());
    if (fields)
      ExpectFixedStatusFields(c, *fields, "status of the driver's interface");
    else
      c.Expect(false, "no JSON status: " + status.out);
  }
  auto link = b.NewLink();
  if (b.WaitText(*link, kConnectedText)) {
    Pump(300);
    std::set<std::string> written;
    for (const auto& w : link->controller->writes) written.insert(w.path);
    c.ExpectEq(std::vector<std::string>(written.begin(), written.end()),
               std::vector<std::string>{driverNode}, "nodes the window wrote to");
  }
  b.ExpectOnlyRequests(*sim);
}

// The udev rule, applied by a real udevd to a real USB device: the driver's hidraw node gets the
// seat's access (the uaccess tag), the boot keyboard of the same USB device does not.
void UsbUdevRule(Bench& b) {
  auto& c = b.checks;
  if (!std::filesystem::exists("/run/udev/control"))
    return c.Expect(false, "no udevd runs (it runs in the USB bench's VM)");
  auto sim = b.StartSim("usb-udev", With(kFixedDriver, {"--keyboard"}));
  if (!WaitUntil([&] { return sim->HidrawNodes().size() == 2; }, kConnectMs))
    return c.Expect(false, "the gadget's two interfaces never came up");
  c.ExpectEq(std::system("udevadm settle --timeout=30"), 0, "udevadm settle");
  const auto tags = [](const std::string& node) {
    // udev's database entry of the node: "G:" lines are its tags.
    const std::string name = node.substr(node.rfind('/') + 1);
    std::string number;
    std::ifstream("/sys/class/hidraw/" + name + "/dev") >> number;
    std::vector<std::string> found;
    for (const auto& line : Lines(FileText("/run/udev/data/c" + number)))
      if (line.starts_with("G:")) found.push_back(line.substr(2));
    return found;
  };
  const std::string driverNode = sim->HidrawNode();
  for (const auto& node : sim->HidrawNodes()) {
    const auto nodeTags = tags(node);
    const bool granted = std::find(nodeTags.begin(), nodeTags.end(), "uaccess") != nodeTags.end();
    const bool isDriver = node == driverNode;
    std::printf("    %s (%s): tags %s\n", node.c_str(), isDriver ? "the driver" : "the keyboard",
                Checks::Join(nodeTags).c_str());
    c.Expect(granted == isDriver,
             node + (isDriver ? " (the driver) lacks" : " (a keyboard) has") + " the uaccess tag");
  }
}

const Scenario kScenarios[] = {
    {"usb-identification", UsbIdentification},
    {"usb-serial-picks-a-driver", UsbSerialPicksADriver},
    {"usb-second-function", UsbSecondFunction},
    {"usb-udev-rule", UsbUdevRule},
    {"usb-stuck-driver", UsbStuckDriver},
    {"usb-stuck-command-line", UsbStuckCommandLine},
    {"usb-silent-from-the-start", UsbSilentFromTheStart},
    {"usb-trends-tell-silence", UsbTrendsTellSilence},
};

}  // namespace

std::span<const Scenario> UsbScenarios() { return kScenarios; }

}  // namespace vmd::bench
