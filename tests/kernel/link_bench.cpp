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
// --ctl names vmd220ctl, which the command-line-companion scenario runs; without it that scenario
// fails.

#include <fcntl.h>
#include <grp.h>
#include <hidapi.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main.h"
#include "display/status_panel.h"
#include "link/hid/system_hid.h"
#include "protocol/driver_protocol.h"
#include "sim/sim_device.h"
#include "tests/kernel/bench_scenario.h"
#include "tests/kernel/usb_scenarios.h"
#include "trends/window/trends_window.h"

namespace vmd::bench {
namespace {

// The kernel stack alone, through hidapi: the simulated driver is listed under its name, takes a
// padded request and its reply comes back whole.
void KernelRoundTrip(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("round-trip", {"--scenario", "fixed", "--set", "potentiometer=1650"});
  std::string path;
  hid_device_info* list = hid_enumerate(0, 0);
  for (auto* d = list; d != nullptr; d = d->next) {
    const std::wstring product = d->product_string ? d->product_string : L"";
    const std::wstring serial = d->serial_number ? d->serial_number : L"";
    if (product == L"VMD220" && serial == L"round-trip") path = d->path;
  }
  hid_free_enumeration(list);
  c.ExpectEq(path, sim->HidrawNode(), "hidapi lists the device by product string at its node");
  if (path.empty()) return;
  hid_device* device = hid_open_path(path.c_str());
  if (device == nullptr) return c.Expect(false, "hid_open_path failed");
  const auto request = EncodeCommand(CMD_GET_STATUS, 65);
  c.ExpectEq(hid_write(device, request.data(), request.size()), 65, "bytes written");
  std::vector<std::uint8_t> reply(65, 0);
  const int n = hid_read_timeout(device, reply.data(), reply.size(), 5000);
  c.ExpectEq(n, 65, "bytes of the reply");
  reply.resize(static_cast<std::size_t>(std::max(n, 0)));
  const auto status = reply.size() > 1 ? DecodeStatusReply(std::span(reply).subspan(1))
                                       : std::optional<TDriverStatus>{};
  c.Expect(status.has_value() && status->potentiometer == 1650, "status reply decoded");
  c.ExpectEq(sim->OutputReports(), std::vector<std::string>{sim::HexText(request)},
             "reports the device received");
  hid_close(device);
}

// Found by its product string and identified.
void AttachAndIdentify(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("driver", kFixedDriver);
  auto link = b.NewLink();
  if (!b.WaitText(*link, kConnectedText)) return;
  ExpectIdentified(b, *link);
  c.ExpectEq(link->view.deviceList, std::vector<std::string>{"VMD220"}, "device list");
  std::vector<std::string> texts;
  for (const auto& [ms, text] : link->view.log) texts.push_back(text);
  c.ExpectEq(texts, std::vector<std::string>{"Disconnected", "Connected", kConnectedText},
             "indicator sequence");
  c.Expect(link->exchange.Connected(), "DeviceConnected");
  c.Expect(WaitUntil([&] { return !sim->OutputReports().empty(); }, 2000), "a report arrived");
  const auto reports = sim->OutputReports();
  c.Expect(!reports.empty() && reports.front() == Request(CMD_GET_INFO),
           "first report is the padded info request 010a00...");
  c.ExpectEq(Count(reports, Request(CMD_GET_INFO)), 1u, "info requests");
  b.ExpectOnlyRequests(*sim);
}

// Status polled every 40 ms; each reply lands in the status record.
void StatusPolling(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("driver", kFixedDriver);
  auto link = b.NewLink();
  if (!b.WaitText(*link, kConnectedText)) return;
  c.Expect(link->view.Polling(), "polling on after the info reply");
  Pump(2600);
  c.Expect(link->records.status == FixedStatus(), "status record holds the driver's status");
  std::vector<std::int64_t> times;
  for (const auto& e : sim->Log())
    if (e.event == "out" && e.hex == Request(CMD_GET_STATUS)) times.push_back(e.ms);
  if (times.empty()) return c.Expect(false, "no status request arrived");
  const std::int64_t last = times.back();
  const auto inWindow =
      std::count_if(times.begin(), times.end(), [&](std::int64_t t) { return t > last - 2000; });
  std::printf("    status requests in the last 2 s: %ld (40 ms period: 50)\n",
              static_cast<long>(inWindow));
  c.Expect(inWindow >= 40 && inWindow <= 56,
           "status requests in 2 s: " + std::to_string(inWindow) + ", want 40...56");
  b.ExpectOnlyRequests(*sim);
  // Every write the link made reached the device whole and in order.
  std::vector<std::string> written;
  for (const auto& w : link->controller->writes) written.push_back(w.hex);
  const auto received = sim->OutputReports();
  c.Expect(received.size() >= written.size() - 1 && received.size() <= written.size() &&
               std::equal(received.begin(), received.end(), written.begin()),
           "the device received exactly what the link wrote");
  // Drawn from the records: a moving driver moves the record.
  auto sweep = b.StartSim("sweep", {"--scenario", "sweep"});
  sim->Stop();
  if (!b.WaitText(*link, "Connected to VMD220 ver.: 1.01   SIM")) return;
  c.Expect(WaitUntil([&] { return link->records.status.potentiometer != 1650; }, 3000),
           "status record follows a moving driver");
  const auto first = link->records.status.potentiometer;
  c.Expect(WaitUntil([&] { return link->records.status.potentiometer != first; }, 3000),
           "potentiometer sweeps");
}

// Unplugged while polling: requests stop, "No connection", the records keep their values.
void UnplugWhilePolling(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("driver", kFixedDriver);
  auto link = b.NewLink();
  if (!b.WaitText(*link, kConnectedText)) return;
  Pump(500);
  sim->Stop();
  if (!b.WaitText(*link, "No connection")) return;
  c.Expect(!link->view.Polling(), "polling stopped");
  c.Expect(!link->exchange.Connected(), "DeviceConnected false");
  c.ExpectEq(link->view.deviceList, std::vector<std::string>{}, "device list");
  const std::size_t writes = link->controller->writes.size();
  Pump(600);
  c.ExpectEq(link->controller->writes.size(), writes, "writes after the driver was gone");
  c.Expect(link->records.status == FixedStatus(), "status record keeps its values");
  ExpectIdentified(b, *link);
  b.ExpectOnlyRequests(*sim);
}

// Replugged: identified again, polling resumes on the new device.
void Replug(Bench& b) {
  auto& c = b.checks;
  auto first = b.StartSim("first", kFixedDriver);
  auto link = b.NewLink();
  if (!b.WaitText(*link, kConnectedText)) return;
  first->Stop();
  if (!b.WaitText(*link, "No connection")) return;
  auto second = b.StartSim("second", With(kFixedDriver, {"--info", "AGAIN"}));
  if (!b.WaitText(*link, "Connected to VMD220 ver.: 1.01   AGAIN")) return;
  c.Expect(
      WaitUntil([&] { return Count(second->OutputReports(), Request(CMD_GET_STATUS)) >= 5; }, 3000),
      "status requests go to the replugged driver");
  c.ExpectEq(second->OutputReports().front(), Request(CMD_GET_INFO), "first report after replug");
  b.ExpectOnlyRequests(*first);
  b.ExpectOnlyRequests(*second);
}

// Another HID device plugged and unplugged while the driver is attached: each time the driver is
// attached again and identified again; the other device never gets a report.
void OtherDeviceWhileAttached(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("driver", kFixedDriver);
  auto link = b.NewLink();
  if (!b.WaitText(*link, kConnectedText)) return;
  const auto countInfo = [&] { return Count(sim->OutputReports(), Request(CMD_GET_INFO)); };
  auto other = b.StartSim("other", {"--name", "Other HID", "--vid", "1234", "--pid", "ab"});
  c.Expect(WaitUntil([&] { return countInfo() == 2; }, kConnectMs), "info request after plug");
  if (!b.WaitText(*link, kConnectedText)) return;
  c.ExpectEq(link->view.deviceList.size(), 2u, "two devices listed");
  const auto& list = link->view.deviceList;
  c.Expect(std::find(list.begin(), list.end(), "Other HID") != list.end(), "other device listed");
  Pump(300);
  c.Expect(link->view.Polling(), "polling resumed after the new info reply");
  other->Stop();
  c.Expect(WaitUntil([&] { return countInfo() == 3; }, kConnectMs), "info request after unplug");
  if (!b.WaitText(*link, kConnectedText)) return;
  c.ExpectEq(link->view.deviceList, std::vector<std::string>{"VMD220"}, "device list");
  Pump(300);
  c.Expect(link->view.Polling(), "polling on");
  c.ExpectEq(other->OutputReports().size(), 0u, "reports to the other device");
  // The indicator went through "Disconnected" and "Connected" at each change.
  std::size_t disconnected = 0;
  for (const auto& [ms, text] : link->view.log) disconnected += text == "Disconnected";
  c.Expect(disconnected >= 3, "\"Disconnected\" at each enumeration");
  b.ExpectOnlyRequests(*sim);
}

// Two drivers: both are identified, status requests go to the one listed last (the later one).
void TwoDrivers(Bench& b) {
  auto& c = b.checks;
  auto a = b.StartSim("driver-a", With(kFixedDriver, {"--info", "A"}));
  auto link = b.NewLink();
  if (!b.WaitText(*link, "Connected to VMD220 ver.: 1.01   A")) return;
  auto second = b.StartSim("driver-b", With(kFixedDriver, {"--info", "B"}));
  c.Expect(WaitUntil([&] { return Count(second->OutputReports(), Request(CMD_GET_STATUS)) >= 10; },
                     kConnectMs),
           "status requests reach the driver listed last");
  c.ExpectEq(link->view.deviceList, (std::vector<std::string>{"VMD220", "VMD220"}), "list");
  const auto aReports = a->OutputReports();
  c.ExpectEq(Count(aReports, Request(CMD_GET_INFO)), 2u, "info requests to the first driver");
  c.ExpectEq(Count(second->OutputReports(), Request(CMD_GET_INFO)), 1u,
             "info requests to the second driver");
  // After the second driver's attach the first one gets no status request.
  const auto secondInfo = std::find(aReports.rbegin(), aReports.rend(), Request(CMD_GET_INFO));
  c.Expect(secondInfo == aReports.rbegin(), "no status request to the first driver after");
  const std::string text = link->view.connectionText;
  c.Expect(
      text == "Connected to VMD220 ver.: 1.01   A" || text == "Connected to VMD220 ver.: 1.01   B",
      "connection text from one of the drivers: " + text);
  b.ExpectOnlyRequests(*a);
  b.ExpectOnlyRequests(*second);
}

// A driver that never answers: "Connected", no polling, just the one info request.
void NeverAnswers(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("mute", With(kFixedDriver, {"--no-reply"}));
  auto link = b.NewLink();
  if (!b.WaitText(*link, "Connected")) return;
  Pump(1500);
  c.ExpectEq(link->view.connectionText, "Connected", "indicator");
  c.Expect(!link->view.Polling(), "no polling");
  c.ExpectEq(sim->OutputReports(), std::vector<std::string>{Request(CMD_GET_INFO)}, "reports");
  c.Expect(link->records.status == TDriverStatus{}, "status record stays zeroed");
}

// A status reply of an unknown code changes nothing; polling goes on.
void MalformedReply(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("malformed", With(kFixedDriver, {"--status-reply", "malformed"}));
  auto link = b.NewLink();
  if (!b.WaitText(*link, kConnectedText)) return;
  c.Expect(
      WaitUntil([&] { return Count(sim->OutputReports(), Request(CMD_GET_STATUS)) >= 10; }, 3000),
      "polling goes on");
  c.Expect(link->records.status == TDriverStatus{}, "status record unchanged");
  c.ExpectEq(link->view.connectionText, kConnectedText, "indicator");
  b.ExpectOnlyRequests(*sim);
}

// A report shorter than the descriptor states is dropped by the kernel: nothing arrives.
void ShortReportDropped(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("short", With(kFixedDriver, {"--info-reply", "short"}));
  auto link = b.NewLink();
  if (!b.WaitText(*link, "Connected")) return;
  Pump(1000);
  c.ExpectEq(link->view.connectionText, "Connected", "indicator");
  c.Expect(!link->view.Polling(), "no polling");
  c.Expect(link->records.info == TDriverInfo{}, "info record unchanged");
}

// A device with 8-byte output and 24-byte input reports: requests are 9 bytes; the info reply
// fits, the status reply is cut and changes nothing.
void ShortReply(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("small", With(kFixedDriver, {"--output-size", "8", "--input-size", "24"}));
  auto link = b.NewLink();
  if (!b.WaitText(*link, kConnectedText)) return;
  c.Expect(
      WaitUntil([&] { return Count(sim->OutputReports(), Request(CMD_GET_STATUS, 9)) >= 5; }, 3000),
      "9-byte status requests arrive");
  const auto reports = sim->OutputReports();
  c.Expect(!reports.empty() && reports.front() == Request(CMD_GET_INFO, 9),
           "first report is the 9-byte info request");
  b.ExpectOnlyRequests(*sim, 9);
  c.Expect(link->records.status == TDriverStatus{}, "cut status reply changes nothing");
  ExpectIdentified(b, *link);
}

// The device destroyed while the read thread waits in a read: the link notices the removal, does
// not hang and its read thread does not spin.
void DestroyedWhileReading(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("vanishing", With(kFixedDriver, {"--status-reply", "none"}));
  auto link = b.NewLink();
  if (!b.WaitText(*link, kConnectedText)) return;
  Pump(300);  // the read thread now waits for a reply that never comes
  sim->Stop(9);
  if (!b.WaitText(*link, "No connection")) return;
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  Pump(1000);
  getrusage(RUSAGE_SELF, &after);
  const auto cpuMs = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 +
           (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
  };
  // The wait loop itself sleeps most of the time; a spinning read thread would take the CPU.
  const auto used = cpuMs(after) - cpuMs(before);
  std::printf("    CPU in the second after removal: %ld ms\n", static_cast<long>(used));
  c.Expect(used < 600, "CPU time in the second after removal: " + std::to_string(used) + " ms");
  c.Expect(link->records.info.infoText == "SIM", "records kept");
}

// Runs this program as the user nobody with `--read-only-child WHAT`; true when it passed.
bool RunAsNobody(Bench& b, const std::string& what) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    execl(b.settings.self.c_str(), b.settings.self.c_str(), "--read-only-child", what.c_str(),
          "--sim", b.settings.simPath.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  const bool ended = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 30000);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Nodes only root may open, as without the permission rule, and the window run by the user
// nobody: with the driver and another HID device present it lists both, shows "No connection" and
// names the driver it may not open on standard error; with only the other device it shows
// "Disconnected". Nothing is ever sent.
void RootOnlyNodesAsUser(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("root-only", kFixedDriver);
  auto other =
      b.StartSim("root-only-other", {"--name", "Other HID", "--vid", "1234", "--pid", "ab"});
  const std::string node = sim->HidrawNode();
  const std::string otherNode = other->HidrawNode();
  if (node.empty() || otherNode.empty()) return;
  c.Expect(chmod(node.c_str(), 0600) == 0 && chmod(otherNode.c_str(), 0600) == 0,
           "chmod 0600 " + node + " " + otherNode);
  c.Expect(RunAsNobody(b, "driver:" + node),
           "the link as user nobody with the driver present (see above)");
  sim->Stop();
  c.Expect(WaitUntil([&] { return sim->HidrawNode().empty(); }, 5000), "the driver's node gone");
  c.Expect(RunAsNobody(b, "other"), "the link as user nobody with another HID device only");
  c.ExpectEq(sim->OutputReports().size(), 0u, "reports the driver received");
  c.ExpectEq(other->OutputReports().size(), 0u, "reports the other device received");
}

// The child of RootOnlyNodesAsUser, the window itself: "driver:NODE" or "other".
int ReadOnlyChild(const std::string& what) {
  Checks c;
  c.Expect(getuid() == 65534, "runs as nobody");
  const bool driver = what.starts_with("driver:");
  // What the window says on standard error, for the checks below.
  const std::string said = "/tmp/vmd-link-bench-nobody-stderr.txt";
  std::fflush(stderr);
  c.Expect(std::freopen(said.c_str(), "w", stderr) != nullptr, "standard error to " + said);
  {
    auto controller =
        std::make_unique<RecordingController>(CreateSystemHidController(), Breakage::None);
    RecordingController* const recording = controller.get();
    TForm1 form(std::move(controller));
    form.show();
    c.Expect(WaitUntil([&] { return form.ListBox1->count() > 0; }, kConnectMs),
             "a device change listed the devices");
    Pump(500);
    std::vector<std::string> listed;
    for (int i = 0; i < form.ListBox1->count(); ++i)
      listed.push_back(form.ListBox1->item(i)->text().toStdString());
    std::sort(listed.begin(), listed.end());
    c.ExpectEq(listed,
               driver ? std::vector<std::string>{"Other HID", "VMD220"}
                      : std::vector<std::string>{"Other HID"},
               "device list");
    c.ExpectEq(form.ConnectionStatus->text().toStdString(),
               driver ? "No connection" : "Disconnected", "window indicator");
    c.ExpectEq(recording->writes.size(), 0u, "writes");
  }
  std::fflush(stderr);
  const std::string text = FileText(said);
  const std::string named = "vmd220-pc: the VMD220 at " + (driver ? what.substr(7) : "");
  c.ExpectEq(static_cast<int>(driver ? 1 : 0),
             static_cast<int>(text.find("vmd220-pc: the VMD220 at ") != std::string::npos),
             "the window named a refused driver on standard error: \"" + text + "\"");
  if (driver) {
    c.Expect(
        text.find(named) != std::string::npos && text.find("70-vmd220.rules") != std::string::npos,
        "standard error names " + what.substr(7) + " and the rule: \"" + text + "\"");
  }
  for (const auto& f : c.Failures())
    std::printf("    (as nobody, %s) %s\n", what.c_str(), f.c_str());
  return c.Failures().empty() ? 0 : 1;
}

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

// The window, offscreen, over the real link: identified, the panel drawn from the status replies,
// and kept as it was when the driver goes.
void WindowShowsTheDriver(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("driver", kFixedDriver);
  auto controller =
      std::make_unique<RecordingController>(CreateSystemHidController(), b.settings.breakage);
  TForm1 form(std::move(controller));
  form.show();
  const auto text = [](auto* control) { return control->text().toStdString(); };
  const bool connected = WaitUntil(
      [&] {
        return text(form.ConnectionStatus) == kConnectedText && form.ReadDataTimer.isActive();
      },
      kConnectMs);
  c.Expect(connected, "window indicator: \"" + text(form.ConnectionStatus) + "\"");
  if (!connected) return;
  const auto drawn = [&] { return text(form.LabVal_Potentiometer) == "50.0 % "; };
  c.Expect(WaitUntil(drawn, 3000), "potentiometer drawn: " + text(form.LabVal_Potentiometer));
  const auto check = [&] {
    c.ExpectEq(text(form.Label_HardwareVer), "-1.06", "window shows");
    for (const auto& [name, want] : kFixedPanelTexts) {
      c.ExpectEq(ControlText(form, name), want, std::string("window shows ") + name);
    }
    c.ExpectEq(form.Pb_PowerSupply->value(), 50, "supply bar");
  };
  check();
  sim->Stop();
  c.Expect(WaitUntil([&] { return text(form.ConnectionStatus) == "No connection"; }, kConnectMs),
           "window indicator after unplug: \"" + text(form.ConnectionStatus) + "\"");
  Pump(300);
  c.Expect(!form.ReadDataTimer.isActive(), "polling stopped");
  check();  // the panel keeps its last values
  b.ExpectOnlyRequests(*sim);
}

// vmd220ctl on the real stack against a simulated driver with fixed values: list, info, status
// and watch show what the driver sent with the panel's texts, the driver receives nothing but
// padded info and status requests, and a missing driver, a node the user may not open and a
// driver that never answers give their exit codes.
void CommandLineCompanion(Bench& b) {
  auto& c = b.checks;
  const std::string& ctl = b.settings.ctlPath;
  if (ctl.empty() || access(ctl.c_str(), X_OK) != 0)
    return c.Expect(false, "no vmd220ctl to run: pass --ctl PATH (given: \"" + ctl + "\")");
  auto sim = b.StartSim("ctl", With(kFixedDriver, {"--vid", "1209", "--pid", "a220"}));
  const std::string node = sim->HidrawNode();
  if (node.empty()) return;

  // list: the driver by its name, its IDs and node, the driver with index 0, read-write; sends
  // nothing.
  const CtlRun list = RunCtl(b.settings, {"list"});
  if (ExpectExit(c, list, 0)) {
    c.ExpectEq(ListRow(c, list, node),
               (std::vector<std::string>{"0", "yes", "yes", "1209", "A220", node, "ctl", "VMD220"}),
               "vmd220ctl list: the driver's row");
  }
  c.ExpectEq(sim->OutputReports().size(), 0u, "reports after vmd220ctl list");

  // info: the monitor's connection text, the versions, the info text and the limits given.
  const CtlRun info = RunCtl(b.settings, {"info"});
  if (ExpectExit(c, info, 0)) {
    std::vector<std::string> shown;
    for (const auto& line : Lines(info.out)) {
      const auto gap = line.find("  ");
      const auto value = line.find_first_not_of(' ', gap);
      shown.push_back(gap == std::string::npos || value == std::string::npos
                          ? line
                          : line.substr(0, gap) + ": " + line.substr(value));
    }
    c.ExpectEq(shown,
               (std::vector<std::string>{
                   "Path: " + node, "Connection: " + kConnectedText, "Device version: 1.01",
                   "Hardware version: -1.06", "Info text: SIM", "Supply max: 48000 mV",
                   "Temperature max: 100 C", "PWM max: 1000", "Current max: 5000 mA"}),
               "vmd220ctl info");
  }

  // status as JSON: one object with the raw record and the panel's texts.
  const CtlRun status = RunCtl(b.settings, {"status", "--format", "json"});
  std::optional<Fields> statusFields;
  if (ExpectExit(c, status, 0)) {
    const auto lines = Lines(status.out);
    c.ExpectEq(lines.size(), 1u, "vmd220ctl status --format json: lines");
    if (!lines.empty()) statusFields = JsonFields(lines.front());
    c.Expect(statusFields.has_value(), "vmd220ctl status --format json: not a JSON object: " +
                                           (lines.empty() ? std::string() : lines.front()));
    if (statusFields) ExpectFixedStatusFields(c, *statusFields, "status JSON");
  }

  // watch as CSV: a header and three rows 40 ms apart, with time stamps, columns as in JSON.
  const std::int64_t watchStart = sim->NowMs();
  const CtlRun watch =
      RunCtl(b.settings, {"watch", "--count", "3", "--interval", "40", "--format", "csv"});
  if (ExpectExit(c, watch, 0)) {
    const auto lines = Lines(watch.out);
    c.ExpectEq(lines.size(), 4u, "vmd220ctl watch --count 3 --format csv: lines");
    const auto header = lines.empty() ? std::vector<std::string>{} : CsvFields(lines.front());
    c.Expect(header.size() > 2 && header[0] == "kind" && header[1] == "time",
             "the CSV header starts with kind and time");
    if (statusFields) {
      for (const auto& [key, value] : *statusFields)
        c.Expect(std::find(header.begin(), header.end(), key) != header.end(),
                 "the JSON status key " + key + " is a CSV column");
    }
    std::string lastTime;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const auto values = CsvFields(lines[i]);
      const std::string where = "CSV row " + std::to_string(i);
      c.ExpectEq(values.size(), header.size(), where + ": fields");
      if (values.size() != header.size()) continue;
      Fields row;
      for (std::size_t k = 0; k < header.size(); ++k) row[header[k]] = values[k];
      const QDateTime time =
          QDateTime::fromString(QString::fromStdString(row["time"]), Qt::ISODateWithMs);
      c.Expect(time.isValid() && row["time"].ends_with('Z') && row["time"] > lastTime,
               where + ": time \"" + row["time"] + "\" is no later UTC time stamp");
      lastTime = row["time"];
      ExpectFixedStatusFields(c, row, where);
      c.ExpectEq(row["infoText"] + " " + row["path"], "SIM " + node, where + ": the driver's info");
    }
  }
  // The watch's status requests as the driver received them, one per interval.
  std::vector<std::int64_t> times;
  for (const auto& e : sim->Log())
    if (e.event == "out" && e.ms >= watchStart && e.hex == Request(CMD_GET_STATUS))
      times.push_back(e.ms);
  std::string gaps;
  bool paced = times.size() == 3;
  for (std::size_t i = 1; i < times.size(); ++i) {
    const std::int64_t gap = times[i] - times[i - 1];
    gaps += (gaps.empty() ? "" : " and ") + std::to_string(gap);
    paced = paced && gap >= 30 && gap <= 400;  // 40 ms, give or take the emulated clock
  }
  std::printf("    vmd220ctl watch --interval 40: status requests %s ms apart\n",
              gaps.empty() ? "never twice" : gaps.c_str());
  c.Expect(paced, "the watch's 3 status requests 40 ms apart: " + std::to_string(times.size()) +
                      " requests, gaps " + gaps + " ms");

