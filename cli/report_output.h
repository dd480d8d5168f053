// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What vmd220ctl prints: the records as text for people, with the monitor panel's own texts
// (display/status_panel.h), blanks included; JSON (one object a line) or CSV (one header, then one
// row a record) for scripts, in the documented schema (docs/vmd220ctl.1, "OUTPUT SCHEMA"): keys
// named for what they hold, raw values with their unit in the key, texts as the panel shows them
// without padding. Numbers are written with "." as decimal separator.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "cli/options.h"
#include "display/driver_texts.h"
#include "protocol/driver_protocol.h"

namespace vmd::cli {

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

// One entry of `list`.
struct DeviceListing {
  // As the monitor lists it (product string or "Device VID=... PID=..."), in UTF-8.
  std::string name;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string path;
  std::string serialNumber;  // UTF-8; empty when the device reports none
  bool driver = false;
  std::optional<int> driverIndex;  // place among the drivers, for --index
  bool readWrite = false;
};

OutputRecord ListingRecord(const DeviceListing& device);
// The text table of `list`, header included.
std::string ListingTable(const std::vector<DeviceListing>& devices);

// The info reply's records; `path` of the device when read from one.
OutputRecord InfoRecord(const TDriverInfo& info, const TDriverLimits& limits,
                        const std::optional<std::string>& path);

// Status reports as the panel shows them, the driver-state and error captions as the window's
// (DriverCaptions: an unknown code keeps the caption before it).
class StatusRecords {
 public:
  OutputRecord Record(const TDriverStatus& status, const TDriverLimits& limits,
                      const std::optional<std::string>& time);

 private:
  DriverCaptions captions_;
};

// A gap in a watch that goes on across them (--reconnect): the link was lost (why), or is back
// (the driver's path).
enum class LinkEvent { Lost, Back };
OutputRecord LinkRecord(LinkEvent event, const std::optional<std::string>& time,
                        const std::string& detail);

// The columns of a CSV stream, one header for the whole stream: the devices of `list`, or the
// reports of info, status, watch and decode (info and status records in one table; a status row
// carries the latest info record's texts and versions).
enum class Schema { Devices, Reports };

// The keys of a schema in their order; every record of it has a subset of them.
const std::vector<std::string>& SchemaColumns(Schema schema);

// Writes records in one format: text blocks apart by an empty line; JSON one object a line; CSV
// (RFC 4180, UTF-8, lines ending in CR LF) with one header row before the first row.
class RecordWriter {
 public:
  // `flushEach`: every record leaves at once (watching); else the stream buffers (decoding).
  RecordWriter(std::ostream& out, Format format, Schema schema, bool flushEach = true)
      : out_(out), format_(format), schema_(schema), flushEach_(flushEach) {}
  // CSV: writes the header if nothing was written yet (for a stream that may have no rows).
  void Begin();
  void Write(const OutputRecord& record);
  // CSV: the info record whose texts and versions the status rows after it carry, when it is not
  // written itself (watch, status); writing an info record does the same.
  void Carry(const OutputRecord& info);
  // CSV: the output continues a stream whose header is already there (a file appended to).
  void ContinueStream() { headerWritten_ = true; }

 private:
  std::ostream& out_;
  Format format_;
  Schema schema_;
  bool flushEach_;
  bool first_ = true;
  bool headerWritten_ = false;
  std::vector<std::pair<std::string, FieldValue>> carried_;  // info values for later status rows
};

}  // namespace vmd::cli
