// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/driver_protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vmd {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An info reply's data bytes D0..D21 (report ID split off).
Bytes InfoReplyData(std::uint8_t deviceVersion, Bytes text9, std::uint8_t hardwareVersion,
                    Bytes limits10) {
  // D0 is the command and D1 the raw device-version byte; then 9 text bytes (D2..D10), the
  // hardware-version byte (D11) and 10 limit bytes (D12..D21), 22 bytes in all.
  Bytes data{CMD_GET_INFO, deviceVersion};
  // Pads a short text with zeros, which the decoder takes as the text's end, or cuts a longer one
  // so the later offsets stay fixed.
  text9.resize(9, 0);
  data.insert(data.end(), text9.begin(), text9.end());
  data.push_back(hardwareVersion);
  limits10.resize(10, 0);
  data.insert(data.end(), limits10.begin(), limits10.end());
  return data;
}

// A report of length 65 holds byte 0 = 1, byte 1 = the command code (11 for CMD_GET_STATUS, 10 for
// CMD_GET_INFO) and zeros after it; shorter lengths cut the report, so length 1 keeps only the
// leading 1 and length 0 gives nothing.
TEST(EncodeCommand, FillsTheReportToItsLength) {
  Bytes expected(65, 0);
  expected[0] = 1;
  expected[1] = 11;
  EXPECT_EQ(EncodeCommand(CMD_GET_STATUS, 65), expected);
  EXPECT_EQ(EncodeCommand(CMD_GET_INFO, 9), (Bytes{1, 10, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(EncodeCommand(CMD_GET_INFO, 2), (Bytes{1, 10}));
  EXPECT_EQ(EncodeCommand(CMD_GET_INFO, 1), (Bytes{1}));
  EXPECT_TRUE(EncodeCommand(CMD_GET_INFO, 0).empty());
  // However long the report, every byte after the command stays zero.
  const Bytes long_report = EncodeCommand(CMD_GET_STATUS, 1024);
  ASSERT_EQ(long_report.size(), 1024u);
  EXPECT_EQ(long_report[1], 11);
  for (std::size_t i = 2; i < long_report.size(); ++i) ASSERT_EQ(long_report[i], 0) << i;
}

// Worked bytes: 101 reads as 1.01 and 0x96 (signed -106) as -1.06; the limits are little-endian, a
// 4-byte supplyMax 0xBB80 = 48000, then three 2-byte values 100, 0x03E8 = 1000 and 0x0BB8 = 3000.
TEST(DecodeInfoReply, ReadsVersionsTextAndLimits) {
  const Bytes data =
      InfoReplyData(101, {'A', 'B', 'C'}, 0x96, {0x80, 0xBB, 0, 0, 100, 0, 0xE8, 3, 0xB8, 0x0B});
  const auto reply = DecodeInfoReply(data);
  ASSERT_TRUE(reply);
  EXPECT_FLOAT_EQ(reply->info.deviceVersion, 1.01f);
  EXPECT_FLOAT_EQ(reply->info.hardwareVersion, -1.06f);
  EXPECT_EQ(reply->info.infoText, "ABC");
  EXPECT_EQ(reply->limits.supplyMax, 48000u);
  EXPECT_EQ(reply->limits.temperatureMax, 100u);
  EXPECT_EQ(reply->limits.pwmMax, 1000u);
  EXPECT_EQ(reply->limits.currentMax, 3000u);
}

TEST(DecodeInfoReply, InfoTextEndsAtTheFirstZeroOrTheDeliveredData) {
  // A text of all zeros decodes as the empty string.
  EXPECT_EQ(DecodeInfoReply(InfoReplyData(1, {}, 0, {}))->info.infoText, "");
  // No zero in D2..D11: the text takes in the hardware-version byte and stops at D12.
  Bytes data = InfoReplyData(1, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 'X', {0, 1, 2});
  // Here D11 is 'X' and D12 is the first limit byte 0, which ends the text after ten characters.
  EXPECT_EQ(DecodeInfoReply(data)->info.infoText, "123456789X");
  // No zero anywhere: the text runs to the end of the delivered data and no further.
  std::fill(data.begin() + 2, data.end(), std::uint8_t{'z'});
  // The data now has 23 bytes: the decoder accepts more than 22 and the text covers D2..D22, 20
  // 'z' and the '!'.
  data.push_back('!');
  EXPECT_EQ(DecodeInfoReply(data)->info.infoText, std::string(20, 'z') + "!");
}

// A version byte is read as a signed 8-bit value over 100, so 0x81 (-127) is -1.27 and 0x80 (-128)
// is -1.28; the same byte is used for both versions.
TEST(DecodeInfoReply, SignedVersionBytes) {
  const struct {
    std::uint8_t byte;
    float version;
  } cases[] = {{0, 0.0f}, {5, 0.05f}, {100, 1.0f}, {127, 1.27f}, {0x81, -1.27f}, {0x80, -1.28f}};
  for (const auto& c : cases) {
    const auto reply = DecodeInfoReply(InfoReplyData(c.byte, {}, c.byte, {}));
    ASSERT_TRUE(reply);
    EXPECT_FLOAT_EQ(reply->info.deviceVersion, c.version) << int{c.byte};
    EXPECT_FLOAT_EQ(reply->info.hardwareVersion, c.version) << int{c.byte};
  }
}

TEST(DecodeStatusReply, CopiesAllFieldsLittleEndian) {
  // After the command come 28 status bytes, D1..D28: four single bytes, 2-byte potentiometer and
  // analog input, error code and state, 2-byte temperature, 4-byte signed currentAct (0xFFFFFA24 =
  // -1500), 4-byte currentLimit and supplyVoltage (0x5E3B = 24123), 2-byte signed pwmAct (0xFED4 =
  // -300) and pwmLimit.
  Bytes data{CMD_GET_STATUS,
             0x0F,
             0x18,
             0x3F,
             0xAA,  // inputs, outputs, switches, reserved
             0x72,
             0x06,  // potentiometer 1650
             0xC4,
             0x09,  // analogInput 2500
             2,
             1,  // errorCode, driverState
             70,
             0,  // temperature
             0x24,
             0xFA,
             0xFF,
             0xFF,  // currentAct -1500
             0xDC,
             0x05,
             0,
             0,  // currentLimit 1500
             0x3B,
             0x5E,
             0,
             0,  // supplyVoltage 24123
             0xD4,
             0xFE,  // pwmAct -300
             0xE8,
             0x03,  // pwmLimit 1000
             0x77,
             0x77};  // beyond the layout: ignored
  // The decoder reads the data with its command byte at D0; EncodeStatus writes only the 28 status
  // bytes D1..D28, without it.
  const auto status = DecodeStatusReply(data);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->inputs, 0x0F);
  EXPECT_EQ(status->outputs, 0x18);
  EXPECT_EQ(status->switches, 0x3F);
  EXPECT_EQ(status->reserved, 0xAA);
  EXPECT_EQ(status->potentiometer, 1650);
  EXPECT_EQ(status->analogInput, 2500);
  EXPECT_EQ(status->errorCode, 2);
  EXPECT_EQ(status->driverState, 1);
  EXPECT_EQ(status->temperature, 70);
  EXPECT_EQ(status->currentAct, -1500);
  EXPECT_EQ(status->currentLimit, 1500);
  EXPECT_EQ(status->supplyVoltage, 24123u);
  EXPECT_EQ(status->pwmAct, -300);
  EXPECT_EQ(status->pwmLimit, 1000);
  // The wire form round-trips.
  EXPECT_EQ(EncodeStatus(*status), Bytes(data.begin() + 1, data.begin() + 29));
}

// Each decoder needs its full length (22 info bytes, kStatusReplyDataBytes status bytes) and its
// own command in D0; anything else, empty data included, decodes to nothing.
TEST(DecodeReplies, ShortOrForeignRepliesCarryNothing) {
  Bytes info = InfoReplyData(1, {'A'}, 1, {1, 2, 3});
  EXPECT_TRUE(DecodeInfoReply(info));
  info.pop_back();
  EXPECT_FALSE(DecodeInfoReply(info));  // 21 data bytes: one short
  // An all-zero status with the right command is enough to decode.
  Bytes status(kStatusReplyDataBytes, 0);
  status[0] = CMD_GET_STATUS;
  EXPECT_TRUE(DecodeStatusReply(status));
  status.pop_back();
  EXPECT_FALSE(DecodeStatusReply(status));
  EXPECT_FALSE(DecodeStatusReply({}));
  EXPECT_FALSE(DecodeInfoReply({}));
  // 12 is neither command, so neither decoder accepts this 64-byte report.
  Bytes other(64, 0);
  other[0] = 12;
  EXPECT_FALSE(DecodeInfoReply(other));
  EXPECT_FALSE(DecodeStatusReply(other));
  other[0] = CMD_GET_STATUS;
  EXPECT_FALSE(DecodeInfoReply(other));  // each decoder takes only its own reply
}

// The wire form of limits is 10 bytes, 4 for supplyMax and 2 for each other field, which matches
// sizeof(TDriverLimits).
TEST(Limits, RoundTripThroughTheWireForm) {
  const TDriverLimits limits{48000, 100, 1000, 3000};
  const Bytes bytes = EncodeLimits(limits);
  ASSERT_EQ(bytes.size(), sizeof(TDriverLimits));
  // DecodeLimits takes a span of fixed extent 10, so the size is checked where the span is made.
  EXPECT_EQ(DecodeLimits(std::span<const std::uint8_t, 10>(bytes.data(), 10)), limits);
}

// The encoders are the driver's side of the decoders: each reply reads back as the records it was
// made from, and stands byte for byte where the layout puts it.
struct InfoRoundTrip {
  // Names the case in SCOPED_TRACE output.
  const char* what;
  InfoReply sent;
  // Differs from the sent text where the 9-byte field, a zero byte or the next byte change what
  // reads back.
  std::string textRead;  // what the decoder makes of the sent text
};

TEST(EncodeInfoReply, ReadsBackAsTheRecordsItCarries) {
  // In "nine characters", 0.88 encodes as 88, the code of 'X', which the text then takes in; a
  // 12-character text is cut to 9 and ends at the zero hardware byte; versions are exact
  // hundredths so they read back equal.
  const InfoRoundTrip cases[] = {
      {"typical", {{"A", 1.01f, 1.0f}, {48000, 100, 1000, 3000}}, "A"},
      {"zeroed records", {}, ""},
      {"negative versions", {{"FW-2.3", -1.27f, -1.28f}, {1, 2, 3, 4}}, "FW-2.3"},
      {"highest versions and limits",
       {{"12345678", 1.27f, 1.27f}, {0xFFFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
       "12345678"},
      {"8-bit characters", {{"\xB5\xE9\xFF", 0.05f, 0.0f}, {}}, "\xB5\xE9\xFF"},
      // A full field has no zero byte before the hardware version, which the text then takes in.
      {"nine characters", {{"123456789", 1.0f, 0.88f}, {0, 0, 0, 0}}, "123456789X"},
      {"longer than the field", {{"1234567890AB", 1.0f, 0.0f}, {}}, "123456789"},
      {"zero byte inside", {{std::string("AB\0CD", 5), 1.0f, 0.0f}, {}}, "AB"},
  };
  for (const InfoRoundTrip& c : cases) {
    SCOPED_TRACE(c.what);
    // The encoder writes exactly kInfoReplyDataBytes bytes, command first, so the decoder's length
    // check passes.
    const Bytes data = EncodeInfoReply(c.sent);
    ASSERT_EQ(data.size(), kInfoReplyDataBytes);
    const auto read = DecodeInfoReply(data);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->info.infoText, c.textRead);
    EXPECT_FLOAT_EQ(read->info.deviceVersion, c.sent.info.deviceVersion);
    EXPECT_FLOAT_EQ(read->info.hardwareVersion, c.sent.info.hardwareVersion);
    EXPECT_EQ(read->limits, c.sent.limits);
  }
}

TEST(EncodeInfoReply, PutsEachFieldAtItsOffset) {
  const Bytes expected =
      InfoReplyData(101, {'A', 'B', 'C'}, 0x96, {0x80, 0xBB, 0, 0, 100, 0, 0xE8, 3, 0xB8, 0x0B});
  // The same bytes as the decode test: 1.01 encodes to 101 and -1.06 to 0x96.
  EXPECT_EQ(EncodeInfoReply({{"ABC", 1.01f, -1.06f}, {48000, 100, 1000, 3000}}), expected);
}

TEST(EncodeStatusReply, ReadsBackAsTheStatusItCarries) {
  // The third case fills each field to its wire width: 32-bit extremes for currentAct,
  // currentLimit and supplyVoltage, 16-bit ones for the PWM fields.
  const TDriverStatus cases[] = {
      {},
      {0x0F, 0x18, 0x3F, 0xAA, 1650, 2500, 2, 1, 70, -1500, 1500, 24123, -300, 1000},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFF, 0xFF, 0xFFFF,
       std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
       0xFFFFFFFF, std::numeric_limits<std::int16_t>::min(),
       std::numeric_limits<std::int16_t>::max()},
  };
  for (const TDriverStatus& sent : cases) {
    const Bytes data = EncodeStatusReply(sent);
    ASSERT_EQ(data.size(), kStatusReplyDataBytes);
    EXPECT_EQ(data[0], CMD_GET_STATUS);
    // currentAct is streamed so a failure shows which case it came from.
    EXPECT_EQ(DecodeStatusReply(data), sent) << sent.currentAct;
  }
}

TEST(Versions, EveryByteRoundTripsAndOtherValuesAreClamped) {
  // Each of the 256 bytes decodes to a version that encodes back to the same byte.
  for (int byte = 0; byte <= 0xFF; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    EXPECT_EQ(EncodeVersion(DecodeVersion(b)), b) << byte;
  }
  // Encoding rounds to the nearest hundredth (1.004 to 100, -0.006 to -0.01, i.e. 0xFF) and clamps
  // to 127 and -128 (0x80); infinity clamps high and NaN encodes as 0.
  EXPECT_EQ(EncodeVersion(1.004f), 100);
  EXPECT_EQ(EncodeVersion(-0.006f), 0xFF);  // -0.01
  EXPECT_EQ(EncodeVersion(5.0f), 127);
  EXPECT_EQ(EncodeVersion(-5.0f), 0x80);
  EXPECT_EQ(EncodeVersion(std::numeric_limits<float>::infinity()), 127);
  EXPECT_EQ(EncodeVersion(std::nanf("")), 0);
}

// The prefix that decides a status reply: everything its decoding reads, nothing after it. A
// repeat is told by these bytes alone, so bytes after them must never change what decodes.
TEST(StatusReplyPrefix, CoversWhatTheDecodingReadsAndOnlyStatusReplies) {
  // Non-zero fields make the status unlike the zeroed one the info reply carries.
  TDriverStatus status{};
  status.supplyVoltage = 24123;
  status.currentAct = -1500;
  // FramedReport puts report ID 2 before the payload and zero-fills to 65 bytes.
  const Bytes status65 = FramedReport(2, EncodeStatusReply(status), 65);
  const Bytes info65 = FramedReport(2, EncodeInfoReply({}), 65);
  const Bytes exact = FramedReport(2, EncodeStatusReply(status), 1 + kStatusReplyDataBytes);
  const struct {
    const char* name;
    Bytes report;
    std::size_t prefix;
  } cases[] = {
      {"status reply, 65 bytes", status65, 1 + kStatusReplyDataBytes},
      {"status reply, exactly long enough", exact, 1 + kStatusReplyDataBytes},
      {"status reply one byte short", Bytes(exact.begin(), exact.end() - 1), 0},
      {"info reply", info65, 0},
      {"unknown command", FramedReport(2, Bytes{99}, 65), 0},
      {"report ID alone", Bytes{2}, 0},
      {"empty", Bytes{}, 0},
  };
  // The prefix is the report ID plus kStatusReplyDataBytes for a complete status reply, and 0 for
  // anything shorter or with another command.
  for (const auto& c : cases) EXPECT_EQ(StatusReplyPrefix(c.report), c.prefix) << c.name;

  // Whatever follows the prefix, the reply decodes the same.
  Bytes other = status65;
  // Overwrites every byte past the prefix with a pattern that differs from byte to byte.
  for (std::size_t i = StatusReplyPrefix(status65); i < other.size(); ++i)
    other[i] = static_cast<std::uint8_t>(0xA5 ^ i);
  // subspan(1) drops the report ID so the decoder sees D0 first.
  EXPECT_EQ(DecodeStatusReply(std::span(other).subspan(1)), status);
  // And every byte of the status within it matters to some value.
  for (std::size_t i = 2; i < StatusReplyPrefix(status65); ++i) {
    Bytes changed = status65;
    changed[i] ^= 0xFF;
    EXPECT_NE(DecodeStatusReply(std::span(changed).subspan(1)), status) << "byte " << i;
  }
}

TEST(FramedReport, PutsTheIdFirstAndFillsToTheLength) {
  const Bytes payload{CMD_GET_STATUS, 7};
  // A length under the payload's cuts it, and 0 gives an empty report.
  EXPECT_EQ(FramedReport(2, payload, 5), (Bytes{2, CMD_GET_STATUS, 7, 0, 0}));
  EXPECT_EQ(FramedReport(2, payload, 2), (Bytes{2, CMD_GET_STATUS}));
  EXPECT_TRUE(FramedReport(2, payload, 0).empty());
}

}  // namespace
}  // namespace vmd
