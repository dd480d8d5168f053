// SPDX-License-Identifier: GPL-3.0-or-later
// The built vmd220-trends program itself, started as a user starts it (on the offscreen platform):
// a recording named on the command line with --screenshot opens, is drawn, written as a picture
// and the program quits; a file that is no recording ends it with the reason; --record records
// the demo's run; options it does not know are refused.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/record_writer.h"
#include "records/recording_reader.h"
#include "sim/sim_device.h"
#include "sim/simulated_driver.h"
#include "tests/support/read_csv.h"
#include "trends/event_log.h"
#include "trends/window/lane_plot.h"

namespace vmd::trends {
namespace {

struct Outcome {
  int code = -1;
  std::string err;
};

Outcome RunTrends(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(VMD220_TRENDS_PATH), arguments);
  EXPECT_TRUE(process.waitForStarted(30000));
  EXPECT_TRUE(process.waitForFinished(120000));
  Outcome outcome;
  outcome.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.err = process.readAllStandardError().toStdString();
  return outcome;
}

// Three minutes of the demo's simulated driver as `vmd220ctl watch --format csv` writes them,
// with a short circuit of one report at the middle.
std::string Recording() {
  const sim::SimOptions driver = sim::DemoDriverOptions(true);
  std::int64_t start = 0;
  records::ParseUtcTime("2026-12-12T13:00:00.000Z", start);
  std::ostringstream out;
  records::RecordWriter writer(out, records::Format::Csv, records::Schema::Reports);
  records::StatusRecords records;
  writer.Begin();
  TDriverInfo info;
  info.infoText = "SIM";
  info.deviceVersion = 1.01f;
  info.hardwareVersion = 1.0f;
  writer.Carry(records::InfoRecord(info, driver.limits, std::string("/dev/hidraw3")));
  for (int i = 0; i < 4500; ++i) {
    TDriverStatus status = sim::StatusAt(driver, i * 40);
    if (i == 2250) {
      status.driverState = 2;
      status.errorCode = 1;
      status.currentAct = driver.limits.currentMax;
    }
    writer.Write(records.Record(status, driver.limits, IsoTime(start + i * 40)));
  }
  return out.str();
}

int PixelsOf(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) <=
          30)
        ++count;
    }
  }
  return count;
}

TEST(TrendsProgramTest, ARecordingOnTheCommandLineIsDrawnIntoTheScreenshot) {
  QTemporaryDir dir;
  const QString recording = dir.filePath(QStringLiteral("run.csv"));
  std::ofstream(recording.toStdString(), std::ios::binary) << Recording();
  const QString picture = dir.filePath(QStringLiteral("run.png"));
  const Outcome outcome = RunTrends({recording, QStringLiteral("--screenshot"), picture,
                                     QStringLiteral("--seconds"), QStringLiteral("0")});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  const QImage image(picture);
  ASSERT_FALSE(image.isNull());
  EXPECT_GE(image.width(), 800);
  EXPECT_GE(image.height(), 500);
  // Every trace drawn across its lane (a line across the plot is hundreds of pixels; the
  // controls beside it show each colour on far fewer), and the short circuit's mark.
  for (std::size_t t = 0; t < kTraceCount; ++t)
    EXPECT_GT(PixelsOf(image, TraceColour(t)), 400) << Traces()[t].name;
  EXPECT_GT(PixelsOf(image, ErrorMarkColour()), 20);
}

TEST(TrendsProgramTest, AFileThatIsNoRecordingEndsTheProgramWithTheReason) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("picture.png"));
  std::ofstream(file.toStdString(), std::ios::binary)
      << std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
  const QString picture = dir.filePath(QStringLiteral("out.png"));
  const Outcome outcome = RunTrends({file, QStringLiteral("--screenshot"), picture});
  EXPECT_EQ(outcome.code, 1);
  EXPECT_NE(outcome.err.find("binary data"), std::string::npos) << outcome.err;
  EXPECT_FALSE(QFile::exists(picture));
}

TEST(TrendsProgramTest, RecordWritesTheDemosRunFromTheStart) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("demo.csv"));
  const Outcome outcome = RunTrends({QStringLiteral("--demo"), QStringLiteral("--record"), file,
                                     QStringLiteral("--seconds"), QStringLiteral("1.5")});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  std::ifstream in(file.toStdString(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const auto rows = testing::ReadCsv(text.str());
  ASSERT_GE(rows.size(), 10U);
  EXPECT_EQ(rows[0], records::SchemaColumns(records::Schema::Reports));
  int statuses = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) statuses += rows[r][0] == "status" ? 1 : 0;
  EXPECT_GE(statuses, 10) << "25 a second";

  const Outcome cannot = RunTrends({QStringLiteral("--demo"), QStringLiteral("--record"),
                                    dir.filePath(QStringLiteral("no/such/folder/demo.csv")),
                                    QStringLiteral("--seconds"), QStringLiteral("0")});
  EXPECT_EQ(cannot.code, 1);
  EXPECT_NE(cannot.err.find("no/such/folder"), std::string::npos) << cannot.err;
}

TEST(TrendsProgramTest, WhatItDoesNotKnowIsRefusedWithTheUsage) {
  for (const QStringList& arguments :
       {QStringList{QStringLiteral("--frobnicate")}, QStringList{QStringLiteral("--record")},
        QStringList{QStringLiteral("a.csv"), QStringLiteral("b.csv")},
        QStringList{QStringLiteral("--span"), QStringLiteral("3 days")}}) {
    const Outcome outcome = RunTrends(arguments);
    EXPECT_EQ(outcome.code, 2) << arguments.join(' ').toStdString();
    EXPECT_NE(outcome.err.find("usage: vmd220-trends"), std::string::npos) << outcome.err;
  }
}

}  // namespace
}  // namespace vmd::trends
