// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The records of the output schema (docs/vmd220ctl.1, "OUTPUT SCHEMA") that vmd220ctl prints and
// vmd220-trends records: devices, identifications, status reports and link events. Each holds its
// text for people, with the monitor panel's own texts (display/status_panel.h), blanks included,
// and its fields for scripts: keys named for what they hold, raw values with their unit in the
// key, texts as the panel shows them without padding. Numbers are written with "." as decimal
// separator.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "display/driver_texts.h"
#include "link/link_records.h"
#include "protocol/driver_protocol.h"
#include "records/output_record.h"

namespace vmd::records {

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

// A device as a driver session lists it, its texts in UTF-8.
DeviceListing ListingOf(const ListedDevice& device);

OutputRecord ListingRecord(const DeviceListing& device);
// The text table of `list`, header included.
std::string ListingTable(const std::vector<DeviceListing>& devices);

// The info reply's records; `path` of the device when read from one.
OutputRecord InfoRecord(const TDriverInfo& info, const TDriverLimits& limits,
                        const std::optional<std::string>& path);

// The texts of an identification as an info record and the status rows after it carry them
// (UTF-8; the versions as written, such as "1.01"): what a recording read back holds of it.
struct InfoTexts {
  std::optional<std::string> path;
  std::string connectionText;
  std::string deviceVersion;
  std::string hardwareVersion;
  std::string infoText;
  friend bool operator==(const InfoTexts&, const InfoTexts&) = default;
};
InfoTexts InfoTextsOf(const TDriverInfo& info, const std::optional<std::string>& path);
// The info record of texts already made (a recording read back, written out again).
OutputRecord InfoRecord(const InfoTexts& texts, const TDriverLimits& limits);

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

// The keys of a schema in their order; every record of it has a subset of them.
const std::vector<std::string>& SchemaColumns(Schema schema);

// The info values a CSV status row carries from the latest info record.
const std::vector<std::string>& CarriedInfoKeys();

}  // namespace vmd::records
