// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_device.h"

#include <gtest/gtest.h>

#include <set>

namespace vmd::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a report in the shape the program writes: report ID 1, the command in the first data
// byte, and zero padding to 65 bytes (the ID plus 64 data bytes). A length of 1 leaves out the
// command.
Bytes Request(std::uint8_t command, std::size_t length = 65) {
  Bytes report(length, 0);
  report[0] = 1;
  if (length > 1) report[1] = command;
  return report;
}

// A parse failure counts as a test failure, but defaults are returned so the test can go on.
SimOptions Parse(std::vector<std::string_view> args) {
  std::string error;
  auto options = ParseOptions(args, error);
  EXPECT_TRUE(options.has_value()) << error;
  return options.value_or(SimOptions{});
}

TEST(ReportDescriptorTest, DeclaresReportOneWithSixtyFourBytesEachWay) {
  const Bytes expected = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00,
                          0x26, 0xFF, 0x00, 0x75, 0x08, 0x96, 0x40, 0x00, 0x09, 0x01, 0x81,
                          0x02, 0x96, 0x40, 0x00, 0x09, 0x01, 0x91, 0x02, 0xC0};
  EXPECT_EQ(ReportDescriptor(64, 64), expected);
}

TEST(ReportDescriptorTest, CountsAboveOneByteAreLittleEndian) {
  // 8 fits in one byte, so its high byte is 0. 300 is 0x012C, written low byte first as 0x2C,
  // 0x01. The first argument lands at offsets 17 and 18, the second at 24 and 25.
  const Bytes d = ReportDescriptor(8, 300);
  EXPECT_EQ((Bytes{d[16], d[17], d[18]}), (Bytes{0x96, 8, 0}));
  EXPECT_EQ((Bytes{d[23], d[24], d[25]}), (Bytes{0x96, 0x2C, 0x01}));
}

TEST(ReplyTest, InfoReplyCarriesVersionsTextAndLimits) {
  const SimOptions options =
      Parse({"--version", "-127", "--hw-version", "150", "--info", "AB 7", "--limits", "1,2,3,4"});
  const Bytes reply = ReplyTo(options, Request(CMD_GET_INFO), 0);
  ASSERT_EQ(reply.size(), 65u);
  EXPECT_EQ(reply[0], 1);
  // The subspan skips the report ID, so the decoder sees only the data bytes.
  const auto decoded = DecodeInfoReply(std::span(reply).subspan(1));
  ASSERT_TRUE(decoded);
  // Versions travel as one byte in hundredths: -127 gives -1.27.
  EXPECT_FLOAT_EQ(decoded->info.deviceVersion, -1.27f);
  // Read back as a signed byte, 150 becomes -106 hundredths.
  EXPECT_FLOAT_EQ(decoded->info.hardwareVersion, -1.06f);  // 150 is the byte 0x96
  EXPECT_EQ(decoded->info.infoText, "AB 7");
  EXPECT_EQ(decoded->limits, (TDriverLimits{1, 2, 3, 4}));
  // Everything after the info payload is zero padding.
  EXPECT_TRUE(std::all_of(reply.begin() + 23, reply.end(), [](auto b) { return b == 0; }));
}

TEST(ReplyTest, StatusReplyOfTheFixedScenarioIsTheConfiguredStatus) {
  const SimOptions options =
      Parse({"--scenario", "fixed", "--set", "potentiometer=1650", "--set", "currentAct=-1500",
             "--set", "supplyVoltage=24123", "--set", "reserved=7", "--set", "pwmAct=-300"});
  // In the fixed scenario the time does not matter. Fields not set stay zero, matching the
  // value-initialised expected status.
  const Bytes reply = ReplyTo(options, Request(CMD_GET_STATUS), 123456);
  ASSERT_EQ(reply.size(), 65u);
  const auto status = DecodeStatusReply(std::span(reply).subspan(1));
  ASSERT_TRUE(status);
  TDriverStatus expected{};
  expected.potentiometer = 1650;
  expected.currentAct = -1500;
  expected.supplyVoltage = 24123;
  expected.reserved = 7;
  expected.pwmAct = -300;
  EXPECT_EQ(*status, expected);
}

