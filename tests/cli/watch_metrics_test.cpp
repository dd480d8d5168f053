// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220ctl watch --metrics and its log file, run as a user (or the service) runs them, over the
// in-memory HID devices: the metrics file from the start (no driver yet) to the end (a stopped
// watch knows nothing more), the driver marked down at once when it is unplugged and up when it
// is back, errors and link losses counted across the gap, a directory that vanishes and comes back,
// and the --output file opened afresh at a hangup, as logrotate needs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/vmd220ctl.h"
#include "link/hid/fake/fake_hid.h"
#include "records/link_texts.h"
#include "tests/support/fake_driver.h"

namespace vmd::cli {
namespace {

using fake::Bytes;
using fake::FakeHidDevice;
using fake::FakeHidDeviceTraits;
using vmd::testing::DriverInfo;
using vmd::testing::DriverReplier;
using vmd::testing::DriverTraits;
using vmd::testing::InfoReport;
using vmd::testing::StatusReport;

struct Result {
  int code;
  std::string out;
  std::string err;
};

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sample lines of a metrics text that start with `prefix`.
std::vector<std::string> Samples(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) lines.push_back(line);
  return lines;
}

TDriverStatus StatusWithError(std::uint8_t code) {
  TDriverStatus s;
  s.temperature = 41;
  s.supplyVoltage = 24100;
  s.errorCode = code;
  s.driverState = code != 0 ? 2 : 1;
  return s;
}

class WatchMetricsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::path(::testing::TempDir()) /
          ("vmd220ctl-metrics-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    metrics = dir / "vmd220.prom";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Runs vmd220ctl; `eachSlice` runs on the main thread every time the watch looks at its
  // interrupt flag (every 100 ms at most).
  Result Run(std::vector<std::string> args, std::function<void()> eachSlice = {}) {
    Environment env;
    env.openHid = [this] { return fake::CreateFakeHidController(system); };
    env.clock = [this] { return "t" + std::to_string(++clockTicks); };
    env.interrupted = [this, eachSlice] {
      if (eachSlice) eachSlice();
      return interrupt.load();
    };
    env.hangup = [this] { return hangup.exchange(false); };
    std::ostringstream out;
    std::ostringstream err;
    const int code = cli::Run(args, env, out, err);
    return {code, out.str(), err.str()};
  }

  std::shared_ptr<fake::FakeHidSystem> system = std::make_shared<fake::FakeHidSystem>();
  std::atomic<bool> interrupt = false;
  std::atomic<bool> hangup = false;
  int clockTicks = 0;
  std::filesystem::path dir;
  std::filesystem::path metrics;
};

// A watch that reaches its count leaves the driver's last state; the file is there from the start,
// before any driver was found, saying that none answers.
TEST_F(WatchMetricsTest, TheFileIsThereFromTheStartAndHoldsTheLastValues) {
  FakeHidDeviceTraits traits = DriverTraits();
  traits.serialNumber = u"VMD-0042";
  auto driver = system->Plug(traits, false);
  std::string first;
  driver->SetReplier([&, replier = DriverReplier({DriverInfo(101, "A", 100), StatusWithError(0)})](
                         std::span<const std::uint8_t> w) {
    if (first.empty()) first = FileText(metrics);  // the first request: the file is there already
    return replier(w);
  });
  const Result result = Run({"watch", "--count", "3", "--interval", "1", "--format", "json",
                             "--metrics", metrics.string()});
  EXPECT_EQ(result.code, kExitOk) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Samples(first, "vmd220_up"), std::vector<std::string>{"vmd220_up{serial=\"\"} 0"});
  const std::string last = FileText(metrics);
  EXPECT_EQ(Samples(last, "vmd220_up"),
            std::vector<std::string>{"vmd220_up{serial=\"VMD-0042\"} 1"});
  EXPECT_EQ(Samples(last, "vmd220_temperature_celsius"),
            std::vector<std::string>{"vmd220_temperature_celsius{serial=\"VMD-0042\"} 41"});
  EXPECT_EQ(Samples(last, "vmd220_supply_voltage_volts"),
            std::vector<std::string>{"vmd220_supply_voltage_volts{serial=\"VMD-0042\"} 24.1"});
  EXPECT_EQ(Samples(last, "vmd220_status_reports_total"),
            std::vector<std::string>{"vmd220_status_reports_total{serial=\"VMD-0042\"} 3"});
  EXPECT_EQ(Samples(last, "vmd220_driver_info"),
            std::vector<std::string>{
                "vmd220_driver_info{serial=\"VMD-0042\",path=\"/dev/fake-hid0\","
                "device_version=\"1.01\",hardware_version=\"1.00\",info_text=\"A\"} 1"});
  // Nothing is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"vmd220.prom"});
}

