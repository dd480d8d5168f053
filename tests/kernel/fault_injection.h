// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Faults the bench puts between the real HID component and the kernel, where the simulated driver
// cannot make them itself: a write that hangs as a USB device's write does when the device takes
// no output report (uhid never blocks a write), and reads that fail while the device stays.

#include <atomic>
#include <memory>

#include "link/hid/hid_backend.h"

namespace vmd::bench {

struct Faults {
  // Writes wait while set, until it is cleared, the device node goes or 5 s pass (the time a USB
  // write may take), and then fail.
  std::atomic<bool> stallWrites = false;
  std::atomic<int> stalledWrites = 0;  // waiting in a stall right now
  // Reads fail at once while set.
  std::atomic<bool> failReads = false;
};

// The system's backend with `faults` applied to every connection it opens.
std::unique_ptr<HidBackend> FaultyBackend(std::unique_ptr<HidBackend> inner,
                                          std::shared_ptr<Faults> faults);

}  // namespace vmd::bench
