// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220ctl run on the real stack as a user runs it: what it prints against a driver with fixed
// values, its exit codes, and a watch that reconnects across replugs.
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/kernel/scenarios.h"

namespace vmd::bench {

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

}  // namespace vmd::bench
