// SPDX-License-Identifier: GPL-3.0-or-later
// The recording: the file holds what vmd220ctl writes for the same reports, row by row, and a
// medium that takes no more (a full file system, a file size limit, /dev/full) stops it with a
// message while every row written before reads back whole.
#include "trends/recording.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/read_csv.h"

namespace vmd::trends {
namespace {

using Rows = std::vector<std::vector<std::string>>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TDriverStatus StatusNumber(int i) {
  TDriverStatus s;
  s.driverState = static_cast<std::uint8_t>(i % 4);
  s.errorCode = static_cast<std::uint8_t>(i % 4 == 2 ? 1 : 0);
  s.supplyVoltage = static_cast<std::uint32_t>(24000 + i);
  s.currentAct = -1500 + 7 * i;
  s.potentiometer = static_cast<std::uint16_t>(i * 3 % 3301);
  s.switches = static_cast<std::uint8_t>(i % 64);
  return s;
}

const TDriverLimits kLimits{48000, 100, 1000, 5000};

TDriverInfo Info() {
  TDriverInfo info;
  info.infoText = "SIM\xE9";  // an 8-bit text
  info.deviceVersion = 1.01f;
  info.hardwareVersion = 1.0f;
  return info;
}

std::string Time(int i) { return "2026-12-12T13:00:00." + std::to_string(100 + i) + "Z"; }

// The rows a recording should hold, made the way vmd220ctl makes them.
std::string CompanionOutput(int statuses) {
  std::ostringstream out;
  records::RecordWriter writer(out, records::Format::Csv, records::Schema::Reports);
  records::StatusRecords records;
  writer.Begin();
  writer.Write(records::InfoRecord(Info(), kLimits, std::string("/dev/hidraw3")));
  for (int i = 0; i < statuses; ++i)
    writer.Write(records.Record(StatusNumber(i), kLimits, Time(i)));
  writer.Write(records::LinkRecord(records::LinkEvent::Lost, Time(statuses), "Disconnected"));
  return out.str();
}

TEST(RecordingTest, RowsAreTheCompanionsSchemaAndReadBackOneByOne) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("r.csv")).toStdString();
  Recording recording;
  ASSERT_FALSE(recording.Start(path));
  EXPECT_TRUE(recording.Active());
  recording.Identified(Info(), kLimits, "/dev/hidraw3");
  for (int i = 0; i < 50; ++i) {
    recording.Status(StatusNumber(i), kLimits, Time(i));
    // Each row is in the file as soon as it is written.
    const Rows sofar = testing::ReadCsv(ReadFile(path));
    ASSERT_EQ(sofar.size(), static_cast<std::size_t>(i) + 3);
  }
  recording.Link(records::LinkEvent::Lost, Time(50), "Disconnected");
  EXPECT_EQ(recording.Rows(), 52U);
  recording.Stop();
  EXPECT_FALSE(recording.Active());
  recording.Status(StatusNumber(99), kLimits, Time(99));  // stopped: nothing more

  const std::string text = ReadFile(path);
  EXPECT_EQ(text, CompanionOutput(50));
  const Rows rows = testing::ReadCsv(text);
  const auto& columns = records::SchemaColumns(records::Schema::Reports);
  ASSERT_EQ(rows.size(), 53U);
  EXPECT_EQ(rows[0], columns);
  const auto column = [&](const char* key) {
    return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), key) -
                                    columns.begin());
  };
  for (int i = 0; i < 50; ++i) {
    const auto& row = rows[static_cast<std::size_t>(i) + 2];
    ASSERT_EQ(row.size(), columns.size());
    EXPECT_EQ(row[column("kind")], "status");
    EXPECT_EQ(row[column("time")], Time(i));
    EXPECT_EQ(row[column("supplyVoltage_mV")], std::to_string(24000 + i));
    EXPECT_EQ(row[column("currentAct_mA")], std::to_string(-1500 + 7 * i));
    EXPECT_EQ(row[column("errorCode")], i % 4 == 2 ? "1" : "0");
    EXPECT_EQ(row[column("infoText")], "SIM\xC3\xA9") << "carried from the identification";
    EXPECT_EQ(row[column("path")], "/dev/hidraw3");
  }
  EXPECT_EQ(rows[52][column("linkEvent")], "lost");
}

TEST(RecordingTest, ARecordingStartedLaterCarriesTheLastIdentification) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("later.csv")).toStdString();
  Recording recording;
  recording.Identified(Info(), kLimits, "/dev/hidraw3");  // not recording yet
  ASSERT_FALSE(recording.Start(path));
  recording.Status(StatusNumber(1), kLimits, Time(1));
  recording.Stop();
  const Rows rows = testing::ReadCsv(ReadFile(path));
  ASSERT_EQ(rows.size(), 2U);
  const auto& columns = records::SchemaColumns(records::Schema::Reports);
  const auto at = std::find(columns.begin(), columns.end(), "connectionText") - columns.begin();
  EXPECT_EQ(rows[1][static_cast<std::size_t>(at)], "Connected to VMD220 ver.: 1.01   SIM\xC3\xA9");

  // Starting again empties the file and writes one header.
  ASSERT_FALSE(recording.Start(path));
  recording.Stop();
  EXPECT_EQ(testing::ReadCsv(ReadFile(path)).size(), 1U);
}

