// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/driver_texts.h"

#include "common/driver_identity.h"
#include "common/number_text.h"

namespace vmd {

std::string VersionText(float version, std::string_view separator) {
  return FixedPointText(version, 2, separator);
}

std::string ConnectionText(const TDriverInfo& info, std::string_view separator) {
  return "Connected to " + std::string(DriverProductName) +
         " ver.: " + VersionText(info.deviceVersion, separator) + "   " + info.infoText;
}

void DriverCaptions::Follow(const PanelContent& panel) {
  if (panel.driverState) state_ = panel.driverState->caption;
  if (panel.driverError) error_ = *panel.driverError;
}

}  // namespace vmd
