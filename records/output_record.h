// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The output schema's record: what the programs write about a driver, as named fields for JSON and
// CSV and as a block of text lines for people (docs/vmd220ctl.1, "OUTPUT SCHEMA"), in one of three
// formats, and the two tables (schemas) records belong to.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vmd::records {

enum class Format { Text, Json, Csv };

// A number written as it stands ("24.123"): JSON number, CSV field.
struct Number {
  std::string text;
  friend bool operator==(const Number&, const Number&) = default;
};
// A text that came from a device, UTF-8: in CSV it is also kept from being read as a formula.
struct DeviceText {
  std::string text;
  friend bool operator==(const DeviceText&, const DeviceText&) = default;
};

using FieldValue =
    std::variant<std::monostate, bool, std::int64_t, Number, std::string, DeviceText>;

struct Field {
  std::string key;
  FieldValue value;
};

// One thing to print: its fields for JSON and CSV, and its block of text lines for people.
struct OutputRecord {
  std::vector<Field> fields;
  std::string text;
};

// The columns of a CSV stream, one header for the whole stream: the devices of `list`, or the
// reports of info, status, watch and decode (info and status records in one table; a status row
// carries the latest info record's texts and versions).
enum class Schema { Devices, Reports };

}  // namespace vmd::records
