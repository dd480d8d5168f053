// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bench's scenarios, in files by what they exercise; link_bench.cpp names each and runs them
// in its order. Each scenario records its failed checks in the bench's Checks.

#include <span>
#include <string>

#include "tests/kernel/bench_scenario.h"

namespace vmd::bench {

// link_scenarios.cpp: the link on the kernel's HID stack, found, identified, polled, unplugged and
// plugged in again, and replies that never come, are malformed or are cut.
void KernelRoundTrip(Bench& b);
void AttachAndIdentify(Bench& b);
void StatusPolling(Bench& b);
void UnplugWhilePolling(Bench& b);
void Replug(Bench& b);
void OtherDeviceWhileAttached(Bench& b);
void TwoDrivers(Bench& b);
void NeverAnswers(Bench& b);
void MalformedReply(Bench& b);
void ShortReportDropped(Bench& b);
void ShortReply(Bench& b);
void DestroyedWhileReading(Bench& b);

// window_scenarios.cpp: the window, offscreen, run by a user who may not open the nodes, and
// drawing the panel from the driver's replies.
void RootOnlyNodesAsUser(Bench& b);
// The window run as the user nobody, for RootOnlyNodesAsUser ("driver:NODE" or "other": what is
// present); 0 when every check passed.
int ReadOnlyChild(const std::string& what);
void WindowShowsTheDriver(Bench& b);

// command_line_scenarios.cpp: vmd220ctl run as a user runs it.
void CommandLineCompanion(Bench& b);
void WatchReconnectAcrossReplugs(Bench& b);

// trends_scenarios.cpp: vmd220-trends following the driver.
void TrendsFollowTheDriver(Bench& b);

// stress_scenarios.cpp: the link under stress and faults.
void PlugStorm(Bench& b);
void LinkSoak(Bench& b);
void StuckDriverWindow(Bench& b);
void StuckDriverLink(Bench& b);
void NodeChangesAreNoDeviceChange(Bench& b);
void ReadFailureRescans(Bench& b);

// service_scenario.cpp: the unattended watch, the command of the service vmd220-watch@.service on
// a simulated driver, its metrics read back through a real node_exporter.
void ServiceFeedsNodeExporter(Bench& b);

// usb_scenarios.cpp: over real USB, the simulated drivers being USB gadgets on the dummy_hcd
// virtual host controller, seen through usbhid as a person's driver is.
std::span<const Scenario> UsbScenarios();

}  // namespace vmd::bench
