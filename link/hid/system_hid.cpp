// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/hid/system_hid.h"

#include "link/hid/hid_device_controller.h"

namespace vmd {

// Wraps the platform's backend in a HidDeviceController and hands it out as the program's
// HidController.
std::unique_ptr<HidController> CreateSystemHidController() {
  return std::make_unique<HidDeviceController>(CreatePlatformHidBackend());
}

}  // namespace vmd
