// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220-trends on the real stack.
#include <QLabel>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "link/hid/system_hid.h"
#include "tests/kernel/scenarios.h"
#include "trends/window/trends_window.h"

namespace vmd::bench {

// The trends window follows the driver as the monitor does: it identifies it, keeps every status
// report at full rate with the driver's values, records them, and marks the gap when the driver
// is unplugged and plugged in again; the recording reads back row by row in vmd220ctl's schema.
void TrendsFollowTheDriver(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("trends", kFixedDriver);
  // An empty node means the simulated driver has no device to follow, so the scenario stops before
  // any window is built.
  if (sim->HidrawNode().empty()) return;
  trends::TrendsWindow window(CreateSystemHidController());
  window.show();
  auto* link = window.findChild<QLabel*>(QStringLiteral("linkLabel"));
  const auto linkText = [&] { return link->text().toStdString(); };
  trends::TrendSession& session = window.Session();
  // The link label is the only sign of the connection read here; the scenario goes no further
  // until it shows the connected text within kConnectMs.
  const bool connected = WaitUntil([&] { return linkText() == kConnectedText; }, kConnectMs);
  c.Expect(connected, "trends link: \"" + linkText() + "\"");
  if (!connected) return;
  // Recording from the first report on: the identification before it is carried into the rows.
  c.Expect(WaitUntil([&] { return session.StatusReports() >= 1; }, 3000), "a status report");
  const std::string file = b.settings.workDir + "/trends-recording.csv";
  // StartRecording yields a falsy value when it succeeds, hence the negation.
  c.Expect(!window.StartRecording(QString::fromStdString(file)), "recording started");
  // The report count when recording begins; the count after StopRecording minus this gives how
  // many status rows the file must hold.
  const std::uint64_t first = session.StatusReports();
  c.Expect(WaitUntil([&] { return session.StatusReports() >= first + 10; }, 3000),
           "ten status reports");
  // The newest sample is compared trace by trace with what ValuesOf derives from the simulator's
  // fixed status and limits.
  const trends::Sample latest = session.Values().At(session.Values().Size() - 1);
  const trends::TraceValues fixed = trends::ValuesOf(FixedStatus(), kFixedLimits);
  for (std::size_t t = 0; t < trends::kTraceCount; ++t)
    c.ExpectEq(latest.values[t], fixed[t],
               std::string("trends value ") + std::string(trends::Traces()[t].name));

  // SIGUSR1 makes the simulator unplug and SIGUSR2 plug it in again, as the two expectations'
  // texts show.
  c.Expect(sim->Signal(SIGUSR1), "unplug");
  c.Expect(WaitUntil([&] { return linkText() == "No connection"; }, kConnectMs),
           "trends link after unplug: \"" + linkText() + "\"");
  // A fresh baseline, so that ten reports are counted from after the replug.
  const std::uint64_t away = session.StatusReports();
  c.Expect(sim->Signal(SIGUSR2), "plug in");
  c.Expect(WaitUntil([&] { return linkText() == kConnectedText; }, kConnectMs),
           "trends link after plugging in: \"" + linkText() + "\"");
  c.Expect(WaitUntil([&] { return session.StatusReports() >= away + 10; }, 3000),
           "status reports after plugging in");
  window.StopRecording();
  // For example, a first of 3 and a count of 27 at stop means 24 reports, and so 24 status rows.
  const std::uint64_t recorded = session.StatusReports() - first;

  std::vector<std::string> events;
  // Only link and identification events are kept: the identification appears once at connection
  // and again after the replug.
  for (const trends::Event& event : session.Events().Events())
    if (event.kind == trends::EventKind::Link || event.kind == trends::EventKind::Identification)
      events.push_back(event.text);
  c.ExpectEq(events,
             (std::vector<std::string>{"Link: Connected", kConnectedText + ", hardware -1.06",
                                       "Link: No connection", "Link: Connected",
                                       kConnectedText + ", hardware -1.06"}),
             "link events");

  const auto lines = Lines(FileText(file));
  // An empty file is a failure and ends the scenario; nothing is left to compare.
  if (lines.empty()) return c.Expect(false, "nothing in " + file);
  const auto header = CsvFields(lines.front());
  std::vector<std::string> kinds;
  std::uint64_t statuses = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto values = CsvFields(lines[i]);
    // A row whose field count differs from the header's cannot be mapped by name, so it is
    // reported and skipped.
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
    // Link rows are told apart by their event, and a repeated kind is kept once: status, status,
    // link lost gives status, link lost.
    const std::string kind = row["kind"] == "link" ? "link " + row["linkEvent"] : row["kind"];
    if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
  }
  std::printf("    %llu status rows, %s\n", static_cast<unsigned long long>(statuses),
              Checks::Join(kinds).c_str());
  c.ExpectEq(statuses, recorded, "status rows recorded: one for each report");
  // The info row after link back is the re-identification written into the recording.
  c.ExpectEq(kinds,
             (std::vector<std::string>{"status", "link lost", "link back", "info", "status"}),
             "recording rows");
  b.ExpectOnlyRequests(*sim);
}

}  // namespace vmd::bench
