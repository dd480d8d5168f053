// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/hid/hidapi_connection.h"

#include <algorithm>
#include <set>
#include <string>

#include "link/hid/product_string.h"

namespace vmd {

std::unique_ptr<HidConnection> HidapiConnection::Open(const std::string& path) {
  hid_device* const device = hid_open_path(path.c_str());
  if (device == nullptr) return nullptr;
  return std::make_unique<HidapiConnection>(device);
}

HidapiConnection::HidapiConnection(hid_device* device) : device_(device) {}

HidapiConnection::~HidapiConnection() { hid_close(device_); }

int HidapiConnection::Read(std::span<std::uint8_t> buffer, int timeoutMs) {
  if (buffer.empty()) return -1;
  const int count = hid_read_timeout(device_, buffer.data(), buffer.size(), timeoutMs);
  // A read one byte short of the buffer lost its leading report ID 0. For example, a 65-byte
  // buffer that reads 64 bytes shifts them up one, puts 0 first and returns 65. Errors (-1),
  // timeouts (0) and full-length reads pass through unchanged.
  if (count <= 0 || static_cast<std::size_t>(count) != buffer.size() - 1) return count;
  std::copy_backward(buffer.begin(), buffer.end() - 1, buffer.end());
  buffer[0] = 0;
  return count + 1;
}

int HidapiConnection::Write(std::span<const std::uint8_t> report) {
  // An empty report counts as 0 bytes written and never reaches hidapi.
  if (report.empty()) return 0;
  return hid_write(device_, report.data(), report.size());
}

std::vector<HidDeviceInfo> DevicesFromHidapiList(
    const hid_device_info* list, const std::function<bool(HidDeviceInfo&)>& accept) {
  std::vector<HidDeviceInfo> found;
  std::set<std::string> paths;
  // hidapi may list one device once per top-level usage; it is one device to us.
  for (const hid_device_info* d = list; d != nullptr; d = d->next) {
    // The path is recorded before `accept` runs, so a later entry with the same path is skipped
    // even when the first one was refused.
    if (d->path == nullptr || !paths.insert(d->path).second) continue;
    HidDeviceInfo info;
    info.path = d->path;
    info.vendorId = d->vendor_id;
    info.productId = d->product_id;
    if (d->product_string != nullptr) info.productString = Utf16FromWide(d->product_string);
    if (d->serial_number != nullptr) info.serialNumber = Utf16FromWide(d->serial_number);
    if (!accept(info)) continue;
    if (info.identity.empty()) info.identity = info.path;
    found.push_back(std::move(info));
  }
  return found;
}

std::vector<HidDeviceInfo> ScanWithHidapi(const std::function<bool(HidDeviceInfo&)>& accept) {
  // Vendor and product 0 list every device. The list is freed only after its strings have been
  // copied into the returned entries.
  hid_device_info* const list = hid_enumerate(0, 0);
  std::vector<HidDeviceInfo> found = DevicesFromHidapiList(list, accept);
  hid_free_enumeration(list);
  return found;
}

}  // namespace vmd
