// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/hid/managed_device_state.h"

#include <utility>

namespace vmd {
namespace {

// Moves `now` from `from` to `to`; false, changing nothing, when it stands elsewhere.
template <typename Part>
bool Move(Part& now, Part from, Part to) {
  if (now != from) return false;
  now = to;
  return true;
}

}  // namespace

bool ManagedDeviceState::Take() {
  return presence_ != Presence::Gone && Move(hold_, Hold::Free, Hold::Taken);
}

bool ManagedDeviceState::BeginGivingBack() { return Move(hold_, Hold::Taken, Hold::GivingBack); }

bool ManagedDeviceState::FinishGivingBack() { return Move(hold_, Hold::GivingBack, Hold::Free); }

bool ManagedDeviceState::LoseLink() {
  return Move(presence_, Presence::Listed, Presence::LinkLost);
}

bool ManagedDeviceState::Leave() {
  return std::exchange(presence_, Presence::Gone) != Presence::Gone;
}

}  // namespace vmd
