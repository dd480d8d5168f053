// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/hid/managed_device_state.h"

namespace vmd {

bool ManagedDeviceState::Take() {
  if (hold_ != Hold::Free || presence_ == Presence::Gone) return false;
  hold_ = Hold::Taken;
  return true;
}

bool ManagedDeviceState::BeginGivingBack() {
  if (hold_ != Hold::Taken) return false;
  hold_ = Hold::GivingBack;
  return true;
}

bool ManagedDeviceState::FinishGivingBack() {
  if (hold_ != Hold::GivingBack) return false;
  hold_ = Hold::Free;
  return true;
}

bool ManagedDeviceState::LoseLink() {
  if (presence_ != Presence::Listed) return false;
  presence_ = Presence::LinkLost;
  return true;
}

bool ManagedDeviceState::Leave() {
  if (presence_ == Presence::Gone) return false;
  presence_ = Presence::Gone;
  return true;
}

}  // namespace vmd
