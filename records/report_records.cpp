// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/report_records.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

#include "common/eight_bit_text.h"
#include "display/driver_texts.h"
#include "display/status_panel.h"
#include "display/value_presentation.h"
#include "records/text_escape.h"

namespace vmd::records {
namespace {

// Builds the records the writer prints: device listings, info, status and link records, each as
// keyed fields plus a text block for people, and names the columns of both CSV schemas. A status
// record takes the raw report, adds scaled values, and adds the captions, bars and box states that
// StatusPanelContent computes. StatusRecords keeps captions_ across calls, so a record's state and
// error texts can come from earlier reports. The field keys must match ReportColumns, because the
// CSV writer looks each column up by key and the reader finds its columns by these names.
constexpr std::string_view kSeparator = ".";

// Four uppercase hex digits with zero padding, so 0x1A gives 001A.
std::string Hex4(std::uint16_t value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04X", unsigned{value});
  return buffer;
}

// "name" padded to `width` columns.
std::string Padded(std::string_view text, std::size_t width) {
  // Pads but never truncates, so a longer text pushes the next column right.
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// Names of the value rows in the text output, top to bottom as the window shows them.
constexpr std::array<std::string_view, kValueRowCount> kValueRowTitles{
    "Power supply",  "Temperature", "Potentiometer", "Analog input",
    "Current limit", "Current act", "PWM limit",     "PWM act"};

// `thousandths` / 1000 as a decimal with three places ("24.123", "-1.500").
Number Thousandths(std::int64_t thousandths) {
  // The magnitude is negated in unsigned arithmetic, so even the most negative value has one. For
  // example, 24123 gives 24.123, -1500 gives -1.500 and -5 gives -0.005.
  const std::uint64_t magnitude = thousandths < 0 ? 0 - static_cast<std::uint64_t>(thousandths)
                                                  : static_cast<std::uint64_t>(thousandths);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%llu.%03llu", thousandths < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 1000),
                static_cast<unsigned long long>(magnitude % 1000));
  return {buffer};
}

// The potentiometer reading (0...3300 for 0...100 %) in per cent, rounded to two places.
Number PotentiometerPercent(std::uint16_t reading) {
  // Adding 33, half of 66, rounds to the nearest hundredth. A reading of 3300 gives 660033 / 66 =
  // 10000, printed as 100.00, and a reading of 1 gives 233 / 66 = 3, printed as 0.03.
  const std::uint64_t hundredths = (std::uint64_t{reading} * 200 + 33) / 66;  // reading * 100 / 33
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%llu.%02llu",
                static_cast<unsigned long long>(hundredths / 100),
                static_cast<unsigned long long>(hundredths % 100));
  return {buffer};
}

// A panel text without the blanks that pad it in the window ("24 V " gives "24 V").
std::string Unpadded(std::string_view text) {
  // A text of only blanks becomes empty. Otherwise the text runs from the first to the last
  // non-blank character.
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The twelve boxes, by the signal each shows (SW1...SW6, IN1...IN4, OUT1, OUT2).
constexpr std::array<std::string_view, kBoxCount> kBoxKeys{
    "switchPotInternal",     "switchPotCurrentLimit", "switchSoftStart", "switchBrakeOn",
    "switchLimitInputLevel", "switchAutoReverse",     "inputEnable",     "inputDirection",
    "inputLimitPositive",    "inputLimitNegative",    "outputError",     "outputCurrentLimit"};

// The order here is the CSV header order, and the reader requires a header to start with exactly
// this list. Reordering or inserting columns makes earlier recordings read as another schema
// version.
std::vector<std::string> ReportColumns() {
  std::vector<std::string> columns{"kind",     "time",           "linkEvent",     "linkDetail",
                                   "path",     "connectionText", "deviceVersion", "hardwareVersion",
                                   "infoText", "inputs",         "outputs",       "switches",
                                   "reserved"};
  // The box columns follow kBoxKeys order, the same order that Record uses to index panel.boxes.
  for (const std::string_view key : kBoxKeys) columns.emplace_back(key);
  for (const char* key : {"supplyVoltage_mV",
                          "supplyVoltage_V",
                          "supplyVoltageText",
                          "supplyVoltageBar",
                          "temperature_C",
                          "temperatureText",
                          "temperatureBar",
                          "potentiometer",
                          "potentiometer_percent",
                          "potentiometerText",
                          "potentiometerBar",
                          "analogInput_mV",
                          "analogInput_V",
                          "analogInputText",
                          "analogInputBar",
                          "currentLimit_mA",
                          "currentLimit_A",
                          "currentLimitText",
                          "currentLimitBar",
                          "currentAct_mA",
                          "currentAct_A",
                          "currentActText",
                          "currentActBar",
                          "pwmLimit",
                          "pwmLimit_percent",
                          "pwmLimitText",
                          "pwmLimitBar",
                          "pwmAct",
                          "pwmAct_percent",
                          "pwmActText",
                          "pwmActBar",
                          "driverState",
                          "driverStateText",
                          "errorCode",
                          "errorText",
                          "workModeText",
                          "supplyMax_mV",
                          "temperatureMax_C",
                          "pwmMax",
                          "currentMax_mA"})
    columns.emplace_back(key);
  return columns;
}

// The same four keys the reader parses for every status and info row.
void AppendLimits(std::vector<Field>& fields, const TDriverLimits& limits) {
  fields.push_back({"supplyMax_mV", std::int64_t{limits.supplyMax}});
  fields.push_back({"temperatureMax_C", std::int64_t{limits.temperatureMax}});
  fields.push_back({"pwmMax", std::int64_t{limits.pwmMax}});
  fields.push_back({"currentMax_mA", std::int64_t{limits.currentMax}});
}

}  // namespace

// Copies the device's fields and turns its name and serial number into UTF-8 text.
DeviceListing ListingOf(const ListedDevice& device) {
  DeviceListing listing;
  listing.name =
      Utf8FromEightBit(DeviceDisplayName(device.productName, device.vendorId, device.productId));
  listing.vendorId = device.vendorId;
  listing.productId = device.productId;
  listing.path = device.path;
  listing.serialNumber = Utf8FromUtf16(device.serialNumber);
  listing.driver = device.driver;
  listing.driverIndex = device.driverIndex;
  listing.readWrite = device.readWrite;
  return listing;
}

// driverIndex is absent when the device has none, which gives null in JSON and an empty CSV cell.
// The vendor and product ids are four-digit hex text, not numbers.
OutputRecord ListingRecord(const DeviceListing& device) {
  OutputRecord record;
  record.fields = {
      {"name", DeviceText{device.name}},
      {"vendorId", Hex4(device.vendorId)},
      {"productId", Hex4(device.productId)},
      {"path", DeviceText{device.path}},
      {"serialNumber", DeviceText{device.serialNumber}},
      {"driver", device.driver},
      {"driverIndex",
       device.driverIndex ? FieldValue{std::int64_t{*device.driverIndex}} : FieldValue{}},
      {"readWrite", device.readWrite},
  };
  return record;
}

std::string ListingTable(const std::vector<DeviceListing>& devices) {
  // The widths start at the lengths of the PATH and SERIAL headings and grow to the longest
  // escaped text, so the columns line up with what is printed.
  std::size_t pathWidth = 4;
  std::size_t serialWidth = 6;
  const auto serial = [](const DeviceListing& device) {
    return device.serialNumber.empty() ? std::string("-") : EscapeControls(device.serialNumber);
  };
  for (const DeviceListing& device : devices) {
    pathWidth = std::max(pathWidth, EscapeControls(device.path).size());
    serialWidth = std::max(serialWidth, serial(device).size());
  }
  std::ostringstream out;
  out << "INDEX  DRIVER  RW   VID   PID   " << Padded("PATH", pathWidth) << "  "
      << Padded("SERIAL", serialWidth) << "  NAME\n";
  for (const DeviceListing& device : devices) {
    out << Padded(device.driverIndex ? std::to_string(*device.driverIndex) : "-", 7)
        << Padded(device.driver ? "yes" : "no", 8) << Padded(device.readWrite ? "yes" : "no", 5)
        << Hex4(device.vendorId) << "  " << Hex4(device.productId) << "  "
        << Padded(EscapeControls(device.path), pathWidth) << "  "
        << Padded(serial(device), serialWidth) << "  " << EscapeControls(device.name) << '\n';
  }
  // An empty list still prints the heading row, followed by this note.
  if (devices.empty()) out << "(no HID device present)\n";
  return out.str();
}

// Converts the device's eight-bit texts to UTF-8 and formats both versions with kSeparator between
// their parts.
InfoTexts InfoTextsOf(const TDriverInfo& info, const std::optional<std::string>& path) {
  InfoTexts texts;
  texts.path = path;
  texts.connectionText = Utf8FromWindows1252(ConnectionText(info, kSeparator));
  texts.deviceVersion = VersionText(info.deviceVersion, kSeparator);
  texts.hardwareVersion = VersionText(info.hardwareVersion, kSeparator);
  texts.infoText = Utf8FromWindows1252(info.infoText);
  return texts;
}

OutputRecord InfoRecord(const TDriverInfo& info, const TDriverLimits& limits,
                        const std::optional<std::string>& path) {
  return InfoRecord(InfoTextsOf(info, path), limits);
}

// path is written only when it is known. The versions are stored as Number, whose text JsonValue
// and CsvValue write unquoted as it stands.
OutputRecord InfoRecord(const InfoTexts& texts, const TDriverLimits& limits) {
  OutputRecord record;
  auto& f = record.fields;
  f.push_back({"kind", std::string("info")});
  if (texts.path) f.push_back({"path", DeviceText{*texts.path}});
  f.push_back({"connectionText", DeviceText{texts.connectionText}});
  f.push_back({"deviceVersion", Number{texts.deviceVersion}});
  f.push_back({"hardwareVersion", Number{texts.hardwareVersion}});
  f.push_back({"infoText", DeviceText{texts.infoText}});
  AppendLimits(f, limits);
  std::ostringstream text;
  if (texts.path) text << "Path              " << EscapeControls(*texts.path) << '\n';
  text << "Connection        " << EscapeControls(texts.connectionText) << '\n'
       << "Device version    " << EscapeControls(texts.deviceVersion) << '\n'
       << "Hardware version  " << EscapeControls(texts.hardwareVersion) << '\n'
       << "Info text         " << EscapeControls(texts.infoText) << '\n'
       << "Supply max        " << limits.supplyMax << " mV\n"
       << "Temperature max   " << limits.temperatureMax << " C\n"
       << "PWM max           " << limits.pwmMax << '\n'
       << "Current max       " << limits.currentMax << " mA\n";
  record.text = text.str();
  return record;
}

OutputRecord StatusRecords::Record(const TDriverStatus& status, const TDriverLimits& limits,
                                   const std::optional<std::string>& time) {
  const PanelContent panel = StatusPanelContent(status, limits, kSeparator);
  // Follow must come before captions_.State() and captions_.Error() below, since those read what
  // it keeps from this and earlier panels.
  captions_.Follow(panel);

  OutputRecord record;
  auto& f = record.fields;
  f.push_back({"kind", std::string("status")});
  if (time) f.push_back({"time", *time});
  const auto raw = [&f](const char* key, std::int64_t value) { f.push_back({key, value}); };
  raw("inputs", status.inputs);
  raw("outputs", status.outputs);
  raw("switches", status.switches);
  raw("reserved", status.reserved);
  // A box counts as true only when its look text is exactly ON.
  for (std::size_t i = 0; i < kBoxCount; ++i)
    f.push_back({std::string(kBoxKeys[i]), panel.boxes[i].look.text == "ON"});
  // Adds the row's caption without padding and its bar position, under the name plus Text and Bar,
  // matching ReportColumns.
  const auto texts = [&f, &panel](const char* name, std::size_t row) {
    f.push_back({std::string(name) + "Text", Unpadded(panel.values[row].caption)});
    f.push_back({std::string(name) + "Bar", std::int64_t{panel.values[row].barPosition}});
  };
  raw("supplyVoltage_mV", status.supplyVoltage);
  f.push_back({"supplyVoltage_V", Thousandths(status.supplyVoltage)});
  texts("supplyVoltage", 0);
  raw("temperature_C", status.temperature);
  texts("temperature", 1);
  raw("potentiometer", status.potentiometer);
  f.push_back({"potentiometer_percent", PotentiometerPercent(status.potentiometer)});
  texts("potentiometer", 2);
  raw("analogInput_mV", status.analogInput);
  f.push_back({"analogInput_V", Thousandths(status.analogInput)});
  texts("analogInput", 3);
  raw("currentLimit_mA", status.currentLimit);
  f.push_back({"currentLimit_A", Thousandths(status.currentLimit)});
  texts("currentLimit", 4);
  raw("currentAct_mA", status.currentAct);
  f.push_back({"currentAct_A", Thousandths(status.currentAct)});
  texts("currentAct", 5);
  raw("pwmLimit", status.pwmLimit);
  // The percentage of pwmMax goes through raw, so it is stored as a whole number.
  raw("pwmLimit_percent",
      PercentOf(static_cast<float>(status.pwmLimit), static_cast<float>(limits.pwmMax)));
  texts("pwmLimit", 6);
  raw("pwmAct", status.pwmAct);
  raw("pwmAct_percent",
      PercentOf(static_cast<float>(status.pwmAct), static_cast<float>(limits.pwmMax)));
  texts("pwmAct", 7);
  raw("driverState", status.driverState);
  f.push_back({"driverStateText", Unpadded(captions_.State())});
  raw("errorCode", status.errorCode);
  f.push_back({"errorText", Unpadded(captions_.Error())});
  f.push_back({"workModeText", Unpadded(panel.workMode)});
  AppendLimits(f, limits);

  std::ostringstream text;
  if (time) text << "Time           " << *time << '\n';
  const auto boxes = [&](const char* title, std::size_t first, std::size_t count) {
    text << Padded(title, 15);
    for (std::size_t i = first; i < first + count; ++i) {
      text << (i == first ? "" : "  ") << panel.boxes[i].name << ' ' << panel.boxes[i].look.text;
    }
    text << '\n';
  };
  // Box ranges 0 to 5, 6 to 9 and 10 to 11 match the switch, input and output groups of kBoxKeys.
  boxes("Switches", 0, 6);
  boxes("Inputs", 6, 4);
  boxes("Outputs", 10, 2);
  for (std::size_t i = 0; i < kValueRowCount; ++i) {
    const ValueRow& row = panel.values[i];
    text << Padded(kValueRowTitles[i], 15) << Padded(row.caption, 12) << "bar " << row.barPosition
         << '\n';
  }
  text << "Driver status  " << captions_.State();
  // An unknown state or error code leaves the caption from an earlier report in place, and the
  // text notes this with the code.
  if (!panel.driverState) {
    text << "  (state code " << unsigned{status.driverState} << " unknown: caption unchanged)";
  }
  text << "\nDriver error   " << captions_.Error();
  if (!panel.driverError) {
    text << "  (error code " << unsigned{status.errorCode} << " unknown: caption unchanged)";
  }
  text << "\nWork mode      " << panel.workMode << '\n';
  record.text = text.str();
  return record;
}

// The detail goes in as DeviceText in the fields and escaped in the text, so control characters do
// not reach the text output.
OutputRecord LinkRecord(LinkEvent event, const std::optional<std::string>& time,
                        const std::string& detail) {
  const std::string name = event == LinkEvent::Lost ? "lost" : "back";
  OutputRecord record;
  record.fields.push_back({"kind", std::string("link")});
  if (time) record.fields.push_back({"time", *time});
  record.fields.push_back({"linkEvent", name});
  record.fields.push_back({"linkDetail", DeviceText{detail}});
  std::ostringstream text;
  if (time) text << "Time           " << *time << '\n';
  text << "Link           " << name << ": " << EscapeControls(detail) << '\n';
  record.text = text.str();
  return record;
}

// Both lists are built once and returned by reference, so callers may keep the reference and
// compare against it.
const std::vector<std::string>& SchemaColumns(Schema schema) {
  static const std::vector<std::string> devices{"name",        "vendorId",     "productId",
                                                "path",        "serialNumber", "driver",
                                                "driverIndex", "readWrite"};
  static const std::vector<std::string> reports = ReportColumns();
  return schema == Schema::Devices ? devices : reports;
}

// The info fields that RecordWriter copies into later CSV status rows.
const std::vector<std::string>& CarriedInfoKeys() {
  static const std::vector<std::string> keys{"path", "connectionText", "deviceVersion",
                                             "hardwareVersion", "infoText"};
  return keys;
}

}  // namespace vmd::records
