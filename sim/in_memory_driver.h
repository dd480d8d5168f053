// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated VMD220 on the in-memory HID system: a device that answers each output report as
// vmd220-sim answers it over /dev/uhid (sim::ReplyTo), for tests, tools and the demo.

#include <chrono>

#include "link/hid/fake/fake_hid.h"
#include "sim/sim_device.h"

namespace vmd::sim {

// Product string, IDs and report lengths (report-ID byte included) as `options` state them.
fake::FakeHidDeviceTraits InMemoryTraits(const SimOptions& options);

// Answers each written report with ReplyTo's reply, if any; the sweep's time counts from `start`.
fake::FakeHidDevice::Replier InMemoryReplier(
    SimOptions options,
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now());

}  // namespace vmd::sim
