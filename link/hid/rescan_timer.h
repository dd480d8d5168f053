// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the system gives no notice of devices coming and going (Linux without a udev monitor, a
// Windows program without a window, which hears no broadcast, platforms without a backend of
// their own), a backend announces a possible change every second instead: the controller's scan
// then finds what changed, if anything. The one timer of that kind.

#include <QTimer>

#include "link/hid/hid_backend.h"

namespace vmd {

class RescanTimer {
 public:
  static constexpr int kPeriodMs = 1000;

  // Main thread: calls `announce` every kPeriodMs from the event loop, until destroyed.
  explicit RescanTimer(HidBackend::Announcement announce);

 private:
  QTimer timer_;
};

}  // namespace vmd
