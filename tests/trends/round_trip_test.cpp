// SPDX-License-Identifier: GPL-3.0-or-later
// A run of the simulated driver with a short circuit of one report and an unplug in the middle,
// recorded by Trends' Record… and by `vmd220ctl watch --format csv --reconnect`, and opened again:
// the recording gives back the same reports, times, gaps, events and error counts as the session
// that watched the run live.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <QTemporaryDir>

#include "cli/vmd220ctl.h"
#include "link/hid/fake/fake_hid.h"
#include "records/report_records.h"
#include "sim/simulated_driver.h"
#include "tests/support/event_loop.h"
#include "tests/support/read_csv.h"
#include "trends/recording_file.h"
#include "trends/trend_session.h"

namespace vmd::trends {
namespace {

using testing::SpinUntil;

std::unique_ptr<RecordingFile> Opened(const std::string& path) {
  auto file = std::make_unique<RecordingFile>(path);
  EXPECT_TRUE(SpinUntil([&] { return !file->Loading(); }, 20000));
  EXPECT_TRUE(file->Opened()) << file->Failure();
  EXPECT_EQ(file->Reader().SkippedRows(), 0U) << file->Notes();
  return file;
}

// The events a driver's reports make (not the link's, whose words differ between a session and a
// recording), with their times since the first report.
std::vector<std::string> ReportEvents(const ReportStore& store) {
  std::vector<std::string> events;
  const std::int64_t first = store.Reports().TimeAt(0);
  for (const Event& event : store.Events().Events()) {
    if (event.kind == EventKind::Link || event.kind == EventKind::Identification) continue;
    events.push_back(std::to_string(event.timeMs - first) + " " +
                     std::string(EventKindName(event.kind)) + " " + event.text);
  }
  return events;
}

std::map<std::uint8_t, std::uint64_t> ErrorCounts(const EventLog& log) {
  std::map<std::uint8_t, std::uint64_t> counts;
  for (const std::uint8_t code : log.OccurredErrors()) counts[code] = log.Stats(code).count;
  return counts;
}

TEST(RoundTripTest, RecordedByTrendsItReadsBackAsTheLiveSessionSawIt) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("recorded.csv")).toStdString();
  auto system = std::make_shared<fake::FakeHidSystem>();
  std::unique_ptr<sim::SimulatedDriver> driver;  // outlives the session, which asks it
  TrendSession session(fake::CreateFakeHidController(system));
  ASSERT_EQ(session.StartRecording(path), std::nullopt);
  driver = std::make_unique<sim::SimulatedDriver>(system, sim::DemoDriverOptions(true), 0);
  ASSERT_TRUE(SpinUntil([&] { return session.StatusReports() >= 30; }));
  driver->InjectFault(1, 1);  // a short circuit of one report
  ASSERT_TRUE(SpinUntil([&] { return session.StatusReports() >= 60; }));
  system->Unplug(system->Present().front());
  ASSERT_TRUE(SpinUntil([&] { return session.Link().State() != LinkState::Connected; }));
  driver = std::make_unique<sim::SimulatedDriver>(system, sim::DemoDriverOptions(true), 0);
  system->Announce();  // plugged in again
  ASSERT_TRUE(SpinUntil([&] { return session.StatusReports() >= 100; }));
  session.StopRecording();

  const auto file = Opened(path);
  const ReportStore& live = session.Store();
  const ReportStore& read = file->Store();
  ASSERT_EQ(read.Reports().Size(), live.Reports().Size());
  int gaps = 0;
  for (std::size_t i = 0; i < live.Reports().Size(); ++i) {
    const Sample was = live.Reports().At(i);
    const Sample is = read.Reports().At(i);
    ASSERT_EQ(is.status, was.status) << "report " << i;
    ASSERT_EQ(is.limits, was.limits) << "report " << i;
    ASSERT_EQ(is.timeMs - read.Reports().TimeAt(0), was.timeMs - live.Reports().TimeAt(0))
        << "report " << i;
    if (i == 0) continue;  // the first report has no report before it to be apart from
    ASSERT_EQ(is.gapBefore, was.gapBefore) << "report " << i;
    gaps += was.gapBefore ? 1 : 0;
  }
  EXPECT_EQ(gaps, 1) << "the unplug";
  EXPECT_EQ(ReportEvents(read), ReportEvents(live));
  EXPECT_EQ(ErrorCounts(read.Events()), ErrorCounts(live.Events()));
  EXPECT_GE(read.Events().Stats(1).count, 1U) << "the short circuit";
  ASSERT_NE(read.LatestIdentity(), nullptr);
  EXPECT_EQ(read.LatestIdentity()->texts.connectionText, "Connected to VMD220 ver.: 1.01   SIM");
}

