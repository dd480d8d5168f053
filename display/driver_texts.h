// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts about the driver that the window and vmd220ctl show besides the panel's values: the
// connection text, the versions, and the driver-state and driver-error captions as they stand
// after a run of refreshes. Numbers are written with the decimal separator the caller passes.

#include <cstdint>
#include <string>
#include <string_view>

#include "display/status_panel.h"
#include "protocol/driver_protocol.h"

namespace vmd {

// "1.01": a device or hardware version, two decimals.
std::string VersionText(float version, std::string_view separator);

// "Connected to VMD220 ver.: 1.01   A": the connection indicator once the driver has identified
// itself.
std::string ConnectionText(const TDriverInfo& info, std::string_view separator);

// The name the device list shows for a HID device: its product string (8-bit text), or
// "Device VID=1234 PID=00AB" for one that reports none.
std::string DeviceDisplayName(std::string_view productName, std::uint16_t vendorId,
                              std::uint16_t productId);

// The captions of the driver-state and driver-error labels before the first refresh.
inline constexpr std::string_view kInitialDriverStateCaption = "Stop";
inline constexpr std::string_view kInitialDriverErrorCaption = "None";

// The two captions after the refreshes taken in so far: a known code shows its caption, an
// unknown one keeps the caption shown before it (at first the initial ones).
class DriverCaptions {
 public:
  void Follow(const PanelContent& panel);
  const std::string& State() const { return state_; }
  const std::string& Error() const { return error_; }

 private:
  std::string state_{kInitialDriverStateCaption};
  std::string error_{kInitialDriverErrorCaption};
};

}  // namespace vmd
