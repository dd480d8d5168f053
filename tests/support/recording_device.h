// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A HID device that records what is written to it, for tests of the device link without threads.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/hid/hid_device.h"

namespace vmd::testing {

class RecordingDevice : public HidDevice {
 public:
  std::u16string productString = u"VMD220";
  std::uint16_t vendorId = 0x1234;
  std::uint16_t productId = 0x0001;
  std::string path = "/dev/hidraw7";
  std::u16string serialNumber;
  bool readWrite = true;
  HidCaps caps{65, 65};   // {} as for capabilities that cannot be read
  std::string container;  // the physical device it is part of; empty: none known
  // A write the device does not take (no read-write access, its link lost, its queue full): false
  // at once, never recorded, `done` never called.
  bool writeRefused = false;
  // A write the device takes, records, and then fails: `done` tells false.
  bool writeFails = false;
  std::vector<std::vector<std::uint8_t>> writes;
  DataHandler handler;

  const std::u16string& ProductString() override { return productString; }
  std::uint16_t VendorId() const override { return vendorId; }
  std::uint16_t ProductId() const override { return productId; }
  const std::string& Path() const override { return path; }
  const std::u16string& SerialNumber() const override { return serialNumber; }
  const std::string& Container() const override { return container; }
  bool HasReadWriteAccess() const override { return readWrite; }
  HidCaps Caps() override { return caps; }
  bool WriteReport(std::span<const std::uint8_t> report, WriteDone done = nullptr) override {
    if (writeRefused) return false;
    writes.emplace_back(report.begin(), report.end());
    if (done) done(!writeFails);
    return true;
  }
  void SetDataHandler(DataHandler h) override { handler = std::move(h); }
};

}  // namespace vmd::testing
