// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where one device object of the HID component stands, in two parts that change apart: who holds
// it (the program takes it and gives it back) and whether the device is still there (its reads
// may keep failing; a scan may find it gone). It changes only through the transitions below,
// each of which refuses, and changes nothing, where it cannot happen: giving back a device not
// taken, taking one that is held or gone, losing the link of a device already gone.

namespace vmd {

class ManagedDeviceState {
 public:
  enum class Hold {
    Free,        // offered at enumeration
    Taken,       // the program's
    GivingBack,  // being given back: reading stops, a report already read may still arrive
  };
  enum class Presence {
    Listed,    // in the component's list
    LinkLost,  // its reads kept failing: still listed, gone at the next scan
    Gone,      // out of the list (unplugged, or its link lost): forgotten once no longer held
  };

  bool Is(Hold hold) const { return hold_ == hold; }
  bool Is(Presence presence) const { return presence_ == presence; }

  // Free -> Taken, for a device not gone.
  bool Take();
  // Taken -> GivingBack.
  bool BeginGivingBack();
  // GivingBack -> Free.
  bool FinishGivingBack();
  // Listed -> LinkLost.
  bool LoseLink();
  // Listed or LinkLost -> Gone.
  bool Leave();

  // Taken or being given back: the program still has it.
  bool Held() const { return hold_ != Hold::Free; }
  bool MayRead() const { return hold_ == Hold::Taken && presence_ == Presence::Listed; }
  // A device gone takes no write; one whose link was lost leaves the refusal to its thread.
  bool MayWrite() const { return presence_ != Presence::Gone; }

 private:
  Hold hold_ = Hold::Free;
  Presence presence_ = Presence::Listed;
};

}  // namespace vmd
