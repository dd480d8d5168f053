// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/report_exchange.h"

#include <gtest/gtest.h>

#include "tests/support/recording_device.h"
#include "tests/support/recording_view.h"

namespace vmd {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::RecordingDevice;
using testing::RecordingView;

// The command report expected on the wire: a leading byte 1, then the command, then zeros up to
// `length`, which must be at least 2. For example, Report(CMD_GET_INFO, 65) is 1, CMD_GET_INFO and
// 63 zeros.
Bytes Report(std::uint8_t command, std::size_t length) {
  Bytes report(length, 0);
  report[0] = 1;
  report[1] = command;
  return report;
}

// A 64-byte info reply: the command at 0, the version at 1, the text from 2, the hardware byte at
// 11, and the encoded limits from 12. Text longer than nine characters would run into the hardware
// byte.
Bytes InfoData(std::uint8_t version, const std::string& text, std::uint8_t hardware) {
  Bytes data(64, 0);
  data[0] = CMD_GET_INFO;
  data[1] = version;
  std::copy(text.begin(), text.end(), data.begin() + 2);
  data[11] = hardware;
  const Bytes limits = EncodeLimits({48000, 100, 1000, 3000});
  std::copy(limits.begin(), limits.end(), data.begin() + 12);
  return data;
}

// `view` is declared before `exchange` because the exchange is built on it. `records` is a
// reference into the exchange, so it shows every later change.
class ReportExchangeTest : public ::testing::Test {
 protected:
  RecordingView view;
  ReportExchange exchange{view};
  const DriverRecords& records = exchange.Records();
  RecordingDevice device;

