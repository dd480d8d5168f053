// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/hid/rescan_timer.h"

namespace vmd {

// Starts a repeating QTimer whose every timeout, each kPeriodMs, calls the moved-in announce
// callback.
RescanTimer::RescanTimer(HidBackend::Announcement announce) {
  QObject::connect(&timer_, &QTimer::timeout, [announce = std::move(announce)] { announce(); });
  timer_.start(kPeriodMs);
}

}  // namespace vmd