  // The driver received exactly the requests of info, status and watch, each padded to 65 bytes.
  const std::string infoRequest = Request(CMD_GET_INFO), statusRequest = Request(CMD_GET_STATUS);
  c.ExpectEq(sim->OutputReports(),
             (std::vector<std::string>{infoRequest, infoRequest, statusRequest, infoRequest,
                                       statusRequest, statusRequest, statusRequest}),
             "reports the driver received from info, status and watch");
  b.ExpectOnlyRequests(*sim);

  // No driver: the driver unplugged, status ends with exit code 3.
  sim->Stop();
  c.Expect(WaitUntil([&] { return sim->HidrawNode().empty(); }, 5000), "the driver's node gone");
  const CtlRun gone = RunCtl(b.settings, {"status"});
  if (ExpectExit(c, gone, 3)) {
    c.Expect(gone.err.find("no VMD220 found") != std::string::npos,
             gone.command + " says no VMD220 was found: " + gone.err);
    c.ExpectEq(gone.out, "", gone.command + ": output");
  }

  // No permission: as the user nobody, with the driver's node readable only, list shows it is
  // not read-write and status ends with exit code 4 and the hint to the udev rule.
  auto readOnly = b.StartSim("ctl-read-only", kFixedDriver);
  const std::string readOnlyNode = readOnly->HidrawNode();
  if (!readOnlyNode.empty()) {
    c.Expect(chmod(readOnlyNode.c_str(), 0600) == 0, "chmod 0600 " + readOnlyNode);
    const CtlRun listAsUser = RunCtl(b.settings, {"list"}, true);
    if (ExpectExit(c, listAsUser, 0)) {
      const auto row = ListRow(c, listAsUser, readOnlyNode);
      c.Expect(row.size() == 8 && row[1] == "yes" && row[2] == "no" && row[7] == "VMD220",
               "vmd220ctl list as nobody: the driver, not read-write");
    }
    const CtlRun statusAsUser = RunCtl(b.settings, {"status"}, true);
    if (ExpectExit(c, statusAsUser, 4)) {
      c.Expect(statusAsUser.err.find("no permission") != std::string::npos &&
                   statusAsUser.err.find("70-vmd220.rules") != std::string::npos,
               "vmd220ctl status as nobody names the missing permission and the udev rule: " +
                   statusAsUser.err);
      c.ExpectEq(statusAsUser.out, "", statusAsUser.command + " as nobody: output");
    }
    c.ExpectEq(readOnly->OutputReports().size(), 0u, "reports to the node nobody may not open");
  }
  readOnly->Stop();

