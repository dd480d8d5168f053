// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a driver session (driver_session.h) hands out besides the driver's own records: the HID
// devices it found, and the events of its link to the driver. Records only: the programs make
// their texts of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vmd {

// One HID device as a session lists it.
struct ListedDevice {
  std::string productName;  // the product string as 8-bit text; empty when it reports none
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string path;
  std::u16string serialNumber;     // empty when the device reports none
  bool driver = false;             // it is a VMD220 (of a USB device's interfaces, the driver's)
  std::optional<int> driverIndex;  // its place among the drivers
  bool readWrite = false;          // it could be opened for reading and writing
};

// Why a session has no driver that answers.
enum class LinkFault {
  NoDriver,        // no VMD220 among the devices present
  NoSuchPath,      // the device chosen by path is not present
  NotADriver,      // the device chosen by path is not a VMD220
  OtherInterface,  // ... but another HID interface of one, without the driver's reports
  NoSuchIndex,     // fewer drivers than the index chosen
  NoSuchSerial,    // no driver with the serial number chosen
  NotHandedOut,    // the HID component would not hand the driver out
  NoPermission,    // the driver cannot be opened for reading and writing
  NoOutputReport,  // its output report is too short to carry a request
  Vanished,        // the driver was unplugged
  WriteFailed,     // a request could not be written to it
  NoReply,         // it sent no reply in time
};

struct LinkProblem {
  LinkFault fault = LinkFault::NoDriver;
  std::string path = {};  // the device concerned; what was chosen (NoSuchPath)
  std::string name = {};  // NotADriver: the device's product name (8-bit) and IDs
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string serial = {};             // NoSuchSerial: the serial number chosen
  int index = 0;                       // NoSuchIndex: the index chosen
  int devices = 0;                     // NoDriver: HID devices present
  int drivers = 0;                     // NoSuchIndex: drivers present
  std::size_t outputReportLength = 0;  // NoOutputReport
  std::uint8_t request = 0;            // NoReply: the command that went unanswered
  int timeoutMs = 0;                   // NoReply: how long the reply was waited for
  std::size_t shortReplies = 0;        // NoReply: replies to it too short to be read

  bool operator==(const LinkProblem&) const = default;
};

// A change of the link: a driver attached (Found), no driver to talk to or the one talked to lost
// (Lost), the attached driver not answering (NoReply), or answering again (Back).
struct LinkEvent {
  enum class Kind { Found, Lost, NoReply, Back };
  Kind kind = Kind::Found;
  std::string path = {};     // the driver's, for Found and Back
  LinkProblem problem = {};  // for Lost and NoReply
  int drivers = 0;           // Found: how many drivers were present to choose from
};

}  // namespace vmd
