// SPDX-License-Identifier: GPL-3.0-or-later
// The trends session on the in-memory HID devices: it links to the driver as the monitor does,
// keeps every report, counts a fault of one report, and follows unplugging and plugging in.
#include "trends/trend_session.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "sim/sim_device.h"
#include "sim/simulated_driver.h"
#include "tests/support/event_loop.h"
#include "tests/support/read_csv.h"
#include "tests/trends/scripted_driver.h"

namespace vmd::trends {
namespace {

using testing::SpinUntil;

bool HasEvent(const EventLog& log, const std::string& text) {
  for (const Event& event : log.Events())
    if (event.text == text) return true;
  return false;
}

// The kinds of the rows of a recording, in order, a run of status rows as one ("link lost" and
// "link back" for link rows).
std::vector<std::string> RecordedKinds(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const auto rows = testing::ReadCsv(text.str());
  std::vector<std::string> kinds;
  for (std::size_t r = 1; r < rows.size(); ++r)
    if (kinds.empty() || kinds.back() != rows[r][0] || rows[r][0] != "status")
      kinds.push_back(rows[r][0] == "link" ? "link " + rows[r][2] : rows[r][0]);
  return kinds;
}

class TrendSessionTest : public ::testing::Test {
 protected:
  std::shared_ptr<fake::FakeHidSystem> system = std::make_shared<fake::FakeHidSystem>();
  testing::ScriptedDriver driver;
  std::unique_ptr<TrendSession> session;

  void Start() { session = std::make_unique<TrendSession>(fake::CreateFakeHidController(system)); }
  bool ReportsReach(std::uint64_t count) {
    return SpinUntil([&] { return session->StatusReports() >= count; });
  }
};

TEST_F(TrendSessionTest, AsksAsTheMonitorDoesAndKeepsEveryReport) {
  auto device = driver.PlugInto(*system, false);
  Start();
  ASSERT_TRUE(ReportsReach(12));
  EXPECT_TRUE(session->Link().Identified());
  EXPECT_EQ(session->Link().ConnectionText(), "Connected to VMD220 ver.: 1.01   A");
  // The identification first, then status requests, each a padded output report.
  const auto writes = device->Writes();
  ASSERT_GE(writes.size(), 13U);
  EXPECT_EQ(writes[0], testing::CommandReport(CMD_GET_INFO));
  for (std::size_t i = 1; i < writes.size(); ++i)
    EXPECT_EQ(writes[i], testing::CommandReport(CMD_GET_STATUS)) << "write " << i;
  // Every reply is in the history, in order, none twice.
  const History& history = session->Values();
  ASSERT_EQ(history.Size(), session->StatusReports());
  for (std::size_t i = 0; i < history.Size(); ++i)
    EXPECT_FLOAT_EQ(history.At(i).values[kSupplyVoltageTrace],
                    static_cast<float>(testing::ScriptedDriver::kFirstSupply_mV + i) / 1000.0f);
  EXPECT_TRUE(HasEvent(session->Events(), "Link: Connected"));
  EXPECT_TRUE(HasEvent(session->Events(), "Driver state Run"));
}

TEST_F(TrendSessionTest, AFaultOfOneReportIsCountedAndInTheHistory) {
  driver.PlugInto(*system, false);
  Start();
  ASSERT_TRUE(ReportsReach(3));
  driver.FaultBurst(1);
  ASSERT_TRUE(SpinUntil([&] { return HasEvent(session->Events(), "Error ended: Short circuit"); }));
  EXPECT_EQ(session->Events().Stats(1).count, 1U);
  EXPECT_TRUE(session->Events().Stats(1).marked);
  const History& history = session->Values();
  int faulty = 0;
  for (std::size_t i = 0; i < history.Size(); ++i) {
    const Sample s = history.At(i);
    if (s.errorCode == 0) continue;
    ++faulty;
    EXPECT_FLOAT_EQ(s.values[kCurrentActTrace], 4.9f);
  }
  EXPECT_EQ(faulty, 1);
}

TEST_F(TrendSessionTest, UnpluggingAndPluggingInAreEventsAndRecordedGaps) {
  system->Plug(testing::OtherTraits(u"USB Keyboard"), false);
  auto device = driver.PlugInto(*system, false);
  Start();
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("gap.csv")).toStdString();
  ASSERT_TRUE(ReportsReach(2));
  ASSERT_FALSE(session->StartRecording(path));
  ASSERT_TRUE(ReportsReach(5));

