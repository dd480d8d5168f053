// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/link_texts.h"

#include "common/driver_identity.h"
#include "common/eight_bit_text.h"
#include "common/permission_hint.h"
#include "display/driver_texts.h"
#include "protocol/driver_protocol.h"
#include "records/text_escape.h"

namespace vmd::records {

// Control characters are escaped before the quotes are added, so a device text cannot alter the
// terminal.
std::string Quoted(const std::string& text) { return "'" + EscapeControls(text) + "'"; }

// Each case reads its own fields of `problem`: counts, index, serial, lengths or timeout.
std::string LinkProblemText(const LinkProblem& problem) {
  const std::string driver(DriverProductName);
  // Quoted once here for the cases that name the path.
  const std::string path = Quoted(problem.path);
  switch (problem.fault) {
    case LinkFault::NoDriver:
      return "no " + driver + " found among the " + std::to_string(problem.devices) +
             " HID devices present";
    case LinkFault::NoSuchPath:
      return "no HID device at " + path;
    case LinkFault::NotADriver:
      // The display name is taken from name and vendor and product IDs, converted from eight-bit
      // text to UTF-8, then quoted.
      return path + " is not a " + driver + " but " +
             Quoted(Utf8FromEightBit(
                 DeviceDisplayName(problem.name, problem.vendorId, problem.productId))) +
             ": nothing is sent to it";
    case LinkFault::OtherInterface:
      return path + " is another HID interface of a " + driver +
             ", without the driver's reports: nothing is sent to it";
    case LinkFault::NoSuchIndex:
      return "no " + driver + " with index " + std::to_string(problem.index) + ": " +
             std::to_string(problem.drivers) + " found";
    case LinkFault::NoSuchSerial:
      return "no " + driver + " with serial number " + Quoted(problem.serial);
    case LinkFault::NotHandedOut:
      return "the HID layer would not hand out " + path;
    case LinkFault::NoPermission:
      // The two-line text of permission_hint.h.
      return RefusedDriverMessage(path);
    case LinkFault::NoOutputReport:
      return path + " states an output report of " + std::to_string(problem.outputReportLength) +
             " bytes, too short to carry a request";
    case LinkFault::Vanished:
      return "the " + driver + " at " + path + " vanished";
    case LinkFault::WriteFailed:
      return "writing the request to " + path + " failed";
    case LinkFault::NoReply: {
      // Any request code other than CMD_GET_INFO reads as status. Example: "no status reply from
      // 'p' within 500 ms (2 too short to be read)".
      std::string text = std::string("no ") +
                         (problem.request == CMD_GET_INFO ? "info" : "status") + " reply from " +
                         path + " within " + std::to_string(problem.timeoutMs) + " ms";
      if (problem.shortReplies > 0)
        text += " (" + std::to_string(problem.shortReplies) + " too short to be read)";
      return text;
    }
  }
  // Reached only for a value outside the listed faults: an empty text.
  return {};
}

}  // namespace vmd::records