// The link's gaps as vmd220ctl marks them: "lost", then "back"; a driver that comes back without
// the recording having seen it go (plugged in again between two looks at the devices, or found
// just after the recording started) is no gap.
TEST(RecordingTest, LinkRowsMarkEachGapOnce) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("gaps.csv")).toStdString();
  Recording recording;
  ASSERT_FALSE(recording.Start(path));
  recording.Link(records::LinkEvent::Back, Time(0), "/dev/hidraw3");
  recording.Link(records::LinkEvent::Lost, Time(1), "No connection");
  recording.Link(records::LinkEvent::Back, Time(2), "/dev/hidraw4");
  recording.Link(records::LinkEvent::Back, Time(3), "/dev/hidraw4");
  recording.Stop();
  const Rows rows = testing::ReadCsv(ReadFile(path));
  const auto& columns = records::SchemaColumns(records::Schema::Reports);
  const auto at = static_cast<std::size_t>(std::find(columns.begin(), columns.end(), "linkEvent") -
                                           columns.begin());
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[1][at], "lost");
  EXPECT_EQ(rows[2][at], "back");
  EXPECT_EQ(recording.Rows(), 2U);
}

TEST(RecordingTest, AFileThatCannotBeCreatedIsSaidAtTheStart) {
  Recording recording;
  const auto failure = recording.Start("/nonexistent-folder/r.csv");
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("/nonexistent-folder/r.csv"), std::string::npos) << *failure;
  EXPECT_FALSE(recording.Active());
}

// A file that takes rows but cannot be synced to a medium goes on recording past the sync.
TEST(RecordingTest, AFileThatCannotBeSyncedGoesOn) {
  Recording recording;
  ASSERT_FALSE(recording.Start("/dev/null"));
  recording.Status(StatusNumber(0), kLimits, Time(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the sync is due
  recording.Status(StatusNumber(1), kLimits, Time(1));
  EXPECT_TRUE(recording.Active()) << recording.Failure();
  EXPECT_EQ(recording.Rows(), 2U);
}

TEST(RecordingTest, ADeviceThatIsAlwaysFullStopsAtTheHeader) {
  Recording recording;
  const auto failure = recording.Start("/dev/full");
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("No space left on device"), std::string::npos) << *failure;
  EXPECT_FALSE(recording.Active());
  EXPECT_EQ(recording.Rows(), 0U);
}

// Writes rows until the recording stops by itself; then checks that the file holds exactly the
// rows written, each whole.
void RecordUntilFull(const std::string& path, const char* reason) {
  Recording recording;
  ASSERT_FALSE(recording.Start(path));
  int i = 0;
  for (; recording.Active() && i < 100000; ++i)
    recording.Status(StatusNumber(i), kLimits, Time(i % 800));
  ASSERT_FALSE(recording.Active()) << "the medium never filled";
  EXPECT_NE(recording.Failure().find(reason), std::string::npos) << recording.Failure();
  EXPECT_NE(recording.Failure().find(path), std::string::npos) << recording.Failure();
  EXPECT_GT(recording.Rows(), 10U);
  EXPECT_EQ(recording.Rows(), static_cast<std::uint64_t>(i - 1));

  const std::string text = ReadFile(path);
  ASSERT_GE(text.size(), 2U);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the file ends after a whole row";
  const Rows rows = testing::ReadCsv(text);
  ASSERT_EQ(rows.size(), recording.Rows() + 1);
  const auto& columns = records::SchemaColumns(records::Schema::Reports);
  const auto voltage = static_cast<std::size_t>(
      std::find(columns.begin(), columns.end(), "supplyVoltage_mV") - columns.begin());
  for (std::size_t r = 1; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), columns.size()) << "row " << r;
    EXPECT_EQ(rows[r][voltage], std::to_string(24000 + r - 1)) << "row " << r;
  }
}

// A file system that fills up: a small tmpfs of a mount namespace of the test's own (needs root).
TEST(RecordingTest, AFullFileSystemStopsTheRecordingAndKeepsEveryRowBefore) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  if (unshare(CLONE_NEWNS) != 0)
    GTEST_SKIP() << "no mount namespace of our own: " << std::strerror(errno);
  ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  QTemporaryDir dir;
  const std::string mountPoint = dir.path().toStdString();
  ASSERT_EQ(mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  RecordUntilFull(mountPoint + "/r.csv", "No space left on device");
  umount(mountPoint.c_str());
}

// A medium that takes no more, as a file size limit makes it (any user).
TEST(RecordingTest, AFileSizeLimitStopsTheRecordingAndKeepsEveryRowBefore) {
  QTemporaryDir dir;
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  limited.rlim_cur = 48 * 1024 + 123;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  RecordUntilFull(dir.filePath(QStringLiteral("r.csv")).toStdString(), "File too large");
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
}

}  // namespace
}  // namespace vmd::trends
