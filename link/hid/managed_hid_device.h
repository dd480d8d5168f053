// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One device object of the HID component: what the program sees as a HidDevice, plus where it
// stands (taken or not, still listed or not; managed_device_state.h), which it alone changes, as
// the controller asks and as its reads fail.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/hid/hid_backend.h"
#include "link/hid/hid_device.h"
#include "link/hid/hid_device_thread.h"
#include "link/hid/hid_report_handoff.h"
#include "link/hid/managed_device_state.h"

namespace vmd {

class ManagedHidDevice : public HidDevice {
 public:
  // Main thread. Tries to open the device for reading and writing and reads its capabilities.
  // `onLinkLost` runs on the main thread when the reads of the listed device keep failing.
  ManagedHidDevice(HidDeviceInfo info, HidBackend& backend, HidReportHandoff& handoff,
                   RetiredDeviceThreads& retired, std::function<void()> onLinkLost);
  // Ends the device's thread (a report still waiting is dropped) and closes the device; a thread
  // inside a write is left to finish it (retired) rather than waited for.
  ~ManagedHidDevice() override;
  ManagedHidDevice(const ManagedHidDevice&) = delete;
  ManagedHidDevice& operator=(const ManagedHidDevice&) = delete;

  const std::u16string& ProductString() override;
  std::uint16_t VendorId() const override { return info_.vendorId; }
  std::uint16_t ProductId() const override { return info_.productId; }
  const std::string& Path() const override { return info_.path; }
  const std::u16string& SerialNumber() const override { return info_.serialNumber; }
  const std::string& Container() const override { return info_.container; }
  bool HasReadWriteAccess() const override { return connection_ || thread_; }
  HidCaps Caps() override { return caps_; }
  bool WriteReport(std::span<const std::uint8_t> report, WriteDone done = nullptr) override;
  void SetDataHandler(DataHandler handler) override;
  void DropRepeats(RepeatPrefix prefix) override { repeatPrefix_ = prefix; }

  const std::string& Identity() const { return info_.identity; }
  const ManagedDeviceState& State() const { return state_; }

  // Takes the device for the program; false when it is held already.
  bool Take() { return state_.Take(); }
  // Gives the taken device back: stops reading, handing over a report already read (nested in
  // this call), and drops the handler. False, doing nothing, when it is not taken or already
  // being given back.
  bool GiveBack();
  // The device has left the component's list: unplugged, or its link lost.
  void Leave() { state_.Leave(); }

 private:
  void OpenReadWrite();
  // The device's thread, started on first need; null without read-write access.
  HidDeviceThread* Thread();
  void StartReadingIfReady();
  void StopReading(bool deliverPending);

  HidDeviceInfo info_;
  HidBackend& backend_;
  HidReportHandoff& handoff_;
  RetiredDeviceThreads& retired_;
  std::function<void()> onLinkLost_;
  ManagedDeviceState state_;
  HidCaps caps_;
  std::optional<std::u16string> productString_;
  std::unique_ptr<HidConnection> connection_;  // open, until its thread takes it over
  std::unique_ptr<HidDeviceThread> thread_;
  DataHandler handler_;
  RepeatPrefix repeatPrefix_ = nullptr;
};

}  // namespace vmd