TEST(ReplyTest, FixedDriverAnswersWithItsRecordsWhateverTheTime) {
  const InfoReply info{{"FW-2.3", -1.27f, 1.27f}, {24000, 85, 255, 12000}};
  const TDriverStatus status{0x0F, 0x18, 0x3F,  0xAA, 1650,  2500, 2,
                             1,    70,   -1500, 1500, 24123, -300, 1000};
  const SimOptions options = FixedDriver(info, status);
  const Bytes infoReply = ReplyTo(options, Request(CMD_GET_INFO), 0);
  const auto decoded = DecodeInfoReply(std::span(infoReply).subspan(1));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->info.infoText, info.info.infoText);
  EXPECT_FLOAT_EQ(decoded->info.deviceVersion, info.info.deviceVersion);
  EXPECT_FLOAT_EQ(decoded->info.hardwareVersion, info.info.hardwareVersion);
  EXPECT_EQ(decoded->limits, info.limits);
  // Times across the sweep range must all give the same status from a fixed driver.
  for (const std::int64_t t : {0, 2600, 99999}) {
    const Bytes reply = ReplyTo(options, Request(CMD_GET_STATUS), t);
    EXPECT_EQ(DecodeStatusReply(std::span(reply).subspan(1)), status) << "t=" << t;
  }
}

TEST(ReplyTest, ReplyKinds) {
  struct Case {
    const char* option;
    const char* kind;
    std::uint8_t command;
    std::size_t size;  // 0: no reply
    std::uint8_t firstData;
  };
  // A reply kind affects only its own command. "none" suppresses that reply, while the other
  // command still gets a full 65-byte reply echoing its command byte. "short" cuts the reply to 32
  // bytes. "malformed" puts 0xEE where the command echo goes.
  const Case cases[] = {
      {"--info-reply", "none", CMD_GET_INFO, 0, 0},
      {"--info-reply", "none", CMD_GET_STATUS, 65, CMD_GET_STATUS},
      {"--status-reply", "none", CMD_GET_STATUS, 0, 0},
      {"--status-reply", "none", CMD_GET_INFO, 65, CMD_GET_INFO},
      {"--info-reply", "short", CMD_GET_INFO, 32, CMD_GET_INFO},
      {"--status-reply", "short", CMD_GET_STATUS, 32, CMD_GET_STATUS},
      {"--info-reply", "malformed", CMD_GET_INFO, 65, 0xEE},
      {"--status-reply", "malformed", CMD_GET_STATUS, 65, 0xEE},
      {"--status-reply", "normal", CMD_GET_STATUS, 65, CMD_GET_STATUS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.kind + " command " + std::to_string(c.command));
    const Bytes reply = ReplyTo(Parse({c.option, c.kind}), Request(c.command), 0);
    ASSERT_EQ(reply.size(), c.size);
    if (c.size == 0) continue;
    EXPECT_EQ(reply[0], 1);
    // The first data byte echoes the command that was asked.
    EXPECT_EQ(reply[1], c.firstData);
  }
}

TEST(ReplyTest, NoReplyAnswersNothing) {
  const SimOptions options = Parse({"--no-reply"});
  EXPECT_TRUE(ReplyTo(options, Request(CMD_GET_INFO), 0).empty());
  EXPECT_TRUE(ReplyTo(options, Request(CMD_GET_STATUS), 0).empty());
}

TEST(ReplyTest, MalformedReplyIsNoReplyTheProgramReads) {
  const Bytes reply = ReplyTo(Parse({"--status-reply", "malformed"}), Request(CMD_GET_STATUS), 0);
  // Neither decoder accepts the malformed reply, so the program sees no reply of either kind.
  EXPECT_FALSE(DecodeStatusReply(std::span(reply).subspan(1)));
  EXPECT_FALSE(DecodeInfoReply(std::span(reply).subspan(1)));
}

