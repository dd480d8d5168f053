// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two ways the simulated driver reaches the kernel. Each runs until a terminating signal (or a
// fatal error) and returns the program's exit code. `signals` is a signalfd for SIGINT, SIGTERM,
// SIGHUP, SIGUSR1, SIGUSR2, SIGRTMIN and SIGRTMIN+1 (see UsageText).

#include "sim/sim_device.h"
#include "sim/sim_log.h"

namespace vmd::sim {

// A uhid device (/dev/uhid): the kernel's HID stack without a bus under it.
int RunUhid(const SimOptions& options, SimLog& log, int signals);
// A USB gadget through configfs on a USB device controller (dummy_hcd in the bench).
int RunUsbGadget(const SimOptions& options, SimLog& log, int signals);

}  // namespace vmd::sim
