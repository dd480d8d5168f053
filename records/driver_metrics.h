// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What `vmd220ctl watch --metrics` tells Prometheus of the driver it follows (docs/vmd220ctl.1,
// METRICS): whether the driver is connected and answering, its latest values in base units
// (volts, degrees Celsius, amperes, ratios), its state, error code, inputs, outputs and switches,
// and counters that last as long as the watch does, across unplugging: status reports, errors by
// kind (each time one began) and link losses by reason. Every series carries the driver's serial
// number; the versions, the info text and the device path, known only once the driver identified
// itself and changing at a replug, label one info series.
//
// Values are left out while no driver answers: Prometheus then shows none rather than old ones.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/link_records.h"
#include "protocol/driver_protocol.h"
#include "records/prometheus_text.h"

namespace vmd::records {

class DriverMetrics {
 public:
  // `chosenSerial`: the serial number the watch follows (--serial), which labels every series from
  // the start; without one, the serial number of the driver attached last does.
  explicit DriverMetrics(std::optional<std::string> chosenSerial = std::nullopt);

  // A driver was attached; `serial` is its serial number (UTF-8, empty when it reports none).
  void Attached(const std::string& serial);
  // It identified itself: connected and answering.
  void Identified(const TDriverInfo& info, const TDriverLimits& limits, const std::string& path);
  void Status(const TDriverStatus& status);
  // No driver answers: there is none to be had, or the one followed was lost (`fault` says why;
  // a link loss when the driver was answering).
  void Down(LinkFault fault);
  // The watch ends: nothing more is known of the driver (no link loss).
  void Stopped();

  bool Up() const { return up_; }
  std::vector<prometheus::Family> Families() const;
  // The text of the metrics file.
  std::string Text() const { return prometheus::Exposition(Families()); }

 private:
  struct Identity {
    TDriverInfo info;
    TDriverLimits limits;
    std::string path;
  };

  void Forget();

  std::optional<std::string> chosenSerial_;
  std::string serial_;
  bool up_ = false;
  std::optional<Identity> identity_;         // while up
  std::optional<TDriverStatus> latest_;      // while up
  std::optional<std::uint8_t> errorBefore_;  // the error code of the report before, on this link
  std::uint64_t statusReports_ = 0;
  std::map<std::uint8_t, std::uint64_t> errors_;  // times each error code began
  std::map<std::string, std::uint64_t> losses_;   // link losses by reason
};

}  // namespace vmd::records
