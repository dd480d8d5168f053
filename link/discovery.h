// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Device discovery and connection: finds the driver among the HID devices by its product string,
// attaches to it, and follows it being plugged in and out.

#include <string>
#include <string_view>
#include <vector>

#include "link/hid/hid_controller.h"
#include "link/link_view.h"
#include "link/report_exchange.h"

namespace vmd {

// The device's product string as 8-bit text (read once per device object); empty when it has none.
std::string ProductName(HidDevice& device);

// Whether a product name is the driver's.
bool IsDriverName(std::string_view productName);

class Discovery {
 public:
  // Installs JvHidDeviceController1DeviceChange as the controller's device-change handler; the
  // controller, the exchange and the view must outlive this object.
  Discovery(HidController& controller, ReportExchange& exchange, LinkView& view);
  // Removes the device-change handler. Devices still held stay taken, as at shutdown.
  ~Discovery();
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  // Enumeration handler: lists and takes the device.
  bool JvHidDeviceController1Enumerate(HidDevice& hidDev, int idx);
  // Device-change handler: gives back all devices, enumerates afresh and attaches every driver.
  void JvHidDeviceController1DeviceChange();

  const std::vector<DeviceListEntry>& DeviceList() const { return deviceList_; }

 private:
  void Attach(HidDevice* device);

  HidController& controller_;
  ReportExchange& exchange_;
  LinkView& view_;
  std::vector<DeviceListEntry> deviceList_;
};

}  // namespace vmd