  // No reply: a driver that never answers, info ends with exit code 6 after its time-out.
  auto mute = b.StartSim("ctl-mute", With(kFixedDriver, {"--no-reply"}));
  if (!mute->HidrawNode().empty()) {
    const CtlRun silent = RunCtl(b.settings, {"info", "--timeout", "500"});
    if (ExpectExit(c, silent, 6)) {
      c.Expect(silent.err.find("no info reply") != std::string::npos,
               silent.command + " says no info reply came: " + silent.err);
    }
    c.ExpectEq(mute->OutputReports(), std::vector<std::string>{infoRequest},
               "reports to the driver that never answers");
  }
}

// vmd220ctl watch --reconnect --output across two unplug/replug cycles of the driver, chosen by
// its serial number: every status row is there, each gap is marked as lost and back, each row
// after a gap carries the driver's identification, and the watch ends with exit code 0 at --count.
void WatchReconnectAcrossReplugs(Bench& b) {
  auto& c = b.checks;
  if (b.settings.ctlPath.empty()) return c.Expect(false, "no vmd220ctl to run: pass --ctl PATH");
  auto sim = b.StartSim("logged", kFixedDriver);  // its serial number is its tag
  if (sim->HidrawNode().empty()) return;
  const std::string file = b.settings.workDir + "/watch-reconnect.csv";
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  // Unplugged 500 ms into the watch, plugged in again 300 ms later; once the watch has marked
  // the driver back, the same again (a USB device takes longer to come back than a uhid one).
  int step = 0;
  std::int64_t stepAt = 500;
  const auto replug = [&](std::int64_t ms) {
    if (step == 2 && stepAt < 0 && FileText(file).find(",\"back\",") != std::string::npos)
      stepAt = ms + 300;
    if (step < 4 && stepAt >= 0 && ms >= stepAt) {
      c.Expect(sim->Signal(step++ % 2 == 0 ? SIGUSR1 : SIGUSR2), "signal");
      stepAt = step == 2 ? -1 : ms + 300;
    }
  };
  const CtlRun watch =
      RunCtl(b.settings,
             {"watch", "--reconnect", "--serial", "logged", "--output", file, "--count", "60",
              "--interval", "40", "--timeout", "500", "--format", "csv"},
             false, replug);
  c.ExpectEq(step, 4, "unplugs and replugs made during the watch");
  if (ExpectExit(c, watch, 0)) c.ExpectEq(watch.out, "", watch.command + ": standard output");
  const auto lines = Lines(FileText(file));
  if (lines.empty()) return c.Expect(false, "nothing in " + file);
  const auto header = CsvFields(lines.front());
  std::size_t statuses = 0;
  std::vector<std::string> gaps;
  std::string lastTime;
  bool afterGap = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto values = CsvFields(lines[i]);
    if (values.size() != header.size()) {
      c.Expect(false, "row " + std::to_string(i) + " has " + std::to_string(values.size()) +
                          " fields, the header " + std::to_string(header.size()));
      continue;
    }
    Fields row;
    for (std::size_t k = 0; k < header.size(); ++k) row[header[k]] = values[k];
    c.Expect(row["time"].ends_with('Z') && row["time"] >= lastTime,
             "row " + std::to_string(i) + ": time \"" + row["time"] + "\" comes in order");
    lastTime = row["time"];
    if (row["kind"] == "link") {
      gaps.push_back(row["linkEvent"]);
      afterGap = row["linkEvent"] == "back";
    } else if (row["kind"] == "status") {
      ++statuses;
      if (afterGap) c.ExpectEq(row["infoText"], "SIM", "the first row after a gap: info text");
      afterGap = false;
    }
  }
  std::printf("    %zu status rows, gaps %s\n", statuses, Checks::Join(gaps).c_str());
  c.ExpectEq(statuses, 60u, "status rows in " + file);
  c.ExpectEq(gaps, (std::vector<std::string>{"lost", "back", "lost", "back"}), "gaps marked");
}

