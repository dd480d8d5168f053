// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/kernel/usb_scenarios.h"

#include <hidapi.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/sim_device.h"

namespace vmd::bench {
namespace {

constexpr const char* kManufacturer = "VMD220 Simulation";

// The kernel's own view of a hidraw node's HID device: "HID_NAME" and the like from its uevent.
std::string HidProperty(const std::string& node, const std::string& key) {
  const std::string name = node.substr(node.rfind('/') + 1);
  std::ifstream uevent("/sys/class/hidraw/" + name + "/device/uevent");
  std::string line;
  while (std::getline(uevent, line))
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  return {};
}

// Identification through USB: hidapi takes the product, manufacturer and serial strings from the
// device's string descriptors, the kernel names the HID device "Manufacturer Product", and the
// link finds the driver by its product string, identifies it and polls it.
void UsbIdentification(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("usb-serial-1", kFixedDriver);
  const std::string node = sim->HidrawNode();
  if (node.empty()) return;
  c.ExpectEq(HidProperty(node, "HID_NAME"), std::string(kManufacturer) + " VMD220",
             "the kernel's HID name");
  c.ExpectEq(HidProperty(node, "HID_UNIQ"), "usb-serial-1", "the kernel's uniq");
  bool listed = false;
  hid_device_info* list = hid_enumerate(0, 0);
  for (auto* d = list; d != nullptr; d = d->next) {
    if (d->path == nullptr || d->path != node) continue;
    listed = true;
    c.Expect(d->product_string != nullptr && std::wstring(d->product_string) == L"VMD220",
             "hidapi's product string");
    c.Expect(d->manufacturer_string != nullptr &&
                 std::wstring(d->manufacturer_string) == L"VMD220 Simulation",
             "hidapi's manufacturer string");
    c.Expect(d->serial_number != nullptr && std::wstring(d->serial_number) == L"usb-serial-1",
             "hidapi's serial number");
    c.ExpectEq(d->interface_number, 0, "hidapi's interface number");
    c.ExpectEq(static_cast<int>(d->bus_type), static_cast<int>(HID_API_BUS_USB), "bus");
  }
  hid_free_enumeration(list);
  c.Expect(listed, "hidapi lists " + node);
  auto link = b.NewLink();
  if (!b.WaitText(*link, kConnectedText)) return;
  ExpectIdentified(b, *link);
  c.Expect(WaitUntil([&] { return link->records.status == FixedStatus(); }, 3000),
           "the status record holds the driver's values");
  b.ExpectOnlyRequests(*sim);
}

const Scenario kScenarios[] = {
    {"usb-identification", UsbIdentification},
};

}  // namespace

std::span<const Scenario> UsbScenarios() { return kScenarios; }

}  // namespace vmd::bench
