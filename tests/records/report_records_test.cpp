// SPDX-License-Identifier: GPL-3.0-or-later
// What vmd220ctl prints: device texts made harmless for terminals, JSON and CSV; the status record
// carries exactly the panel's content; unknown state and error codes leave captions as they were.
#include "records/report_records.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>

#include "common/number_text.h"
#include "display/status_panel.h"
#include "records/record_writer.h"
#include "records/text_escape.h"
#include "tests/support/read_csv.h"

namespace vmd::records {
namespace {

// One input with its expected output from each of the three escapers; each row of the table below
// drives all three checks at once.
struct EscapeCase {
  std::string in;    // UTF-8, or bytes that are not
  std::string text;  // EscapeControls
  std::string json;  // JsonString
  std::string csv;   // CsvString of a device text
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

// Each escaper gets the same input on its own. CsvString is told the text came from a device,
// which turns on the formula guard seen in the last rows.
TEST_P(EscapeTest, Escapes) {
  EXPECT_EQ(EscapeControls(GetParam().in), GetParam().text);
  EXPECT_EQ(JsonString(GetParam().in), GetParam().json);
  EXPECT_EQ(CsvString(GetParam().in, /*fromDevice=*/true), GetParam().csv);
}

// The UTF-8 form of U+FFFD, which JSON and CSV put where text output writes an escape for an
// invalid byte.
const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeTest,
    ::testing::Values(
        EscapeCase{"VMD220 ", "VMD220 ", "\"VMD220 \"", "\"VMD220 \""},
        EscapeCase{"", "", "\"\"", "\"\""},
        EscapeCase{"a\"b\\c,d", "a\"b\\\\c,d", "\"a\\\"b\\\\c,d\"", "\"a\"\"b\\c,d\""},
        EscapeCase{"x\ny\x1b[2J\x7f", "x\\x0Ay\\x1B[2J\\x7F", "\"x\\u000ay\\u001b[2J\\u007f\"",
                   "\"x\ny" + kFffd + "[2J" + kFffd + "\""},
        // C1 controls (CSI, OSC) and bidirectional overrides and isolates.
        EscapeCase{"a\xC2\x9B"
                   "31m\xC2\x9D",
                   "a\\u009B31m\\u009D", "\"a\\u009b31m\\u009d\"",
                   "\"a" + kFffd + "31m" + kFffd + "\""},
        EscapeCase{"\xE2\x80\xAEgnp.exe\xE2\x81\xA6", "\\u202Egnp.exe\\u2066",
                   "\"\\u202egnp.exe\\u2066\"", "\"" + kFffd + "gnp.exe" + kFffd + "\""},
        EscapeCase{"\xC3\xA9t\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9\xF0\x9F\x98\x80",
                   "\"\xC3\xA9t\xC3\xA9\xF0\x9F\x98\x80\"",
                   "\"\xC3\xA9t\xC3\xA9\xF0\x9F\x98\x80\""},
        // Bytes that are no valid UTF-8 (a lone byte, an overlong form, a surrogate).
        EscapeCase{"\xE9\xC0\xAF\xED\xA0\x80", "\\xE9\\xC0\\xAF\\xED\\xA0\\x80",
                   "\"" + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd + "\"",
                   "\"" + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd + "\""},
        // Spreadsheet formulas from a device are made inert in CSV only.
        EscapeCase{"=1+1", "=1+1", "\"=1+1\"", "\"'=1+1\""},
        EscapeCase{"@SUM(A1)", "@SUM(A1)", "\"@SUM(A1)\"", "\"'@SUM(A1)\""},
        EscapeCase{"-2+3", "-2+3", "\"-2+3\"", "\"'-2+3\""},
        EscapeCase{"\t+", "\\x09+", "\"\\u0009+\"", "\"'\t+\""}));

// 0x81 and 0x9D have no Windows-1252 character, so they map to the code points of the same number,
// U+0081 and U+009D, instead of failing.
TEST(Windows1252Test, EveryByteBecomesItsCharacter) {
  EXPECT_EQ(Utf8FromWindows1252("A\xE9\x80\x9F\x81\x9D"),
            "A\xC3\xA9\xE2\x82\xAC\xC5\xB8\xC2\x81\xC2\x9D");  // A é € Ÿ, U+0081, U+009D
  std::string all;
  // Every byte value but zero; if any mapped to an invalid sequence, JsonString would put U+FFFD
  // in its output.
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string utf8 = Utf8FromWindows1252(all);
  EXPECT_EQ(JsonString(utf8).find(kFffd), std::string::npos);  // always valid UTF-8
}

using testing::ReadCsv;

// Hostile info texts from the driver go through all three formats: JSON and CSV read back give the
// decoded text (in CSV with controls as U+FFFD and formulas made inert, as documented), the text
// format carries no control at all, and every output is valid UTF-8.
TEST(DeviceTextTest, HostileInfoTextsComeBackThroughJsonAndCsvAndNeverReachATerminal) {
  const struct {
    std::string raw;      // bytes as the driver sends them
    std::string decoded;  // as Windows-1252, in UTF-8
    std::string csv;      // what a CSV reader gives back
  } cases[] = {
      {"A", "A", "A"},
      {"\x1b]0;x\x07", "\x1b]0;x\x07", kFffd + "]0;x" + kFffd},
      {"a\x9D"
       "b\x81",
       "a\xC2\x9D"
       "b\xC2\x81",
       "a" + kFffd + "b" + kFffd},
      {"\xE9t\xE9 \x80", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
      {"=1+1", "=1+1", "'=1+1"},
      {"+A", "+A", "'+A"},
      {"\"q\",c\r\nd", "\"q\",c\r\nd", "\"q\",c\r\nd"},
      {"a\\b", "a\\b", "a\\b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(EscapeControls(c.raw));
    // No limits and no path, so only the info text differs between cases.
    const OutputRecord record = InfoRecord(TDriverInfo{c.raw, 1.01f, 1.0f}, {}, std::nullopt);

    std::ostringstream json;
    RecordWriter(json, Format::Json, Schema::Reports).Write(record);
    // Parsing the JSON back, rather than matching bytes, checks that the escapes round-trip to
    // exactly the decoded text.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json.str()));
    ASSERT_TRUE(document.isObject()) << json.str();
    EXPECT_EQ(document.object().value("infoText").toString().toStdString(), c.decoded);

    std::ostringstream csv;
    RecordWriter(csv, Format::Csv, Schema::Reports).Write(record);
    const auto rows = ReadCsv(csv.str());
    // One header row and one data row: the CR LF and quotes inside the cell must not split the
    // row.
    ASSERT_EQ(rows.size(), 2u) << csv.str();
    const auto& header = rows[0];
    // The column is looked up by name, so the test holds whatever column order the schema has.
    const auto column = std::find(header.begin(), header.end(), "infoText") - header.begin();
    ASSERT_EQ(rows[1].size(), header.size());
    EXPECT_EQ(rows[1][static_cast<std::size_t>(column)], c.csv);

    std::ostringstream text;
    RecordWriter(text, Format::Text, Schema::Reports).Write(record);
    // QString::fromUtf8 replaces invalid sequences, so any change on the round trip means the
    // output was not valid UTF-8.
    for (const std::string& out : {json.str(), csv.str(), text.str()})
      EXPECT_EQ(QString::fromUtf8(out).toUtf8().toStdString(), out) << "not valid UTF-8: " << out;
    // Bytes 0x80 and above pass this check because they belong to multibyte UTF-8. C1 controls are
    // encoded that way, hence the two searches that follow.
    for (const char shown : text.str()) {
      const auto byte = static_cast<unsigned char>(shown);
      EXPECT_TRUE(byte >= 0x20 || byte == '\n')
          << "control " << unsigned{byte} << " in " << text.str();
    }
    EXPECT_EQ(text.str().find("\xC2\x9D"), std::string::npos);
    EXPECT_EQ(text.str().find("\xC2\x81"), std::string::npos);
  }
}

// Flattens a record's fields by key; a duplicate key keeps the later value.
std::map<std::string, FieldValue> FieldMap(const OutputRecord& record) {
  std::map<std::string, FieldValue> map;
  for (const Field& field : record.fields) map[field.key] = field.value;
  return map;
}

// Only the five arguments vary between parameter rows; the other fields stay fixed.
TDriverStatus Status(std::uint8_t switches, std::uint16_t potentiometer, std::int32_t currentAct,
                     std::uint8_t state, std::uint8_t error) {
  TDriverStatus s;
  s.switches = switches;
  s.inputs = 0b1010;
  s.outputs = 0b11000;
  s.potentiometer = potentiometer;
  s.analogInput = 2550;
  s.currentAct = currentAct;
  s.currentLimit = 1234567;
  s.supplyVoltage = 499;
  s.temperature = 70;
  s.pwmAct = -300;
  s.pwmLimit = 29;
  s.driverState = state;
  s.errorCode = error;
  return s;
}

class StatusRecordTest : public ::testing::TestWithParam<TDriverStatus> {};

TEST_P(StatusRecordTest, CarriesThePanelContentAndTheRawValues) {
  const TDriverLimits limits{48000, 0, 100, 3000};
  const TDriverStatus& status = GetParam();
  StatusRecords records;
  const auto fields = FieldMap(records.Record(status, limits, std::nullopt));
  // The record must match what the window's panel shows with "." as the separator.
  const PanelContent panel = StatusPanelContent(status, limits, ".");
  const char* const boxKeys[] = {
      "switchPotInternal",     "switchPotCurrentLimit", "switchSoftStart", "switchBrakeOn",
      "switchLimitInputLevel", "switchAutoReverse",     "inputEnable",     "inputDirection",
      "inputLimitPositive",    "inputLimitNegative",    "outputError",     "outputCurrentLimit"};
  // Boxes are matched by index, so boxKeys must keep the panel's box order. A box counts as on
  // when its panel text is "ON".
  for (std::size_t i = 0; i < kBoxCount; ++i) {
    EXPECT_EQ(fields.at(boxKeys[i]), FieldValue{panel.boxes[i].look.text == "ON"}) << boxKeys[i];
  }
  const char* const rowKeys[] = {"supplyVoltage", "temperature", "potentiometer", "analogInput",
                                 "currentLimit",  "currentAct",  "pwmLimit",      "pwmAct"};
  for (std::size_t i = 0; i < kValueRowCount; ++i) {
    const std::string key = rowKeys[i];
    // Panel captions may carry trailing spaces, which the record field drops.
    std::string caption = panel.values[i].caption;
    while (caption.ends_with(' ')) caption.pop_back();  // as the panel shows it, unpadded
    EXPECT_EQ(fields.at(key + "Text"), FieldValue{caption}) << key;
    EXPECT_EQ(fields.at(key + "Bar"), FieldValue{std::int64_t{panel.values[i].barPosition}});
  }
  EXPECT_EQ(fields.at("kind"), FieldValue{std::string("status")});
  EXPECT_EQ(fields.at("workModeText"), FieldValue{panel.workMode});
  EXPECT_EQ(fields.at("switches"), FieldValue{std::int64_t{status.switches}});
  EXPECT_EQ(fields.at("currentAct_mA"), FieldValue{std::int64_t{status.currentAct}});
  EXPECT_EQ(fields.at("pwmAct"), FieldValue{std::int64_t{status.pwmAct}});
  EXPECT_EQ(fields.at("supplyVoltage_mV"), FieldValue{std::int64_t{status.supplyVoltage}});
  EXPECT_EQ(fields.at("pwmMax"), FieldValue{std::int64_t{limits.pwmMax}});
  // With no time argument the record has no time field at all, not an empty one.
  EXPECT_FALSE(fields.contains("time"));
}

// The numbers beside the raw values: exact decimals of the raw integers.
TEST(StatusRecordsTest, ScaledValuesAreExactDecimals) {
  // Value-initialised, so every field not set below is zero.
  TDriverStatus status{};
  status.supplyVoltage = 24123;
  status.analogInput = 5;
  status.currentAct = -1500;
  // The most negative current checks the scaling for overflow: -2147483648 mA must become
  // -2147483.648 A.
  status.currentLimit = INT32_MIN;
  status.potentiometer = 1234;  // 37.3939... per cent
  status.pwmAct = -300;
  StatusRecords records;
  const auto fields = FieldMap(records.Record(status, {48000, 100, 1000, 3000}, std::nullopt));
  // Milli-units become decimals with three places, compared as the decimal text of a Number: 24123
  // mV is 24.123 V and 5 mV is 0.005 V.
  EXPECT_EQ(fields.at("supplyVoltage_V"), FieldValue{Number{"24.123"}});
  EXPECT_EQ(fields.at("analogInput_V"), FieldValue{Number{"0.005"}});
  EXPECT_EQ(fields.at("currentAct_A"), FieldValue{Number{"-1.500"}});
  EXPECT_EQ(fields.at("currentLimit_A"), FieldValue{Number{"-2147483.648"}});
  EXPECT_EQ(fields.at("potentiometer_percent"), FieldValue{Number{"37.39"}});
  // -300 against these limits gives a whole -30 per cent, held as an integer rather than a Number.
  EXPECT_EQ(fields.at("pwmAct_percent"), FieldValue{std::int64_t{-30}});
  // The caption shows two decimals where the scaled field shows three.
  EXPECT_EQ(fields.at("currentActText"), FieldValue{std::string("-1.50 A")});
  EXPECT_EQ(fields.at("errorText"), FieldValue{std::string("")});  // " " in the window
}

// The rows run from an all-zero status to all six switches on with the most negative current, and
// cover states 0 to 3 with errors 0, 1, 4 and 5.
INSTANTIATE_TEST_SUITE_P(Statuses, StatusRecordTest,
                         ::testing::Values(TDriverStatus{}, Status(0b11, 1650, -1500, 2, 1),
                                           Status(0b01, 32984, -4, 3, 5),
                                           Status(0b10, 65535, -5, 1, 0),
                                           Status(0b111111, 0, INT32_MIN, 0, 4)));

TEST(StatusRecordsTest, UnknownStateAndErrorLeaveTheCaptionsAsTheWindowDoes) {
  // One StatusRecords serves all steps, so each step starts from the captions the previous one
  // left.
  StatusRecords records;
  const TDriverLimits limits{};
  struct Step {
    std::uint8_t state;
    std::uint8_t error;
    const char* stateCaption;
    const char* errorCaption;
    const char* stateLine;
    const char* errorLine;
  };
  // Trace of the steps. In the first, both codes are unknown and keep the starting captions Stop
  // and None. The second sets Run and a blank error. In the third, the unknown state keeps Run
  // while error 2 sets Over temperature. In the fourth, state 3 sets Stop on limit and the unknown
  // error keeps Over temperature.
  const Step steps[] = {
      {7, 9, "Stop", "None", "Driver status  Stop  (state code 7 unknown: caption unchanged)\n",
       "Driver error   None  (error code 9 unknown: caption unchanged)\n"},
      {1, 0, "Run", " ", "Driver status  Run\n", "Driver error    \n"},
      {7, 2, "Run", "Over temperature",
       "Driver status  Run  (state code 7 unknown: caption unchanged)\n",
       "Driver error   Over temperature\n"},
      {3, 9, "Stop on limit ", "Over temperature", "Driver status  Stop on limit \n",
       "Driver error   Over temperature  (error code 9 unknown: caption unchanged)\n"},
  };
  for (const Step& step : steps) {
    TDriverStatus status;
    status.driverState = step.state;
    status.errorCode = step.error;
    const OutputRecord record = records.Record(status, limits, std::nullopt);
    const auto fields = FieldMap(record);
    std::string state = step.stateCaption;
    std::string error = step.errorCaption;
    while (state.ends_with(' ')) state.pop_back();
    while (error.ends_with(' ')) error.pop_back();
    // The record's text lines keep a caption's trailing space; the fields drop it.
    EXPECT_EQ(fields.at("driverStateText"), FieldValue{state});
    EXPECT_EQ(fields.at("errorText"), FieldValue{error});
    // The text line adds a note naming the unknown code; the fields carry only the caption.
    EXPECT_NE(record.text.find(step.stateLine), std::string::npos) << record.text;
    EXPECT_NE(record.text.find(step.errorLine), std::string::npos) << record.text;
    // The raw state code is kept even when it is unknown.
    EXPECT_EQ(fields.at("driverState"), FieldValue{std::int64_t{step.state}});
  }
}

TEST(InfoRecordTest, DeviceTextIsEscapedInTextAndKeptInJson) {
  // 0xE9 is é in Windows-1252; 0x1B and 0x07 are controls.
  TDriverInfo info{"A\x1b]0;x\x07\xE9", 1.27f, -1.28f};
  const OutputRecord record = InfoRecord(info, {}, std::nullopt);
  // The text escapes the controls but keeps é as UTF-8.
  EXPECT_NE(record.text.find("Info text         A\\x1B]0;x\\x07\xC3\xA9\n"), std::string::npos)
      << record.text;
  EXPECT_NE(record.text.find("Hardware version  -1.28\n"), std::string::npos);
  std::ostringstream json;
  RecordWriter(json, Format::Json, Schema::Reports).Write(record);
  EXPECT_NE(json.str().find("\"infoText\":\"A\\u001b]0;x\\u0007\xC3\xA9\""), std::string::npos)
      << json.str();
  EXPECT_NE(json.str().find(R"("deviceVersion":1.27,"hardwareVersion":-1.28,)"), std::string::npos)
      << json.str();
  // No path was given, so no path key appears.
  EXPECT_EQ(json.str().find("path"), std::string::npos);
}

// vmd220ctl writes every number with ".", whatever separator the process's number texts were set
// to (the window's setting): the connection text included.
TEST(InfoRecordTest, NumbersTakeThePointEvenWhenTheProcessUsesAComma) {
  // The process-wide separator is restored right after the one call that needs the comma, so the
  // assertions and later tests run with ".".
  SetDecimalSeparator(",");
  const OutputRecord record = InfoRecord(TDriverInfo{"A", 1.01f, -1.06f}, {}, std::nullopt);
  SetDecimalSeparator(".");
  // The connection line, like the version lines, uses "." despite the comma set above.
  EXPECT_NE(record.text.find("Connection        Connected to VMD220 ver.: 1.01   A\n"),
            std::string::npos)
      << record.text;
  EXPECT_NE(record.text.find("Device version    1.01\n"), std::string::npos);
  EXPECT_NE(record.text.find("Hardware version  -1.06\n"), std::string::npos);
}

// One header for the whole stream; status rows carry the texts and versions of the info record
// before them.
TEST(RecordWriterTest, CsvHasOneHeaderAndStatusRowsCarryTheInfo) {
  std::ostringstream out;
  RecordWriter writer(out, Format::Csv, Schema::Reports);
  StatusRecords records;
  // A status before any info record: its info columns stay empty.
  writer.Write(records.Record(TDriverStatus{}, {}, std::nullopt));
  // The writer remembers this info record's text, versions, limits and path and fills them into
  // later status rows.
  writer.Write(InfoRecord(TDriverInfo{"A", 1.01f, 1.0f}, {48000, 100, 1000, 3000}, "/dev/hidraw3"));
  writer.Write(records.Record(TDriverStatus{}, {48000, 100, 1000, 3000}, "t1"));
  const auto rows = ReadCsv(out.str());
  ASSERT_EQ(rows.size(), 4u) << out.str();
  const auto& header = rows[0];
  // The header is written once, from the schema, and holds the columns of every record kind.
  EXPECT_EQ(header, SchemaColumns(Schema::Reports));
  const auto cell = [&](std::size_t row, const std::string& key) {
    return rows[row][static_cast<std::size_t>(std::find(header.begin(), header.end(), key) -
                                              header.begin())];
  };
  for (std::size_t row = 1; row < rows.size(); ++row) EXPECT_EQ(rows[row].size(), header.size());
  EXPECT_EQ(cell(1, "kind"), "status");
  EXPECT_EQ(cell(1, "infoText"), "");
  EXPECT_EQ(cell(2, "kind"), "info");
  EXPECT_EQ(cell(2, "supplyVoltageText"), "");
  EXPECT_EQ(cell(3, "kind"), "status");
  // The status record's third argument becomes its time column.
  EXPECT_EQ(cell(3, "time"), "t1");
  EXPECT_EQ(cell(3, "infoText"), "A");
  EXPECT_EQ(cell(3, "path"), "/dev/hidraw3");
  EXPECT_EQ(cell(3, "deviceVersion"), "1.01");
  EXPECT_EQ(cell(3, "supplyMax_mV"), "48000");
  // CSV rows end in CR LF.
  EXPECT_NE(out.str().find("\r\n"), std::string::npos);
}

TEST(RecordWriterTest, TextBlocksStandApartByAnEmptyLine) {
  std::ostringstream out;
  RecordWriter writer(out, Format::Text, Schema::Reports);
  // Records with no fields; only their text matters here.
  writer.Write({{}, "one\n"});
  writer.Write({{}, "two\n"});
  // A blank line goes between blocks, but none after the last.
  EXPECT_EQ(out.str(), "one\n\ntwo\n");
}

}  // namespace
}  // namespace vmd::records