// vmd220ctl watch, run in this process on the same kind of run; what the session of Trends makes
// of the recording is compared with the rows watch wrote, read here on their own.
TEST(RoundTripTest, WatchedByVmd220ctlItReadsBackAsWatchSawIt) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("watched.csv")).toStdString();
  auto system = std::make_shared<fake::FakeHidSystem>();
  // Faulted, unplugged and made anew only by the thread below while watch runs.
  auto driver = std::make_unique<sim::SimulatedDriver>(system, sim::DemoDriverOptions(true), 0);
  std::atomic<bool> done = false;
  std::thread events([&] {
    const auto waitRead = [&](std::uint64_t reports) {
      while (!done && driver->Read() < reports)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    waitRead(40);
    driver->InjectFault(1, 1);  // a short circuit of one report
    waitRead(80);
    system->Unplug(system->Present().front());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    driver = std::make_unique<sim::SimulatedDriver>(system, sim::DemoDriverOptions(true), 0);
    system->Announce();  // plugged in again
  });

  cli::Environment env;
  env.openHid = [system] { return fake::CreateFakeHidController(system); };
  std::int64_t ticks = 0;
  std::int64_t start = 0;
  records::ParseUtcTime("2026-12-12T13:00:00.000Z", start);
  env.clock = [&] { return IsoTime(start + 40 * ticks++); };
  env.interrupted = [] { return false; };
  std::ostringstream out;
  std::ostringstream err;
  const std::vector<std::string> args{"watch",      "--reconnect", "--count",  "150",
                                      "--interval", "5",           "--format", "csv"};
  const int code = cli::Run(args, env, out, err);
  done = true;
  events.join();
  ASSERT_EQ(code, 0) << err.str();
  std::ofstream(path, std::ios::binary) << out.str();

  const auto rows = testing::ReadCsv(out.str());
  const auto& columns = records::SchemaColumns(records::Schema::Reports);
  const auto at = [&](const char* name) {
    return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) -
                                    columns.begin());
  };
  const auto file = Opened(path);
  const ReportStore& read = file->Store();
  ASSERT_EQ(read.Reports().Size(), 150U);
  std::size_t report = 0;
  bool gap = false;
  std::uint8_t previous = 0;
  std::map<std::uint8_t, std::uint64_t> began;
  int links = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (rows[r][at("kind")] == "link") {
      ++links;
      gap = gap || rows[r][at("linkEvent")] == "lost";
      continue;
    }
    if (rows[r][at("kind")] != "status") continue;
    const Sample sample = read.Reports().At(report);
    const auto number = [&](const char* name) { return std::stoll(rows[r][at(name)]); };
    EXPECT_EQ(sample.status.supplyVoltage, number("supplyVoltage_mV")) << "row " << r;
    EXPECT_EQ(sample.status.currentAct, number("currentAct_mA")) << "row " << r;
    EXPECT_EQ(sample.status.pwmAct, number("pwmAct")) << "row " << r;
    EXPECT_EQ(sample.status.temperature, number("temperature_C")) << "row " << r;
    EXPECT_EQ(sample.status.driverState, number("driverState")) << "row " << r;
    EXPECT_EQ(sample.status.errorCode, number("errorCode")) << "row " << r;
    std::int64_t unixMs = 0;
    ASSERT_TRUE(records::ParseUtcTime(rows[r][at("time")], unixMs));
    EXPECT_EQ(read.StartUnixMs() + sample.timeMs, unixMs) << "row " << r;
    EXPECT_EQ(sample.gapBefore, gap) << "row " << r;
    // An error begins where a report has it and the one before did not, or after a gap.
    const auto error = static_cast<std::uint8_t>(number("errorCode"));
    if (error != 0 && (error != previous || gap)) ++began[error];
    previous = error;
    gap = false;
    ++report;
  }
  EXPECT_EQ(report, 150U);
  EXPECT_EQ(links, 2) << "lost and back";
  EXPECT_EQ(read.LinkRows().size(), 2U);
  EXPECT_EQ(ErrorCounts(read.Events()), began);
  EXPECT_GE(began[1], 1U) << "the short circuit";
}

}  // namespace
}  // namespace vmd::trends