TEST(ReplyTest, OtherReportsAreIgnored) {
  const SimOptions options;
  // Unknown commands, a request cut off before its command byte, an empty write, another report ID
  // and a write without the ID all get no answer.
  const Bytes ignored[] = {
      Request(0),
      Request(12),
      Request(255),
      Request(CMD_GET_INFO, 1),
      Bytes{},
      Bytes{2, CMD_GET_STATUS, 0, 0},  // another report ID
      Bytes{CMD_GET_STATUS, 0, 0},     // written without the report ID
  };
  for (const Bytes& report : ignored) {
    // HexText names the failing report in the test output.
    SCOPED_TRACE(HexText(report));
    EXPECT_TRUE(ReplyTo(options, report, 0).empty());
  }
}

TEST(ReplyTest, ShortRequestIsStillAnsweredAndTheLogShowsItsLength) {
  // The device answers a request however long it is; the bench catches an unpadded write in the
  // log, which records each report as long as it arrived.
  EXPECT_EQ(ReplyTo(SimOptions{}, Bytes{1, CMD_GET_INFO}, 0).size(), 65u);
}

TEST(ReplyTest, SmallInputReportCutsTheReply) {
  // Input reports shrink to 24 data bytes.
  const SimOptions options = Parse({"--input-size", "24"});
  const Bytes info = ReplyTo(options, Request(CMD_GET_INFO), 0);
  // 24 data bytes plus the report ID.
  ASSERT_EQ(info.size(), 25u);
  // The info payload fits in the first 22 data bytes (the rest is zero in the full reply), so the
  // cut reply still decodes.
  EXPECT_TRUE(DecodeInfoReply(std::span(info).subspan(1)));
  const Bytes status = ReplyTo(options, Request(CMD_GET_STATUS), 0);
  ASSERT_EQ(status.size(), 25u);
  // The status reply still starts with its command echo but is too short to decode.
  EXPECT_EQ(status[1], CMD_GET_STATUS);
  EXPECT_FALSE(DecodeStatusReply(std::span(status).subspan(1)));
}