// The service's watch: a driver chosen by serial number, unplugged and plugged in again. The file
// says the driver is down as soon as it is lost (the driver plugged in again answers only once the
// file says so), and up again once it is back, both long before the metrics interval is over;
// errors and the loss are counted across the gap; an interrupt (the service stopping) leaves a file
// that knows nothing more of the driver.
TEST_F(WatchMetricsTest, UnplugMarksTheDriverDownAtOnceAndTheCountersLastAcrossTheGap) {
  FakeHidDeviceTraits traits = DriverTraits();
  traits.serialNumber = u"VMD-7";
  auto driver = system->Plug(traits, false);
  auto requests = std::make_shared<int>(0);
  std::shared_ptr<FakeHidDevice> again;
  std::atomic<bool> sawDown = false;
  std::atomic<int> replugStatuses = 0;
  auto fakeSystem = system;
  const std::filesystem::path file = metrics;
  driver->SetReplier(
      [&, requests, weak = std::weak_ptr<FakeHidDevice>(driver)](std::span<const std::uint8_t> w) {
        if (w[1] == CMD_GET_INFO) return std::vector<Bytes>{InfoReport(101, "A", 100)};
        const int n = ++*requests;
        if (n == 4) {  // unplugged as the fourth status request arrives
          if (auto self = weak.lock()) fakeSystem->Unplug(self);
          again = fakeSystem->Plug(traits);
          again->SetReplier([&](std::span<const std::uint8_t> w2) {
            if (w2[1] == CMD_GET_INFO) {
              // Answers only once the file says the driver is down (or after 1.5 s, within the
              // watch's time-out, failing the test).
              for (int i = 0; i < 150 && !sawDown; ++i) {
                sawDown = Samples(FileText(file), "vmd220_up").front().ends_with(" 0");
                if (!sawDown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              return std::vector<Bytes>{InfoReport(102, "B", 100)};
            }
            if (++replugStatuses >= 3) interrupt = true;
            return std::vector<Bytes>{StatusReport(StatusWithError(1))};
          });
          return std::vector<Bytes>{};
        }
        // A short circuit in the second and third report.
        return std::vector<Bytes>{StatusReport(StatusWithError(n == 2 || n == 3 ? 1 : 0))};
      });
  std::vector<std::string> upSeen;  // each change of the up sample, as the watch goes
  const Result result =
      Run({"watch", "--reconnect", "--serial", "VMD-7", "--interval", "1", "--timeout", "2000",
           "--format", "csv", "--output", (dir / "log.csv").string(), "--metrics", metrics.string(),
           "--metrics-interval", "60000"},
          [&] {
            const auto up = Samples(FileText(metrics), "vmd220_up");
            if (!up.empty() && (upSeen.empty() || upSeen.back() != up.front()))
              upSeen.push_back(up.front());
          });
  EXPECT_EQ(result.code, kExitOk) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(sawDown) << "the file never said the unplugged driver was down";
  EXPECT_NE(std::find(upSeen.begin(), upSeen.end(), "vmd220_up{serial=\"VMD-7\"} 1"), upSeen.end())
      << "the file never said the driver was up";
  const std::string last = FileText(metrics);
  // Stopped: nothing more is known of the driver.
  EXPECT_EQ(Samples(last, "vmd220_up"), std::vector<std::string>{"vmd220_up{serial=\"VMD-7\"} 0"});
  EXPECT_EQ(Samples(last, "vmd220_link_losses_total"),
            (std::vector<std::string>{
                "vmd220_link_losses_total{serial=\"VMD-7\",reason=\"no_reply\"} 0",
                "vmd220_link_losses_total{serial=\"VMD-7\",reason=\"unplugged\"} 1",
                "vmd220_link_losses_total{serial=\"VMD-7\",reason=\"write_failed\"} 0"}));
  // Once before the unplug, and again as the first report after the gap shows it.
  EXPECT_EQ(Samples(last, "vmd220_errors_total{serial=\"VMD-7\",code=\"1\""),
            std::vector<std::string>{
                "vmd220_errors_total{serial=\"VMD-7\",code=\"1\",error=\"short_circuit\"} 2"});
  EXPECT_EQ(Samples(last, "vmd220_temperature_celsius").size(), 0u);
  EXPECT_EQ(Samples(last, "vmd220_driver_info").size(), 0u);
  const std::string log = FileText(dir / "log.csv");
  EXPECT_NE(log.find(",\"lost\","), std::string::npos) << log;
  EXPECT_NE(log.find(",\"back\","), std::string::npos) << log;
}

// The errors of a driver that changes its code report by report: each error counted when it
// began, the unknown code under "unknown".
TEST_F(WatchMetricsTest, EachErrorIsCountedWhenItBegins) {
  auto driver = system->Plug(DriverTraits(), false);
  auto requests = std::make_shared<std::size_t>(0);
  const std::vector<std::uint8_t> codes{0, 1, 1, 0, 2, 3, 3, 4, 5, 200, 200, 1};
  driver->SetReplier([requests, codes](std::span<const std::uint8_t> w) {
    if (w[1] == CMD_GET_INFO) return std::vector<Bytes>{InfoReport(101, "A", 100)};
    return std::vector<Bytes>{StatusReport(StatusWithError(codes[(*requests)++ % codes.size()]))};
  });
  const Result result = Run({"watch", "--count", std::to_string(codes.size()), "--interval", "1",
                             "--format", "json", "--metrics", metrics.string()});
  EXPECT_EQ(result.code, kExitOk) << result.err;
  EXPECT_EQ(Samples(FileText(metrics), "vmd220_errors_total"),
            (std::vector<std::string>{
                "vmd220_errors_total{serial=\"\",code=\"1\",error=\"short_circuit\"} 2",
                "vmd220_errors_total{serial=\"\",code=\"2\",error=\"over_temperature\"} 1",
                "vmd220_errors_total{serial=\"\",code=\"3\",error=\"under_voltage\"} 1",
                "vmd220_errors_total{serial=\"\",code=\"4\",error=\"over_voltage\"} 1",
                "vmd220_errors_total{serial=\"\",code=\"5\",error=\"internal_error\"} 1",
                "vmd220_errors_total{serial=\"\",code=\"200\",error=\"unknown\"} 1"}));
}

// A metrics file that cannot be written at the start ends the watch before a request is sent.
TEST_F(WatchMetricsTest, AFileThatCannotBeWrittenAtTheStartEndsTheWatch) {
  auto driver = system->Plug(DriverTraits(), false);
  driver->SetReplier(DriverReplier({}));
  const std::string missing = (dir / "missing" / "vmd220.prom").string();
  const Result result = Run({"watch", "--metrics", missing});
  EXPECT_EQ(result.code, kExitIo);
  // The name as messages quote paths (each backslash doubled, as in a Windows path).
  EXPECT_EQ(result.err, "vmd220ctl: cannot write the metrics file " + records::Quoted(missing) +
                            ": No such file or directory\n");
  EXPECT_TRUE(driver->Writes().empty());
}

// The directory vanishes during the watch and comes back: said once each way, the watch goes on
// and the file is written again.
TEST_F(WatchMetricsTest, ADirectoryThatVanishesIsSaidOnceAndTheFileComesBack) {
  const std::filesystem::path sub = dir / "metrics";
  std::filesystem::create_directories(sub);
  const std::filesystem::path file = sub / "vmd220.prom";
  auto driver = system->Plug(DriverTraits(), false);
  auto requests = std::make_shared<int>(0);
  driver->SetReplier([requests, sub](std::span<const std::uint8_t> w) {
    if (w[1] == CMD_GET_INFO) return std::vector<Bytes>{InfoReport(101, "A", 100)};
    const int n = ++*requests;
    std::error_code ignored;
    if (n == 2) std::filesystem::remove_all(sub, ignored);
    if (n == 14) std::filesystem::create_directories(sub, ignored);
    return std::vector<Bytes>{StatusReport(StatusWithError(0))};
  });
  const Result result = Run({"watch", "--count", "18", "--interval", "50", "--format", "json",
                             "--metrics", file.string(), "--metrics-interval", "100"});
  EXPECT_EQ(result.code, kExitOk) << result.err;
  const std::string name = records::Quoted(file.string());
  EXPECT_EQ(result.err, "vmd220ctl: cannot write the metrics file " + name +
                            ": No such file or directory; trying again every 100 ms\n"
                            "vmd220ctl: the metrics file " +
                            name + " is written again\n");
  EXPECT_EQ(Samples(FileText(file), "vmd220_status_reports_total"),
            std::vector<std::string>{"vmd220_status_reports_total{serial=\"\"} 18"});
}

#ifndef _WIN32  // no hangup signal there, and a file open for writing cannot be renamed
// logrotate moves the log away and sends SIGHUP: the watch goes on in a new file of the same name,
// with its own CSV header; no row is lost or written twice.
TEST_F(WatchMetricsTest, AHangupOpensTheLogAfreshWithItsHeader) {
  const std::filesystem::path log = dir / "log.csv";
  const std::filesystem::path rotated = dir / "log.csv.1";
  auto driver = system->Plug(DriverTraits(), false);
  auto requests = std::make_shared<int>(0);
  driver->SetReplier([&, requests](std::span<const std::uint8_t> w) {
    if (w[1] == CMD_GET_INFO) return std::vector<Bytes>{InfoReport(101, "A", 100)};
    if (++*requests == 4) {
      std::filesystem::rename(log, rotated);
      hangup = true;
    }
    return std::vector<Bytes>{StatusReport(StatusWithError(0))};
  });
  const Result result = Run(
      {"watch", "--count", "8", "--interval", "20", "--format", "csv", "--output", log.string()});
  EXPECT_EQ(result.code, kExitOk) << result.err;
  EXPECT_EQ(result.err, "");
  const auto rows = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const auto before = rows(FileText(rotated));
  const auto after = rows(FileText(log));
  ASSERT_GE(before.size(), 2u);
  ASSERT_GE(after.size(), 2u);
  EXPECT_TRUE(before.front().starts_with("kind,time,")) << before.front();
  EXPECT_EQ(after.front(), before.front());  // the header again
  EXPECT_EQ(before.size() - 1 + after.size() - 1, 8u);
  EXPECT_NE(after[1].find(",\"t" + std::to_string(before.size()) + "\","), std::string::npos)
      << "the first row of the new file follows the last of the old one: " << after[1];
}

#endif

// Without an --output file a hangup (the terminal has gone) ends the watch as an interrupt does.
TEST_F(WatchMetricsTest, AHangupWithoutALogFileEndsTheWatch) {
  auto driver = system->Plug(DriverTraits(), false);
  auto requests = std::make_shared<int>(0);
  driver->SetReplier([&, requests](std::span<const std::uint8_t> w) {
    if (w[1] == CMD_GET_INFO) return std::vector<Bytes>{InfoReport(101, "A", 100)};
    if (++*requests == 3) hangup = true;
    return std::vector<Bytes>{StatusReport(StatusWithError(0))};
  });
  const Result result =
      Run({"watch", "--interval", "20", "--format", "json", "--metrics", metrics.string()});
  EXPECT_EQ(result.code, kExitOk) << result.err;
  EXPECT_EQ(Samples(FileText(metrics), "vmd220_up"),
            std::vector<std::string>{"vmd220_up{serial=\"\"} 0"});
}

}  // namespace
}  // namespace vmd::cli
