// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vmd220ctl's commands that talk to devices (list, info, status, watch), over a driver session
// (link/driver_session.h) on the HID component the environment makes. Main thread; needs a
// QCoreApplication: the session runs in its event loop.

#include <ostream>

#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/vmd220ctl.h"

namespace vmd::cli {

// `file`: the --output file `out` writes to (null for standard output), which a watch opens afresh
// at a hangup.
int RunDeviceCommand(const Options& options, const Environment& env, std::ostream& out,
                     std::ostream& err, OutputFile* file = nullptr);

}  // namespace vmd::cli