  void Attach() { exchange.Attach(device); }
  void Receive(const Bytes& data) { exchange.HidDataReceived(device, 1, data); }
};

// The length is read from the device's capabilities at each send, not at attach. The timer tick
// sends the status request, which is the 11 in the second write, here cut to 9 bytes. The 300-byte
// write shows that a length above 65 is used as it stands.
TEST_F(ReportExchangeTest, SendsCommandsAtTheDevicesOutputReportLength) {
  Attach();
  exchange.SendCommand(CMD_GET_INFO);
  device.caps.outputReportByteLength = 9;
  exchange.ReadDataTimerTimer();
  device.caps.outputReportByteLength = 300;
  exchange.SendCommand(CMD_GET_STATUS);
  ASSERT_EQ(device.writes.size(), 3u);
  EXPECT_EQ(device.writes[0], Report(CMD_GET_INFO, 65));
  EXPECT_EQ(device.writes[1], (Bytes{1, 11, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(device.writes[2], Report(CMD_GET_STATUS, 300));
}

// Nothing goes out after Detach, at an output length of 0, or with default capabilities.
TEST_F(ReportExchangeTest, SendsNothingWithoutAConnectionOrAReportLength) {
  exchange.Attach(device);
  exchange.Detach();
  exchange.SendCommand(CMD_GET_STATUS);
  exchange.ReadDataTimerTimer();
  EXPECT_TRUE(device.writes.empty());

  Attach();
  device.caps.outputReportByteLength = 0;
  exchange.SendCommand(CMD_GET_STATUS);
  device.caps = {};  // capabilities that cannot be read
  exchange.SendCommand(CMD_GET_STATUS);
  EXPECT_TRUE(device.writes.empty());
}

// A failed write is still recorded by the device, but a refused one is not, so only one write is
// counted. The status record stays at its default.
TEST_F(ReportExchangeTest, FailedWritesAreLostQuietly) {
  Attach();
  device.writeFails = true;  // taken, then failed
  exchange.ReadDataTimerTimer();
  device.writeRefused = true;  // not taken at all
  exchange.ReadDataTimerTimer();
  EXPECT_EQ(device.writes.size(), 1u);
  EXPECT_EQ(records.status, TDriverStatus{});
  // Nothing stays broken: the next report the device takes goes out whole.
  device.writeFails = device.writeRefused = false;
  exchange.ReadDataTimerTimer();
  ASSERT_EQ(device.writes.size(), 2u);
  EXPECT_EQ(device.writes[1], Report(CMD_GET_STATUS, 65));
}

// Byte 101 reads as 1.01. The hardware byte 0x96 reads as signed, which is -106, so it shows as
// -1.06.
TEST_F(ReportExchangeTest, InfoReplyIdentifiesTheDriverAndStartsPolling) {
  Attach();
  Receive(InfoData(101, "A", 0x96));
  EXPECT_EQ(view.connectionText, "Connected to VMD220 ver.: 1.01   A");
  EXPECT_EQ(view.hardwareVersion, "-1.06");
  EXPECT_TRUE(view.polling);
  EXPECT_EQ(records.info.infoText, "A");
  EXPECT_EQ(records.limits, (TDriverLimits{48000, 100, 1000, 3000}));
  EXPECT_TRUE(device.writes.empty());  // a reply sends nothing by itself
}

// Both bytes are read as signed values in hundredths: 0x81 is -127, so "-1.27", and 0x80 is -128,
// so "-1.28". These replies come in without Attach.
TEST_F(ReportExchangeTest, VersionTexts) {
  const struct {
    std::uint8_t byte;
    const char* text;
  } cases[] = {{100, "1.00"}, {5, "0.05"}, {0x81, "-1.27"}, {0, "0.00"}, {0x80, "-1.28"}};
  for (const auto& c : cases) {
    Receive(InfoData(c.byte, "", c.byte));
    EXPECT_EQ(view.connectionText, std::string("Connected to VMD220 ver.: ") + c.text + "   ");
    EXPECT_EQ(view.hardwareVersion, c.text);
  }
}

// A second info reply updates the text but does not start polling again.
TEST_F(ReportExchangeTest, RepeatedInfoReplyKeepsThePollingRhythm) {
  Attach();
  Receive(InfoData(101, "A", 1));
  Receive(InfoData(102, "B", 1));
  EXPECT_EQ(view.pollingStarts, 1);
  EXPECT_EQ(view.connectionText, "Connected to VMD220 ver.: 1.02   B");
}

// Bytes 5 and 6 are read low byte first: 0x0672 is 1650. Replies update the records without
// Attach, yet the tick writes nothing.
TEST_F(ReportExchangeTest, RepliesUpdateRecordsEvenWhileNotConnected) {
  Bytes status(30, 0);
  status[0] = CMD_GET_STATUS;
  status[5] = 0x72;
  status[6] = 0x06;
  Receive(status);
  EXPECT_EQ(records.status.potentiometer, 1650);

  Receive(InfoData(101, "A", 1));
  EXPECT_EQ(view.connectionText, "Connected to VMD220 ver.: 1.01   A");
  EXPECT_TRUE(view.polling);
  exchange.ReadDataTimerTimer();
  EXPECT_TRUE(device.writes.empty());  // polling runs, but sends nothing until attached
}

// Command bytes 0 and 12 are not replies. A 4-byte status, a 3-byte info and an empty reply are
// too short. Neither the records nor the view change.
TEST_F(ReportExchangeTest, ForeignShortAndEmptyRepliesChangeNothing) {
  Attach();
  Receive(InfoData(101, "A", 1));
  Bytes status(30, 0);
  status[0] = CMD_GET_STATUS;
  status[1] = 0x0F;
  Receive(status);
  const DriverRecords before = records;
  const RecordingView viewBefore = view;

  Bytes foreign(64, 0xFF);
  foreign[0] = 0;
  Receive(foreign);
  foreign[0] = 12;
  Receive(foreign);
  Receive(Bytes{CMD_GET_STATUS, 1, 2, 3});
  Receive(Bytes{CMD_GET_INFO, 101, 'x'});
  Receive(Bytes{});
  EXPECT_EQ(records.status, before.status);
  EXPECT_EQ(records.limits, before.limits);
  EXPECT_EQ(records.info, before.info);
  EXPECT_EQ(view.log, viewBefore.log);
  EXPECT_EQ(view.statusReports, viewBefore.statusReports) << "no report told for a bad reply";
}

// The stored record re-encodes to bytes 1 to 28 exactly, so a status reply is read from those 28
// bytes and the trailing 0xEE bytes are ignored.
TEST_F(ReportExchangeTest, StatusReplyReplacesTheWholeRecordAndDrawsNothing) {
  Bytes status(64, 0xEE);
  status[0] = CMD_GET_STATUS;
  for (std::size_t i = 1; i <= 28; ++i) status[i] = static_cast<std::uint8_t>(i);
  Receive(status);
  const Bytes stored = EncodeStatus(records.status);
  EXPECT_EQ(stored, Bytes(status.begin() + 1, status.begin() + 29));
  EXPECT_TRUE(view.log.empty());
  // Each status reply is told once, after the record holds it, so a view can keep every one.
  EXPECT_EQ(view.statusReports, 1);
  Receive(status);
  EXPECT_EQ(view.statusReports, 2);
}

}  // namespace
}  // namespace vmd
