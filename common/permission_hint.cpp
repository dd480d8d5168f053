// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/permission_hint.h"

#include "common/driver_identity.h"

namespace vmd {

// The first sentence names the product and the path as given and ends without a newline, so each
// platform hint below starts its own line with "\n"; on platforms other than Linux and Windows no
// hint is added and the message stays one line.
std::string RefusedDriverMessage(const std::string& path) {
  std::string message = "the " + std::string(DriverProductName) + " at " + path +
                        " cannot be opened for reading and writing: no permission, or another "
                        "program holds it.";
#ifdef __linux__
  // On Linux the hint points to the udev rule: it names the rule file, how to install and reload
  // it, and that a replug is needed before it takes effect.
  message +=
      "\nhint: the permission rule 70-vmd220.rules is missing or not applied yet; see \"The Linux "
      "permission rule\" in the README (/usr/share/doc/vmd220-monitor/README.md). The package "
      "installs the rule; from the source: sudo install -m 644 dist/linux/70-vmd220.rules "
      "/etc/udev/rules.d/, then 'sudo udevadm control --reload-rules' and unplug and replug the "
      "driver. The rule gives access to the user of the local, active session only (not over ssh)";
#elif defined(_WIN32)
  // On Windows no permission check applies to HID devices, so the hint points to another program
  // holding the driver without sharing it.
  message +=
      "\nhint: Windows needs no permission for a HID device, so another program has the driver "
      "open without sharing it (a second copy of this program, a configuration tool, a USB "
      "redirection to a remote desktop or a virtual machine); close it, then unplug and replug "
      "the driver. See \"Troubleshooting\" in the README (README.md in the installation folder)";
#endif
  return message;
}

}  // namespace vmd
