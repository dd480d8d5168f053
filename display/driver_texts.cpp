// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/driver_texts.h"

#include <cstdio>

#include "common/driver_identity.h"
#include "common/number_text.h"

namespace vmd {

// The float widens to double and is rounded to three significant digits, so a stored 1.01 still
// reads "1.01" despite its float error.
std::string VersionText(float version, std::string_view separator) {
  return FixedPointText(version, 2, separator);
}

std::string ConnectionText(const TDriverInfo& info, std::string_view separator) {
  return "Connected to " + std::string(DriverProductName) +
         " ver.: " + VersionText(info.deviceVersion, separator) + "   " + info.infoText;
}

std::string DeviceDisplayName(std::string_view productName, std::uint16_t vendorId,
                              std::uint16_t productId) {
  // An empty product string counts as none and falls back to the IDs.
  if (!productName.empty()) return std::string(productName);
  // %04X of a 16-bit value gives exactly four digits, so the text is always 24 characters, well
  // within the buffer with its terminator.
  char name[32];
  std::snprintf(name, sizeof name, "Device VID=%04X PID=%04X", unsigned{vendorId},
                unsigned{productId});
  return name;
}

// Only values that are present overwrite a caption; an empty optional from an unknown code keeps
// the caption shown before.
void DriverCaptions::Follow(const PanelContent& panel) {
  if (panel.driverState) state_ = panel.driverState->caption;
  if (panel.driverError) error_ = *panel.driverError;
}

}  // namespace vmd
