// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every real backend shares: listing devices and talking to an open device through hidapi.
// hidapi's rules: init, enumerate, open and close on the main thread; one device's reads and
// writes on that device's own thread.

#include <hidapi.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/hid/hid_backend.h"

namespace vmd {

// Reports are read and written whole, report-ID byte first. hidapi strips that byte when it is 0
// (a device without numbered reports): a report read one byte short of the buffer gets it back.
class HidapiConnection : public HidConnection {
 public:
  // Opens `path` for reading and writing; null when that fails.
  static std::unique_ptr<HidConnection> Open(const std::string& path);

  explicit HidapiConnection(hid_device* device);
  ~HidapiConnection() override;  // closes the device
  HidapiConnection(const HidapiConnection&) = delete;
  HidapiConnection& operator=(const HidapiConnection&) = delete;

  int Read(std::span<std::uint8_t> buffer, int timeoutMs) override;
  int Write(std::span<const std::uint8_t> report) override;

 private:
  hid_device* device_;
};

// The devices of a list that hidapi made, one entry per path, in its order. `accept` may fill in
// the identity (the path when it leaves it empty) and returns false to leave a device out.
std::vector<HidDeviceInfo> DevicesFromHidapiList(const hid_device_info* list,
                                                 const std::function<bool(HidDeviceInfo&)>& accept);

// DevicesFromHidapiList over what hidapi lists now.
std::vector<HidDeviceInfo> ScanWithHidapi(const std::function<bool(HidDeviceInfo&)>& accept);

}  // namespace vmd
