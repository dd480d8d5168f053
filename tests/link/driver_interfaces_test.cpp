// SPDX-License-Identifier: GPL-3.0-or-later
// Which devices named as the driver are the driver: of a USB device with several HID interfaces
// under the driver's name, those with the driver's reports; otherwise every one, as by the name.
#include "link/driver_interfaces.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/support/recording_device.h"

namespace vmd {
namespace {

using testing::RecordingDevice;

// Each set gives the input and output report lengths, the usage page and the report IDs it uses;
// this one is what the driver reports, with lengths of 65 for the 64-byte reports the test below
// names.
const HidCaps kDriverReports{65, 65, 0xFF00, std::bitset<256>().set(1)};
const HidCaps kKeyboard{9, 2, 0x01, {}};
const HidCaps kVendorOtherId{65, 65, 0xFF00, std::bitset<256>().set(2)};
const HidCaps kVendorShort{9, 9, 0xFF00, std::bitset<256>().set(1)};
const HidCaps kGenericPage{65, 65, 0x01, std::bitset<256>().set(1)};

// The page may be any vendor page, such as 0xFFA0, and extra report IDs are allowed; a short
// length on either side, a generic page, ID 2 without ID 1, or all-zero caps each fail.
TEST(HasDriverReports, WantsTheVendorPageAnd64ByteReportsWithId1) {
  EXPECT_TRUE(HasDriverReports(kDriverReports));
  EXPECT_TRUE(HasDriverReports({65, 65, 0xFFA0, std::bitset<256>().set(1).set(2)}));
  EXPECT_FALSE(HasDriverReports(kKeyboard));
  EXPECT_FALSE(HasDriverReports(kVendorOtherId));
  EXPECT_FALSE(HasDriverReports(kVendorShort));
  EXPECT_FALSE(HasDriverReports(kGenericPage));
  EXPECT_FALSE(HasDriverReports({65, 0, 0xFF00, std::bitset<256>().set(1)}));
  EXPECT_FALSE(HasDriverReports({}));
}

struct Interface {
  std::string container;
  HidCaps caps;
};

// The driver vector holds one expected answer per entry of named, in the same order.
struct ChoiceCase {
  const char* name;
  std::vector<Interface> named;  // in list order
  std::vector<bool> driver;
};

class DriverInterfacesTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DriverInterfacesTest, KeepsTheInterfacesWithTheDriversReports) {
  // A deque keeps each element at its address as more are added, so the pointers in named stay
  // valid; a vector could reallocate and leave them dangling.
  std::deque<RecordingDevice> devices;
  std::vector<HidDevice*> named;
  for (const Interface& i : GetParam().named) {
    devices.emplace_back();
    devices.back().container = i.container;
    devices.back().caps = i.caps;
    named.push_back(&devices.back());
  }
  // DriverInterfaces returns one flag per entry. Interfaces are grouped by container, and within a
  // group only those with the driver's reports stay, unless none has them; an empty container
  // groups nothing.
  EXPECT_EQ(DriverInterfaces(named), GetParam().driver);
}

// The last argument builds each test's name from ChoiceCase::name, so these names must be distinct
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverInterfacesTest,
    ::testing::Values(ChoiceCase{"KeyboardBesideTheDriver",
                                 {{"usb1/1-1", kDriverReports}, {"usb1/1-1", kKeyboard}},
                                 {true, false}},
                      ChoiceCase{"KeyboardListedFirst",
                                 {{"usb1/1-1", kKeyboard}, {"usb1/1-1", kDriverReports}},
                                 {false, true}},
                      // Nothing tells them apart: each stands, as by the name alone.
                      ChoiceCase{"NoInterfaceHasTheReports",
                                 {{"usb1/1-1", kKeyboard}, {"usb1/1-1", kVendorShort}},
                                 {true, true}},
                      ChoiceCase{"TwoDriversOnTwoDevices",
                                 {{"usb1/1-1", kDriverReports}, {"usb1/1-2", kVendorShort}},
                                 {true, true}},
                      ChoiceCase{"DevicesOfNoKnownContainer",
                                 {{"", kKeyboard}, {"", kDriverReports}},
                                 {true, true}},
                      ChoiceCase{"TwoDevicesOneWithTwoInterfaces",
                                 {{"usb1/1-2", kDriverReports},
                                  {"usb1/1-1", kVendorOtherId},
                                  {"usb1/1-1", kDriverReports}},
                                 {true, false, true}},
                      ChoiceCase{"None", {}, {}}),
    [](const auto& param) { return std::string(param.param.name); });

// A null entry has no container to share, so it stays true, and the keyboard, alone in its
// container, stays true as well.
TEST(DriverInterfaces, ANullEntryStandsAlone) {
  RecordingDevice keyboard;
  keyboard.container = "usb1/1-1";
  keyboard.caps = kKeyboard;
  std::vector<HidDevice*> named = {nullptr, &keyboard};
  EXPECT_EQ(DriverInterfaces(named), (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace vmd