// --- vmd220-trends on the real stack -----------------------------------------------------------

// The trends window follows the driver as the monitor does: it identifies it, keeps every status
// report at full rate with the driver's values, records them, and marks the gap when the driver
// is unplugged and plugged in again; the recording reads back row by row in vmd220ctl's schema.
void TrendsFollowTheDriver(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("trends", kFixedDriver);
  if (sim->HidrawNode().empty()) return;
  trends::TrendsWindow window(CreateSystemHidController());
  window.show();
  auto* link = window.findChild<QLabel*>(QStringLiteral("linkLabel"));
  const auto linkText = [&] { return link->text().toStdString(); };
  trends::TrendSession& session = window.Session();
  const bool connected = WaitUntil([&] { return linkText() == kConnectedText; }, kConnectMs);
  c.Expect(connected, "trends link: \"" + linkText() + "\"");
  if (!connected) return;
  // Recording from the first report on: the identification before it is carried into the rows.
  c.Expect(WaitUntil([&] { return session.StatusReports() >= 1; }, 3000), "a status report");
  const std::string file = b.settings.workDir + "/trends-recording.csv";
  c.Expect(!window.StartRecording(QString::fromStdString(file)), "recording started");
  const std::uint64_t first = session.StatusReports();
  c.Expect(WaitUntil([&] { return session.StatusReports() >= first + 10; }, 3000),
           "ten status reports");
  const trends::Sample latest = session.Values().At(session.Values().Size() - 1);
  const trends::TraceValues fixed = trends::ValuesOf(FixedStatus(), kFixedLimits);
  for (std::size_t t = 0; t < trends::kTraceCount; ++t)
    c.ExpectEq(latest.values[t], fixed[t],
               std::string("trends value ") + std::string(trends::Traces()[t].name));

  c.Expect(sim->Signal(SIGUSR1), "unplug");
  c.Expect(WaitUntil([&] { return linkText() == "No connection"; }, kConnectMs),
           "trends link after unplug: \"" + linkText() + "\"");
  const std::uint64_t away = session.StatusReports();
  c.Expect(sim->Signal(SIGUSR2), "plug in");
  c.Expect(WaitUntil([&] { return linkText() == kConnectedText; }, kConnectMs),
           "trends link after plugging in: \"" + linkText() + "\"");
  c.Expect(WaitUntil([&] { return session.StatusReports() >= away + 10; }, 3000),
           "status reports after plugging in");
  window.StopRecording();
  const std::uint64_t recorded = session.StatusReports() - first;

  std::vector<std::string> events;
  for (const trends::Event& event : session.Events().Events())
    if (event.kind == trends::EventKind::Link || event.kind == trends::EventKind::Identification)
      events.push_back(event.text);
  c.ExpectEq(events,
             (std::vector<std::string>{"Link: Connected", kConnectedText + ", hardware -1.06",
                                       "Link: No connection", "Link: Connected",
                                       kConnectedText + ", hardware -1.06"}),
             "link events");

  const auto lines = Lines(FileText(file));
  if (lines.empty()) return c.Expect(false, "nothing in " + file);
  const auto header = CsvFields(lines.front());
  std::vector<std::string> kinds;
  std::uint64_t statuses = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto values = CsvFields(lines[i]);
    if (values.size() != header.size()) {
      c.Expect(false, "recording row " + std::to_string(i) + " has " +
                          std::to_string(values.size()) + " fields");
      continue;
    }
    Fields row;
    for (std::size_t k = 0; k < header.size(); ++k) row[header[k]] = values[k];
    if (row["kind"] == "status") {
      ++statuses;
      c.ExpectEq(row["supplyVoltage_mV"], "24123", "recording row " + std::to_string(i));
      c.ExpectEq(row["infoText"], "SIM", "recording row " + std::to_string(i) + ": info text");
    }
    const std::string kind = row["kind"] == "link" ? "link " + row["linkEvent"] : row["kind"];
    if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
  }
  std::printf("    %llu status rows, %s\n", static_cast<unsigned long long>(statuses),
              Checks::Join(kinds).c_str());
  c.ExpectEq(statuses, recorded, "status rows recorded: one for each report");
  c.ExpectEq(kinds,
             (std::vector<std::string>{"status", "link lost", "link back", "info", "status"}),
             "recording rows");
  b.ExpectOnlyRequests(*sim);
}

// --- the link under stress and faults -------------------------------------------------------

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
