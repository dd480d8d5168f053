// SPDX-License-Identifier: GPL-3.0-or-later
// The link on the kernel's HID stack against simulated drivers: the kernel's own round trip, the
// driver found and identified, polled, unplugged and plugged in again beside other devices, and
// replies that never come, are malformed or cut.
#include <hidapi.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "protocol/driver_protocol.h"
#include "sim/sim_device.h"
#include "tests/kernel/scenarios.h"

namespace vmd::bench {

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

}  // namespace vmd::bench
