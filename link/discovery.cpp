// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/discovery.h"

#include "common/driver_identity.h"
#include "common/eight_bit_text.h"
#include "link/driver_interfaces.h"

namespace vmd {

std::string ProductName(HidDevice& device) { return EightBitFromUtf16(device.ProductString()); }

bool IsDriverName(std::string_view productName) { return productName == DriverProductName; }

Discovery::Discovery(HidController& controller, ReportExchange& exchange, LinkView& view)
    : controller_(controller), exchange_(exchange), view_(view) {
  controller_.SetDeviceChangeHandler([this] { JvHidDeviceController1DeviceChange(); });
}

Discovery::~Discovery() { controller_.SetDeviceChangeHandler(nullptr); }

bool Discovery::JvHidDeviceController1Enumerate(HidDevice& hidDev, int idx) {
  DeviceListEntry entry{ProductName(hidDev), hidDev.VendorId(), hidDev.ProductId(), nullptr};
  deviceList_.push_back(std::move(entry));
  deviceList_.back().device = controller_.CheckOutByIndex(idx);
  view_.ShowDisconnected();
  exchange_.Detach();
  return true;
}

void Discovery::JvHidDeviceController1DeviceChange() {
  // The devices about to be given back are no longer used; detaching first keeps the exchange
  // from pointing at a device the component may forget while it is given back.
  exchange_.Detach();
  // Given back in list order; a report already read arrives nested in CheckIn. The list is taken
  // out first so that a nested handler never sees it half given back.
  const std::vector<DeviceListEntry> held = std::move(deviceList_);
  deviceList_.clear();
  for (const DeviceListEntry& entry : held) {
    if (entry.device != nullptr) controller_.CheckIn(entry.device);
  }

  controller_.Enumerate(
      [this](HidDevice& device, int idx) { return JvHidDeviceController1Enumerate(device, idx); });

  view_.ShowDeviceList(deviceList_);

  if (deviceList_.empty()) {
    view_.ShowNoConnection();
    return;
  }
  std::vector<HidDevice*> named;
  for (const DeviceListEntry& entry : deviceList_) {
    if (IsDriverName(entry.productName)) named.push_back(entry.device);
  }
  // Of a USB device with several interfaces under the driver's name, the one with its reports.
  const std::vector<bool> driver = DriverInterfaces(named);
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (driver[i]) Attach(named[i]);
  }
}

void Discovery::Attach(HidDevice* device) {
  // A device the component would not hand out cannot be written to either.
  if (device != nullptr && device->HasReadWriteAccess()) {
    // A status reply like the last one leaves the records as they are; spare the main thread it.
    if (!view_.NeedsEveryStatusReply()) device->DropRepeats(&StatusReplyPrefix);
    device->SetDataHandler(
        [this](HidDevice& dev, std::uint8_t reportId, std::span<const std::uint8_t> data) {
          exchange_.HidDataReceived(dev, reportId, data);
        });
    exchange_.Attach(*device);
    view_.ShowConnected();
    exchange_.SendCommand(CMD_GET_INFO);
  } else {
    exchange_.Detach();
    view_.ShowNoConnection();
    if (device != nullptr) view_.ReportRefusedDriver(device->Path());
  }
}

}  // namespace vmd
