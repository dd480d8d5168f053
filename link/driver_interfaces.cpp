// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/driver_interfaces.h"

#include <map>
#include <string>

#include "protocol/driver_protocol.h"

namespace vmd {
namespace {

constexpr std::uint16_t kFirstVendorPage = 0xFF00;
constexpr std::size_t kDriverReportBytes = 1 + 64;  // report ID and data

}  // namespace

// All four tests must hold. A usage page below 0xFF00, which is where the vendor-defined pages
// start, fails the test. So does a missing output report ID, or an input or output length other
// than 65.
bool HasDriverReports(const HidCaps& caps) {
  return caps.usagePage >= kFirstVendorPage && caps.reportIds.test(HID_OUTPUT_REPORT_ID) &&
         caps.inputReportByteLength == kDriverReportBytes &&
         caps.outputReportByteLength == kDriverReportBytes;
}

std::vector<bool> DriverInterfaces(std::span<HidDevice* const> named) {
  // Each entry starts as the driver. A null entry, one with an empty container, and the only named
  // interface of its container all keep the standing their name gave them.
  std::vector<bool> driver(named.size(), true);
  // Per physical device: its interfaces among `named`, and whether one has the driver's reports.
  std::map<std::string, std::vector<std::size_t>> byContainer;
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (named[i] != nullptr && !named[i]->Container().empty())
      byContainer[named[i]->Container()].push_back(i);
  }
  for (const auto& [container, members] : byContainer) {
    if (members.size() < 2) continue;
    std::vector<bool> reports;
    bool any = false;
    for (const std::size_t i : members) {
      reports.push_back(HasDriverReports(named[i]->Caps()));
      any = any || reports.back();
    }
    if (!any) continue;
    // The siblings drop only when some member matched. For example, members {0, 2} with reports
    // {false, true} give driver[0] = false and driver[2] = true.
    for (std::size_t k = 0; k < members.size(); ++k) driver[members[k]] = reports[k];
  }
  return driver;
}

}  // namespace vmd