  system->Unplug(device);
  ASSERT_TRUE(SpinUntil([&] { return session->Link().State() == LinkState::Disconnected; }));
  ASSERT_TRUE(SpinUntil([&] { return HasEvent(session->Events(), "Link: Disconnected"); }));
  const std::uint64_t reportsWhileAway = session->StatusReports();
  driver.PlugInto(*system);
  ASSERT_TRUE(ReportsReach(reportsWhileAway + 3));
  session->StopRecording();

  // The history does not join the reports across the gap.
  const Decimated d = session->Values().Decimate(AlignedWindow(session->NowMs(), 60'000, 60'000));
  EXPECT_EQ(std::count(d.gapBefore.begin(), d.gapBefore.end(), true), 2)
      << "after the first identification and after the second";

  EXPECT_EQ(RecordedKinds(path),
            (std::vector<std::string>{"status", "link lost", "link back", "info", "status"}));
}

// A driver that stops answering while it stays plugged in (its writes hang, as a USB device's do
// when it takes no output report): after a second without a reply the session says so in the
// events and the recording, and again when the driver answers once more.
TEST_F(TrendSessionTest, ADriverThatStopsAnsweringIsToldAndRecorded) {
  auto device = driver.PlugInto(*system, false);
  Start();
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("silent.csv")).toStdString();
  ASSERT_TRUE(ReportsReach(2));
  ASSERT_FALSE(session->StartRecording(path));
  ASSERT_TRUE(ReportsReach(4));
  EXPECT_TRUE(session->Link().Answering());

  device->SetWritesStall(true);
  const std::string silent = "Link: the driver does not answer (no reply from the driver for " +
                             std::to_string(TrendLink::kSilenceMs) + " ms)";
  ASSERT_TRUE(SpinUntil([&] { return HasEvent(session->Events(), silent); }, 5000));
  EXPECT_FALSE(session->Link().Answering());
  EXPECT_EQ(session->Link().State(), LinkState::Connected);  // still attached
  const std::uint64_t reportsWhileSilent = session->StatusReports();
  device->SetWritesStall(false);
  ASSERT_TRUE(ReportsReach(reportsWhileSilent + 3));
  EXPECT_TRUE(HasEvent(session->Events(), "Link: the driver answers again"));
  EXPECT_TRUE(session->Link().Answering());
  session->StopRecording();

  EXPECT_EQ(RecordedKinds(path),
            (std::vector<std::string>{"status", "link lost", "link back", "status"}));
}

TEST_F(TrendSessionTest, ADriverThatMayNotBeOpenedIsNamedInTheEvents) {
  auto device = system->Plug(testing::DriverTraits(/*readWrite=*/false), false);
  Start();
  ASSERT_TRUE(SpinUntil([&] {
    for (const Event& event : session->Events().Events())
      if (event.text.starts_with("Link: the VMD220 at " + device->Path() +
                                 " cannot be opened for reading and writing"))
        return event.text.find('\n') == std::string::npos;
    return false;
  }));
  EXPECT_EQ(session->Link().State(), LinkState::NoConnection);
  EXPECT_EQ(session->StatusReports(), 0U);
}

// The demo's simulated driver: a fault burst of one report on top of a steady run.
TEST(TrendSessionSimulatedTest, TheSimulatedDriversOneReportFaultIsCountedOnce) {
  auto system = std::make_shared<fake::FakeHidSystem>();
  sim::SimOptions options;
  options.scenario = sim::Scenario::Fixed;
  options.status.driverState = 1;
  sim::SimulatedDriver driver(system, options, 0);
  TrendSession session(fake::CreateFakeHidController(system));
  ASSERT_TRUE(SpinUntil([&] { return session.StatusReports() >= 3; }));
  driver.InjectFault(1, 1);
  ASSERT_TRUE(SpinUntil([&] { return HasEvent(session.Events(), "Error ended: Short circuit"); }));
  EXPECT_EQ(session.Events().Stats(1).count, 1U);
  EXPECT_EQ(session.Link().ConnectionText(), "Connected to VMD220 ver.: 1.01   SIM");
}

// The demos run for hours on it, asked 25 times a second: what it is asked must not pile up.
TEST(TrendSessionSimulatedTest, TheSimulatedDriverAnswersWithoutKeepingEveryRequest) {
  auto system = std::make_shared<fake::FakeHidSystem>();
  sim::SimulatedDriver driver(system, sim::SimOptions{}, 0);
  TrendSession session(fake::CreateFakeHidController(system));
  ASSERT_TRUE(SpinUntil([&] { return session.StatusReports() >= 3; }));
  EXPECT_GE(driver.Requests(), 4U);  // the identification and the status requests
  ASSERT_EQ(system->Present().size(), 1U);
  EXPECT_TRUE(system->Present().front()->Writes().empty());
}

}  // namespace
}  // namespace vmd::trends
