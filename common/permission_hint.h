// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the programs say when a driver is present but cannot be opened for reading and writing.

#include <string>

namespace vmd {

// "the VMD220 at <path> cannot be opened for reading and writing: ..." with the likely cause on
// this platform and where the README tells what to do; two lines on Linux and Windows, no final
// newline.
std::string RefusedDriverMessage(const std::string& path);

}  // namespace vmd
