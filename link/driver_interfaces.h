// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which of the HID devices named as the driver are the driver. The driver is found by its product
// string; but a USB device lists one HID device per HID interface, all under the USB device's
// product string. Where one USB device has several interfaces named as the driver, the one that
// carries the driver's reports is the driver: the vendor-defined page, and input and output
// reports of 64 bytes with report ID 1. When none of them looks so, all of them stand, as by the
// name alone.

#include <span>
#include <vector>

#include "link/hid/hid_device.h"

namespace vmd {

// Whether `caps` describe the driver's reports.
bool HasDriverReports(const HidCaps& caps);

// For each of `named` (the devices named as the driver, in list order; null entries allowed):
// whether it is the driver.
std::vector<bool> DriverInterfaces(std::span<HidDevice* const> named);

}  // namespace vmd
