// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics of vmd220ctl watch --metrics: the Prometheus text format (escaping, values, families)
// and what it says of the driver: values in base units while it answers, none otherwise, errors
// counted each time one began, link losses by reason, counters that outlast a gap.
#include "records/driver_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "records/prometheus_text.h"
#include "records/text_escape.h"
#include "tests/support/sample_status.h"

namespace vmd::records {
namespace {

using vmd::testing::SampleStatus;

// The three bytes that replace each control, format character or invalid byte in a label value.
const std::string kFffd = "\xEF\xBF\xBD";

// A raw label value and the text the format must show for it.
struct LabelCase {
  std::string in;
  std::string out;
};

class LabelValueTest : public ::testing::TestWithParam<LabelCase> {};

// Quote, backslash and line feed get backslash escapes; other C0 controls, DEL, C1 controls such
// as U+009B and the bidi override U+202E become one replacement each; each invalid byte also
// becomes one, while valid UTF-8 such as "Grüße €" stays.
TEST_P(LabelValueTest, EscapesWhatTheFormatRequiresAndReplacesControls) {
  EXPECT_EQ(PrometheusLabelValue(GetParam().in), GetParam().out);
}

// The last case shows an injected closing brace and new sample line kept inside one escaped value.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelValueTest,
    ::testing::Values(LabelCase{"VMD-0042", "VMD-0042"}, LabelCase{"", ""},
                      LabelCase{"a\"b\\c", "a\\\"b\\\\c"}, LabelCase{"one\ntwo", "one\\ntwo"},
                      LabelCase{"\\n", "\\\\n"},  // a backslash and an n stay two characters
                      LabelCase{"x\x1b[2J\ry\t\x7f",
                                "x" + kFffd + "[2J" + kFffd + "y" + kFffd + kFffd},
                      LabelCase{"\xC2\x9B"
                                "31m",
                                kFffd + "31m"},  // C1 CSI
                      LabelCase{"a\xE2\x80\xAE"
                                "b",
                                "a" + kFffd + "b"},          // RIGHT-TO-LEFT OVERRIDE
                      LabelCase{"\xFF\xC3", kFffd + kFffd},  // not UTF-8
                      LabelCase{"Grüße €", "Grüße €"},       // kept as it is
                      LabelCase{"\"}\nevil_metric 1\n#", "\\\"}\\nevil_metric 1\\n#"}));

// Values use the shortest decimal that parses back, plain integers for whole numbers, 0 for -0.0,
// exponent form for 1e20, and the spellings NaN, +Inf and -Inf.
TEST(SampleValueTest, IsTheShortestDecimalThatReadsBack) {
  EXPECT_EQ(prometheus::SampleValue(24123 / 1000.0), "24.123");
  EXPECT_EQ(prometheus::SampleValue(1650 / 3300.0), "0.5");
  EXPECT_EQ(prometheus::SampleValue(-1500 / 1000.0), "-1.5");
  EXPECT_EQ(prometheus::SampleValue(70), "70");
  EXPECT_EQ(prometheus::SampleValue(0), "0");
  EXPECT_EQ(prometheus::SampleValue(-0.0), "0");
  EXPECT_EQ(prometheus::SampleValue(1e20), "1e+20");
  EXPECT_EQ(prometheus::SampleValue(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(prometheus::SampleValue(std::numeric_limits<double>::infinity()), "+Inf");
  EXPECT_EQ(prometheus::SampleValue(-std::numeric_limits<double>::infinity()), "-Inf");
  // 1/3 has no short decimal, so only the round trip through std::stod is checked.
  const double third = 1.0 / 3;
  EXPECT_EQ(std::stod(prometheus::SampleValue(third)), third);
}

TEST(ExpositionTest, WritesEachFamilyWithHelpAndTypeAndLeavesEmptyOnesOut) {
  using prometheus::Family;
  using prometheus::MetricType;
  // Each family holds name, help, type and samples of label pairs and value; b_volts has no
  // samples and so writes nothing, not even its HELP and TYPE lines.
  const std::vector<Family> families{
      {"a_total",
       "Counted, with a \\ and a\nline feed.",
       MetricType::Counter,
       {{{{"serial", "S"}, {"kind", "x\"y"}}, 3}, {{{"serial", "S"}, {"kind", "z"}}, 0}}},
      {"b_volts", "Nothing yet.", MetricType::Gauge, {}},
      {"c", "No labels.", MetricType::Gauge, {{{}, 1.25}}}};
  // HELP escapes only backslash and line feed; labels keep their given order, and a sample without
  // labels has no braces.
  EXPECT_EQ(prometheus::Exposition(families),
            "# HELP a_total Counted, with a \\\\ and a\\nline feed.\n"
            "# TYPE a_total counter\n"
            "a_total{serial=\"S\",kind=\"x\\\"y\"} 3\n"
            "a_total{serial=\"S\",kind=\"z\"} 0\n"
            "# HELP c No labels.\n"
            "# TYPE c gauge\n"
            "c 1.25\n");
}

// Versions print with two decimals; the limits give full scales of 48 V, 100 °C, PWM 1000 and 5 A.
const TDriverInfo kInfo{"SIM", 1.01f, -1.06f};
const TDriverLimits kLimits{48000, 100, 1000, 5000};

// The lines of `text` that start with `prefix`.
std::vector<std::string> LinesOf(const std::string& text, const std::string& prefix) {
  // Splits on line feeds and keeps whole lines whose start matches; an empty prefix keeps every
  // line.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) lines.push_back(line);
  return lines;
}

// Attached, then Identified, then Status makes the driver answer, so every family appears with up
// at 1.
TEST(DriverMetricsTest, AConnectedDriverInBaseUnits) {
  DriverMetrics metrics("VMD-0042");
  metrics.Attached("VMD-0042");
  metrics.Identified(kInfo, kLimits, "/dev/hidraw3");
  metrics.Status(SampleStatus());
  // Values are in base units, such as 24.123 V, -1.5 A and limits 48000 and 5000 written as 48 and
  // 5; the switches, inputs and outputs each get one sample per named bit, and the one report with
  // code 2 counts one over-temperature error.
  EXPECT_EQ(metrics.Text(),
            "# HELP vmd220_up Whether the VMD220 is connected and answering (1) or not (0).\n"
            "# TYPE vmd220_up gauge\n"
            "vmd220_up{serial=\"VMD-0042\"} 1\n"
            "# HELP vmd220_driver_info The identification of the VMD220 connected: its versions, "
            "info text and device path as labels; always 1.\n"
            "# TYPE vmd220_driver_info gauge\n"
            "vmd220_driver_info{serial=\"VMD-0042\",path=\"/dev/hidraw3\",device_version=\"1.01\","
            "hardware_version=\"-1.06\",info_text=\"SIM\"} 1\n"
            "# HELP vmd220_supply_voltage_volts Supply voltage.\n"
            "# TYPE vmd220_supply_voltage_volts gauge\n"
            "vmd220_supply_voltage_volts{serial=\"VMD-0042\"} 24.123\n"
            "# HELP vmd220_temperature_celsius Driver temperature.\n"
            "# TYPE vmd220_temperature_celsius gauge\n"
            "vmd220_temperature_celsius{serial=\"VMD-0042\"} 70\n"
            "# HELP vmd220_potentiometer_ratio Potentiometer position, 0 to 1 (100 %).\n"
            "# TYPE vmd220_potentiometer_ratio gauge\n"
            "vmd220_potentiometer_ratio{serial=\"VMD-0042\"} 0.5\n"
            "# HELP vmd220_analog_input_volts Voltage at the 0-5 V analog input.\n"
            "# TYPE vmd220_analog_input_volts gauge\n"
            "vmd220_analog_input_volts{serial=\"VMD-0042\"} 2.5\n"
            "# HELP vmd220_current_amperes Actual motor current.\n"
            "# TYPE vmd220_current_amperes gauge\n"
            "vmd220_current_amperes{serial=\"VMD-0042\"} -1.5\n"
            "# HELP vmd220_current_limit_amperes Current limit in force.\n"
            "# TYPE vmd220_current_limit_amperes gauge\n"
            "vmd220_current_limit_amperes{serial=\"VMD-0042\"} 1.5\n"
            "# HELP vmd220_pwm_ratio Actual PWM as a ratio of its full scale, -1 to 1 (the sign "
            "is the direction).\n"
            "# TYPE vmd220_pwm_ratio gauge\n"
            "vmd220_pwm_ratio{serial=\"VMD-0042\"} -0.3\n"
            "# HELP vmd220_pwm_limit_ratio PWM limit as a ratio of its full scale.\n"
            "# TYPE vmd220_pwm_limit_ratio gauge\n"
            "vmd220_pwm_limit_ratio{serial=\"VMD-0042\"} 1\n"
            "# HELP vmd220_driver_state Driver state code: 0 idle, 1 run, 2 error, 3 stop on "
            "limit.\n"
            "# TYPE vmd220_driver_state gauge\n"
            "vmd220_driver_state{serial=\"VMD-0042\"} 2\n"
            "# HELP vmd220_error_code Driver error code: 0 none, 1 short circuit, 2 over "
            "temperature, 3 under voltage, 4 over voltage, 5 internal error.\n"
            "# TYPE vmd220_error_code gauge\n"
            "vmd220_error_code{serial=\"VMD-0042\"} 2\n"
            "# HELP vmd220_input_active Whether each of the four inputs is on (1).\n"
            "# TYPE vmd220_input_active gauge\n"
            "vmd220_input_active{serial=\"VMD-0042\",input=\"enable\"} 1\n"
            "vmd220_input_active{serial=\"VMD-0042\",input=\"direction\"} 0\n"
            "vmd220_input_active{serial=\"VMD-0042\",input=\"limit_positive\"} 1\n"
            "vmd220_input_active{serial=\"VMD-0042\",input=\"limit_negative\"} 0\n"
            "# HELP vmd220_output_active Whether each of the two outputs is on (1).\n"
            "# TYPE vmd220_output_active gauge\n"
            "vmd220_output_active{serial=\"VMD-0042\",output=\"error\"} 1\n"
            "vmd220_output_active{serial=\"VMD-0042\",output=\"current_limit\"} 0\n"
            "# HELP vmd220_switch_on Whether each of the six configuration switches is on (1).\n"
            "# TYPE vmd220_switch_on gauge\n"
            "vmd220_switch_on{serial=\"VMD-0042\",switch=\"pot_internal\"} 1\n"
            "vmd220_switch_on{serial=\"VMD-0042\",switch=\"pot_current_limit\"} 1\n"
            "vmd220_switch_on{serial=\"VMD-0042\",switch=\"soft_start\"} 0\n"
            "vmd220_switch_on{serial=\"VMD-0042\",switch=\"brake_on\"} 0\n"
            "vmd220_switch_on{serial=\"VMD-0042\",switch=\"limit_input_level\"} 0\n"
            "vmd220_switch_on{serial=\"VMD-0042\",switch=\"auto_reverse\"} 0\n"
            "# HELP vmd220_supply_voltage_max_volts Full scale of the supply voltage.\n"
            "# TYPE vmd220_supply_voltage_max_volts gauge\n"
            "vmd220_supply_voltage_max_volts{serial=\"VMD-0042\"} 48\n"
            "# HELP vmd220_temperature_max_celsius Full scale of the driver temperature.\n"
            "# TYPE vmd220_temperature_max_celsius gauge\n"
            "vmd220_temperature_max_celsius{serial=\"VMD-0042\"} 100\n"
            "# HELP vmd220_current_max_amperes Full scale of the motor current.\n"
            "# TYPE vmd220_current_max_amperes gauge\n"
            "vmd220_current_max_amperes{serial=\"VMD-0042\"} 5\n"
            "# HELP vmd220_status_reports_total Status reports received since the watch "
            "started.\n"
            "# TYPE vmd220_status_reports_total counter\n"
            "vmd220_status_reports_total{serial=\"VMD-0042\"} 1\n"
            "# HELP vmd220_errors_total Times each driver error began (a report showed it after "
            "another code or after a gap in the link), since the watch started.\n"
            "# TYPE vmd220_errors_total counter\n"
            "vmd220_errors_total{serial=\"VMD-0042\",code=\"1\",error=\"short_circuit\"} 0\n"
            "vmd220_errors_total{serial=\"VMD-0042\",code=\"2\",error=\"over_temperature\"} 1\n"
            "vmd220_errors_total{serial=\"VMD-0042\",code=\"3\",error=\"under_voltage\"} 0\n"
            "vmd220_errors_total{serial=\"VMD-0042\",code=\"4\",error=\"over_voltage\"} 0\n"
            "vmd220_errors_total{serial=\"VMD-0042\",code=\"5\",error=\"internal_error\"} 0\n"
            "# HELP vmd220_link_losses_total Times the link to an answering driver was lost, by "
            "reason, since the watch started.\n"
            "# TYPE vmd220_link_losses_total counter\n"
            "vmd220_link_losses_total{serial=\"VMD-0042\",reason=\"no_reply\"} 0\n"
            "vmd220_link_losses_total{serial=\"VMD-0042\",reason=\"unplugged\"} 0\n"
            "vmd220_link_losses_total{serial=\"VMD-0042\",reason=\"write_failed\"} 0\n");
}

// Without a driver: the up gauge at 0 and the counters, under the serial number chosen; no value,
// no identification.
TEST(DriverMetricsTest, NoDriverGivesUpZeroAndTheCountersOnly) {
  // Nothing attached or identified: only up and the counters appear.
  const DriverMetrics metrics("VMD-0042");
  const std::string text = metrics.Text();
  std::vector<std::string> samples;
  for (const std::string& line : LinesOf(text, "vmd220_")) samples.push_back(line);
  // Ten samples: up, status reports, five error codes and three link-loss reasons, all at 0.
  ASSERT_EQ(samples.size(), 10u) << text;
  EXPECT_EQ(samples[0], "vmd220_up{serial=\"VMD-0042\"} 0");
  EXPECT_EQ(samples[1], "vmd220_status_reports_total{serial=\"VMD-0042\"} 0");
  for (std::size_t i = 2; i < samples.size(); ++i)
    EXPECT_TRUE(samples[i].ends_with("} 0")) << samples[i];
  // No driver_info family at all, not even its TYPE line.
  EXPECT_EQ(LinesOf(text, "# TYPE vmd220_driver_info").size(), 0u);
}

// An error counts each time it begins: a report shows it after another code, or as the first
// report after a gap in the link; a code the panel has no text for is counted as "unknown".
TEST(DriverMetricsTest, ErrorsCountEachTimeOneBeganAcrossGaps) {
  // Codes 0,1,1,1,0,1,2,2,9,9: code 1 begins twice (reports 2 and 6), 2 and 9 once each; repeats
  // and code 0 count nothing.
  DriverMetrics metrics("S");
  metrics.Identified(kInfo, kLimits, "/dev/hidraw0");
  TDriverStatus status;
  for (const int code : {0, 1, 1, 1, 0, 1, 2, 2, 9, 9}) {
    status.errorCode = static_cast<std::uint8_t>(code);
    metrics.Status(status);
  }
  // The gap means the next report counts its code as begun even when it is the same code.
  metrics.Down(LinkFault::Vanished);  // unplugged during over temperature...
  metrics.Identified(kInfo, kLimits, "/dev/hidraw1");
  status.errorCode = 9;
  metrics.Status(status);  // ... and back, still showing the unknown error: it began again
  const std::string text = metrics.Text();
  // Code 9 gets its own row labelled unknown, after the five named codes, and reaches 2 through
  // the gap.
  EXPECT_EQ(LinesOf(text, "vmd220_errors_total"),
            (std::vector<std::string>{
                "vmd220_errors_total{serial=\"S\",code=\"1\",error=\"short_circuit\"} 2",
                "vmd220_errors_total{serial=\"S\",code=\"2\",error=\"over_temperature\"} 1",
                "vmd220_errors_total{serial=\"S\",code=\"3\",error=\"under_voltage\"} 0",
                "vmd220_errors_total{serial=\"S\",code=\"4\",error=\"over_voltage\"} 0",
                "vmd220_errors_total{serial=\"S\",code=\"5\",error=\"internal_error\"} 0",
                "vmd220_errors_total{serial=\"S\",code=\"9\",error=\"unknown\"} 2"}));
  // Eleven reports: ten before the gap and one after.
  EXPECT_EQ(LinesOf(text, "vmd220_status_reports_total"),
            std::vector<std::string>{"vmd220_status_reports_total{serial=\"S\"} 11"});
  EXPECT_EQ(LinesOf(text, "vmd220_error_code"),
            std::vector<std::string>{"vmd220_error_code{serial=\"S\"} 9"});
}

// A loss counts once per answering link, by its reason; the values go while no driver answers and
// come back with the first report after the driver identified itself again, the counters stay; a
// watch that stops loses no link.
TEST(DriverMetricsTest, LinkLossesCountByReasonAndValuesGoWhileDown) {
  DriverMetrics metrics("S");
  // No link was answering yet, so this counts no loss.
  metrics.Down(LinkFault::NoSuchSerial);  // none at the start: no loss
  const struct {
    LinkFault fault;
    const char* reason;
  } losses[] = {{LinkFault::Vanished, "unplugged"},
                {LinkFault::NoReply, "no_reply"},
                {LinkFault::WriteFailed, "write_failed"},
                {LinkFault::Vanished, "unplugged"}};
  // Four losses, Vanished twice, so unplugged ends at 2 and the other reasons at 1.
  for (const auto& loss : losses) {
    // Before Identified in this link the report gives no values, though it still counts as a
    // report.
    metrics.Status(SampleStatus());  // a report before the driver identified itself is no value
    metrics.Identified(kInfo, kLimits, "/dev/hidraw0");
    // No values until the first report of this link: none from before the gap, none from before
    // the identification.
    EXPECT_EQ(LinesOf(metrics.Text(), "vmd220_temperature_celsius").size(), 0u) << loss.reason;
    metrics.Status(SampleStatus());
    EXPECT_EQ(LinesOf(metrics.Text(), "vmd220_temperature_celsius").size(), 1u);
    metrics.Down(loss.fault);
    // A second Down in the same gap counts no new loss.
    metrics.Down(LinkFault::NoSuchSerial);  // looked for again: still the same gap
    const std::string text = metrics.Text();
    // While down, up reads 0 and the values, identification and full scales are all left out.
    EXPECT_EQ(LinesOf(text, "vmd220_up"), std::vector<std::string>{"vmd220_up{serial=\"S\"} 0"});
    EXPECT_EQ(LinesOf(text, "vmd220_temperature_celsius").size(), 0u) << loss.reason;
    EXPECT_EQ(LinesOf(text, "vmd220_driver_info").size(), 0u) << loss.reason;
    EXPECT_EQ(LinesOf(text, "vmd220_supply_voltage_max_volts").size(), 0u) << loss.reason;
  }
  // Stopped after identification counts no loss, and up reads 0 after it.
  metrics.Identified(kInfo, kLimits, "/dev/hidraw0");
  metrics.Stopped();
  // The three reasons always appear in this order, each with its own count.
  EXPECT_EQ(LinesOf(metrics.Text(), "vmd220_link_losses_total"),
            (std::vector<std::string>{
                "vmd220_link_losses_total{serial=\"S\",reason=\"no_reply\"} 1",
                "vmd220_link_losses_total{serial=\"S\",reason=\"unplugged\"} 2",
                "vmd220_link_losses_total{serial=\"S\",reason=\"write_failed\"} 1"}));
  EXPECT_EQ(LinesOf(metrics.Text(), "vmd220_up"),
            std::vector<std::string>{"vmd220_up{serial=\"S\"} 0"});
}

// Without a serial number chosen the driver attached last labels the series, also once it is
// gone; one chosen labels them whatever is attached.
TEST(DriverMetricsTest, TheSerialLabelIsTheChosenOneOrTheDriversAttached) {
  // Without a chosen serial the label is empty until a driver is attached.
  DriverMetrics any;
  EXPECT_EQ(LinesOf(any.Text(), "vmd220_up"), std::vector<std::string>{"vmd220_up{serial=\"\"} 0"});
  any.Attached("A-1");
  any.Identified(kInfo, kLimits, "/dev/hidraw0");
  // After the loss the label keeps the serial attached last.
  any.Down(LinkFault::Vanished);
  EXPECT_EQ(LinesOf(any.Text(), "vmd220_up"),
            std::vector<std::string>{"vmd220_up{serial=\"A-1\"} 0"});
  // A chosen serial labels the series whatever serial is attached.
  DriverMetrics chosen("B-2");
  chosen.Attached("other");
  EXPECT_EQ(LinesOf(chosen.Text(), "vmd220_up"),
            std::vector<std::string>{"vmd220_up{serial=\"B-2\"} 0"});
}

// Device texts reach the labels escaped, and no line of the file is made by one.
TEST(DriverMetricsTest, HostileDeviceTextsStayInsideTheirLabels) {
  // The serial, info text and path each try to close their label and start a new line.
  DriverMetrics metrics(std::string("x\"} vmd220_up 1\n\\"));
  metrics.Identified({"A\"\n\x1b\xff", 1.0f, 1.0f}, kLimits, "/dev/\"}\nfake 1");
  const std::string text = metrics.Text();
  // Versions print as 1.00; ESC in the info text becomes a replacement, but byte 0xFF arrives as
  // the two-byte UTF-8 form of U+00FF, so the info text is read one character per byte before
  // escaping, unlike a raw label value.
  EXPECT_EQ(LinesOf(text, "vmd220_driver_info{"),
            std::vector<std::string>{
                "vmd220_driver_info{serial=\"x\\\"} vmd220_up 1\\n\\\\\",path=\"/dev/\\\"}\\nfake "
                "1\",device_version=\"1.00\",hardware_version=\"1.00\",info_text=\"A\\\"\\n" +
                kFffd + "\xC3\xBF\"} 1"});
  // Every line starts with vmd220_ or "# ", so no device text began a line of its own.
  for (const std::string& line : LinesOf(text, ""))
    EXPECT_TRUE(line.starts_with("vmd220_") || line.starts_with("# ")) << line;
}

// No ratio of no full scale: a driver that states no PWM full scale gives no PWM ratios.
TEST(DriverMetricsTest, NoPwmRatioWithoutItsFullScale) {
  DriverMetrics metrics("S");
  // A pwmMax of 0 leaves no full scale to divide by.
  metrics.Identified(kInfo, {48000, 100, 0, 5000}, "/dev/hidraw0");
  metrics.Status(SampleStatus());
  const std::string text = metrics.Text();
  // The prefix vmd220_pwm matches both PWM ratios, and neither appears, while the other values
  // still do.
  EXPECT_EQ(LinesOf(text, "vmd220_pwm").size(), 0u);
  EXPECT_EQ(LinesOf(text, "vmd220_temperature_celsius").size(), 1u);
}

}  // namespace
}  // namespace vmd::records
