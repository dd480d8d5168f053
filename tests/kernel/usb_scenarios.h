// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bench's scenarios over real USB: the simulated drivers are USB gadgets on the dummy_hcd
// virtual host controller, seen through usbhid as a person's driver is.

#include <span>

#include "tests/kernel/bench_scenario.h"

namespace vmd::bench {

std::span<const Scenario> UsbScenarios();

}  // namespace vmd::bench
