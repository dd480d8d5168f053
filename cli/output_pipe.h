// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the program's output still has a reader.

namespace vmd::cli {

// True when `fd` is a pipe or socket whose reading end has been closed ("vmd220ctl watch | head"
// after head is done); false otherwise, and where the system cannot tell.
bool ReaderHasGone(int fd);

}  // namespace vmd::cli
