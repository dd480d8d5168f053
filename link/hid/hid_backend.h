// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the HID component needs from a platform: listing the present devices, opening them,
// reading their capabilities and hearing about changes. The controller (hid_device_controller.h)
// builds the component's behaviour on top; the Linux, Windows, polling and in-memory backends
// each implement this. Every call is made on the main thread, except those on an open
// HidConnection, which belong to the device's own thread (hid_device_thread.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/hid/hid_device.h"

namespace vmd {

struct HidDeviceInfo {
  std::string path;  // what OpenReadWrite and ReadCaps take
  // Equal exactly for the same device, from the system's device tree (the kernel's name of the
  // HID device, the device instance): a replugged device gets a new one, and nothing that merely
  // touches the device (a udev event, a change of its node's permissions) changes it.
  std::string identity;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::u16string productString;  // as the system reports it, untrimmed; empty when unreadable
  std::u16string serialNumber;   // the USB serial number; empty when the device has none
  // The physical device it is part of (HidDevice::Container); empty when not known.
  std::string container;
};

// An open device. Once the device's thread has started, that thread alone calls Read and Write;
// Interrupt may come from any thread. The connection is closed (destroyed) after its thread ended.
class HidConnection {
 public:
  virtual ~HidConnection() = default;
  // Reads one input report (report-ID byte first) into `buffer`, waiting at most `timeoutMs`
  // (-1: until a report comes or Interrupt is called). Returns the bytes read; 0 when none came
  // in time, the wait was interrupted or the failure is one to retry at once (an interrupted
  // system call); -1 when the read failed.
  virtual int Read(std::span<std::uint8_t> buffer, int timeoutMs) = 0;
  // Writes one output report (report-ID byte first). Returns the bytes written or -1. May block
  // as long as the system lets a write take (a USB device that takes no output report: seconds).
  virtual int Write(std::span<const std::uint8_t> report) = 0;
  // Whether Interrupt wakes a Read; without it the device's thread reads in short slices.
  virtual bool CanInterrupt() const { return false; }
  // Any thread: makes a Read in progress, or the next one, return 0 at once.
  virtual void Interrupt() {}
  // Whether AbandonWrites ends a Write in progress at once. Without it a thread that must end
  // waits for the system to give up on the write.
  virtual bool CanAbandonWrites() const { return false; }
  // Any thread: a Write in progress and every later one return -1 at once; a report already on
  // its way may still reach the device. For a thread that is to end now.
  virtual void AbandonWrites() {}
};

class HidBackend {
 public:
  using Announcement = std::function<void()>;

  virtual ~HidBackend() = default;
  // The HID devices present that can be opened at least for querying, in the system's order.
  virtual std::vector<HidDeviceInfo> Scan() = 0;
  // Opens a device for reading and writing; null when it cannot be.
  virtual std::unique_ptr<HidConnection> OpenReadWrite(const std::string& path) = 0;
  // Report lengths from the device's HID capabilities; zero lengths when they cannot be had.
  virtual HidCaps ReadCaps(const std::string& path) = 0;
  // Calls `announce` on the main thread whenever the system says devices may have come or gone.
  // Called once, right after construction.
  virtual void WatchChanges(Announcement announce) = 0;
};

}  // namespace vmd