TEST(StatusTest, SweepStaysInRangeAndMoves) {
  const SimOptions options;
  std::set<int> states, errors, inputs, switches;
  std::uint16_t potMin = 0xFFFF, potMax = 0;
  // Covers 60 s in 40 ms steps; the bounds below must hold at every step.
  for (std::int64_t t = 0; t <= 60000; t += 40) {
    const TDriverStatus s = StatusAt(options, t);
    potMin = std::min(potMin, s.potentiometer);
    potMax = std::max(potMax, s.potentiometer);
    ASSERT_LE(s.analogInput, 5000);
    ASSERT_LE(s.driverState, 3);
    ASSERT_LE(s.errorCode, 5);
    // The error code is nonzero exactly while the state is 2, and output bit 0x08 follows the same
    // state.
    ASSERT_EQ(s.errorCode != 0, s.driverState == 2) << "t=" << t;
    ASSERT_EQ((s.outputs & 0x08) != 0, s.driverState == 2) << "t=" << t;
    ASSERT_GE(s.pwmAct, -1000);
    ASSERT_LE(s.pwmAct, 1000);
    states.insert(s.driverState);
    errors.insert(s.errorCode);
    inputs.insert(s.inputs);
    switches.insert(s.switches);
  }
  EXPECT_EQ(potMin, 0);
  EXPECT_EQ(potMax, 3300);
  EXPECT_EQ(states, (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(errors, (std::set<int>{0, 1, 2, 3, 4, 5}));
  // Four input bits give 16 patterns, and the sweep reaches all of them.
  EXPECT_EQ(inputs.size(), 16u);
  // 60 s at one pattern every 2 s is 30 steps, so 31 patterns counting t=0.
  EXPECT_EQ(switches.size(), 31u);  // one pattern every two seconds
}

TEST(StatusTest, SweepKeepsFieldsSetOnTheCommandLine) {
  // --set pins fields that the sweep would otherwise move.
  const SimOptions options = Parse({"--set", "potentiometer=1234", "--set", "driverState=1"});
  for (std::int64_t t : {0, 1000, 5000, 7777}) {
    const TDriverStatus s = StatusAt(options, t);
    EXPECT_EQ(s.potentiometer, 1234);
    EXPECT_EQ(s.driverState, 1);
  }
  // Fields not set on the command line still sweep: the analog input changes within half a second.
  EXPECT_NE(StatusAt(options, 0).analogInput, StatusAt(options, 500).analogInput);
}

TEST(OptionsTest, Defaults) {
  const SimOptions options = Parse({});
  EXPECT_EQ(options.name, "VMD220");
  EXPECT_EQ(options.inputSize, 64u);
  EXPECT_EQ(options.outputSize, 64u);
  EXPECT_EQ(options.infoReply, ReplyKind::Normal);
  EXPECT_EQ(options.scenario, Scenario::Sweep);
}

TEST(OptionsTest, ValuesAreRead) {
  const SimOptions options =
      Parse({"--name", "Other", "--vid", "0x1234", "--pid", "ab", "--delay", "250", "--input-size",
             "8", "--output-size", "300", "--log", "/tmp/x.log", "--uniq", "u1"});
  EXPECT_EQ(options.name, "Other");
  // --vid and --pid read hexadecimal with or without 0x, so "ab" gives 0xAB.
  EXPECT_EQ(options.vendorId, 0x1234);
  EXPECT_EQ(options.productId, 0xAB);
  EXPECT_EQ(options.replyDelayMs, 250);
  EXPECT_EQ(options.inputSize, 8u);
  EXPECT_EQ(options.outputSize, 300u);
  EXPECT_EQ(options.logPath, "/tmp/x.log");
  EXPECT_EQ(options.uniq, "u1");
}

TEST(OptionsTest, BadCommandLinesAreRefused) {
  // Each command line is refused on its own: missing values, out-of-range numbers, unknown words,
  // an empty name, --help, gadget options without --usb, an empty manufacturer, and a udc naming a
  // parent path.
  const std::vector<std::vector<std::string_view>> bad = {
      {"--vid"},
      {"--vid", "12345"},
      {"--pid", "xyz"},
      {"--delay", "-1"},
      {"--input-size", "0"},
      {"--output-size", "5000"},
      {"--version", "300"},
      {"--info", "ten chars!"},
      {"--info-reply", "slow"},
      {"--scenario", "x"},
      {"--set", "potentiometer"},
      {"--set", "nope=1"},
      {"--set", "inputs=256"},
      {"--limits", "1,2,3"},
      {"--limits", "1,2,3,70000"},
      {"--frobnicate"},
      {"--name", ""},
      {"--help"},
      // A USB gadget's own options need --usb.
      {"--keyboard"},
      {"--manufacturer", "Maker"},
      {"--udc", "dummy_udc.0"},
      {"--usb", "--manufacturer", ""},
      {"--usb", "--udc", "../x"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(std::string(args[0]));
    std::string error;
    EXPECT_FALSE(ParseOptions(args, error));
    // A refusal always comes with a message.
    EXPECT_FALSE(error.empty());
  }
}

TEST(ParseOptionsTest, UsbGadgetOptions) {
  const std::vector<std::string_view> args = {"--usb",       "--manufacturer", "Maker",  "--udc",
                                              "dummy_udc.1", "--keyboard",     "--stuck"};
  std::string error;
  const auto options = ParseOptions(args, error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->usb);
  EXPECT_EQ(options->manufacturer, "Maker");
  EXPECT_EQ(options->udc, "dummy_udc.1");
  EXPECT_TRUE(options->keyboard);
  EXPECT_TRUE(options->stuck);
  // A uhid device may be stuck too; by default it reads.
  const std::vector<std::string_view> uhid = {"--stuck"};
  // --stuck alone parses for a uhid device.
  ASSERT_TRUE(ParseOptions(uhid, error));
  // Without --stuck the device reads.
  EXPECT_FALSE(ParseOptions({}, error)->stuck);
}

TEST(HexTextTest, LowerCaseWithoutSeparators) {
  EXPECT_EQ(HexText(Bytes{0x01, 0x0B, 0x00, 0xFF, 0xA5}), "010b00ffa5");
  // Empty input gives an empty string.
  EXPECT_EQ(HexText(Bytes{}), "");
}

}  // namespace
}  // namespace vmd::sim
