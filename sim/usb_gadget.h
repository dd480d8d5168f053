// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A USB gadget made through configfs (libcomposite): a device with its strings, one configuration
// and HID functions (usb_f_hid), bound to a USB device controller so that the host side of the
// same machine (dummy_hcd) or another computer sees a USB device. Removing the gadget's tree
// unplugs it for good.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vmd::sim {

struct UsbHidFunction {
  std::uint8_t subclass = 0;     // 1: boot interface
  std::uint8_t protocol = 0;     // boot interfaces: 1 keyboard, 2 mouse
  std::size_t reportLength = 0;  // bytes of the longest report, report ID included
  std::vector<std::uint8_t> reportDescriptor;
};

struct UsbDeviceStrings {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string manufacturer, product, serialNumber;
};

class UsbGadget {
 public:
  // Makes the gadget's tree /sys/kernel/config/usb_gadget/`name`, functions in interface order.
  // Null with the reason in `error` when configfs or the HID function cannot be had.
  static std::unique_ptr<UsbGadget> Create(const std::string& name, const UsbDeviceStrings& strings,
                                           const std::vector<UsbHidFunction>& functions,
                                           std::string& error);
  // Unbinds the gadget and removes its tree.
  ~UsbGadget();
  UsbGadget(const UsbGadget&) = delete;
  UsbGadget& operator=(const UsbGadget&) = delete;

  // Binds to the device controller `udc`, or to the first one free when it is empty: the host
  // sees the device plugged in. False with the reason in `error`.
  bool Bind(const std::string& udc, std::string& error);
  // The host sees the device unplugged.
  void Unbind();
  bool Bound() const { return bound_; }
  // The gadget side's node of function `index` ("/dev/hidg0"), empty when there is none.
  std::string FunctionNode(std::size_t index) const;
  const std::string& Path() const { return path_; }
  std::size_t FunctionCount() const { return functions_; }

 private:
  UsbGadget(std::string path, std::size_t functions)
      : path_(std::move(path)), functions_(functions) {}
  std::string path_;
  std::size_t functions_;
  bool bound_ = false;
};

// Unbinds and removes the gadget tree at `path` with `functions` HID functions as Create made it;
// what is not there is skipped.
void RemoveGadgetTree(const std::string& path, std::size_t functions);

// Forks a process that removes the gadget's tree once this process has ended, however it ends
// (SIGKILL included), so that the device is unplugged then as a uhid device is. Call while the
// process has one thread.
bool GuardGadgetRemoval(const UsbGadget& gadget, std::string& error);

}  // namespace vmd::sim
