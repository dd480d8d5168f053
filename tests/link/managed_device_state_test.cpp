// SPDX-License-Identifier: GPL-3.0-or-later
// Where a device object of the HID component stands: every transition from every state it can
// reach, those that must be refused (and then change nothing) among them, and what each state
// allows.
#include "link/hid/managed_device_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vmd {
namespace {

using Hold = ManagedDeviceState::Hold;
using Presence = ManagedDeviceState::Presence;
using Transition = bool (ManagedDeviceState::*)();

// The five transitions as member-function pointers, so that a case can name both the path to a
// state and the step under test as plain data; each call returns whether the state allowed the
// step.
constexpr Transition kTake = &ManagedDeviceState::Take;
constexpr Transition kBeginGivingBack = &ManagedDeviceState::BeginGivingBack;
constexpr Transition kFinishGivingBack = &ManagedDeviceState::FinishGivingBack;
constexpr Transition kLoseLink = &ManagedDeviceState::LoseLink;
constexpr Transition kLeave = &ManagedDeviceState::Leave;

// The state reached from a new device object by `path`, every step of which must be allowed.
ManagedDeviceState After(const std::vector<Transition>& path) {
  // Starts from a default object, which is Free and Listed. A refused step only records a failure:
  // the loop goes on and the state it reached is still returned.
  ManagedDeviceState state;
  for (const Transition step : path) EXPECT_TRUE((state.*step)()) << "a step of the way there";
  return state;
}

// Hold and Presence are two separate axes of one state, so a position is checked on both.
bool IsAt(const ManagedDeviceState& state, Hold hold, Presence presence) {
  return state.Is(hold) && state.Is(presence);
}

TEST(ManagedDeviceStateTest, ANewDeviceIsFreeAndListed) {
  const ManagedDeviceState state;
  EXPECT_TRUE(IsAt(state, Hold::Free, Presence::Listed));
}

// Each case walks `from` on a new object, tries one transition, then checks the answer and where
// the state stands. A refused step must leave the state as `from` left it. For example, "take a
// device gone" reaches Free/Gone through Leave, Take answers false, and the state is still
// Free/Gone. Taking a device whose link was lost is allowed and keeps LinkLost, and a taken device
// that is gone can still begin to be given back.
TEST(ManagedDeviceStateTest, TransitionsGoWhereTheyMayAndAreRefusedElsewhere) {
  struct Case {
    std::string what;
    std::vector<Transition> from;
    Transition transition;
    bool allowed;
    Hold hold;  // where the state is afterwards
    Presence presence;
  };
  const Case cases[] = {
      {"take a device offered", {}, kTake, true, Hold::Taken, Presence::Listed},
      {"take a device taken", {kTake}, kTake, false, Hold::Taken, Presence::Listed},
      {"take a device being given back",
       {kTake, kBeginGivingBack},
       kTake,
       false,
       Hold::GivingBack,
       Presence::Listed},
      {"take a device whose link was lost",
       {kLoseLink},
       kTake,
       true,
       Hold::Taken,
       Presence::LinkLost},
      {"take a device gone", {kLeave}, kTake, false, Hold::Free, Presence::Gone},
      {"give back a device not taken", {}, kBeginGivingBack, false, Hold::Free, Presence::Listed},
      {"give back a device taken",
       {kTake},
       kBeginGivingBack,
       true,
       Hold::GivingBack,
       Presence::Listed},
      {"give back a device twice",
       {kTake, kBeginGivingBack},
       kBeginGivingBack,
       false,
       Hold::GivingBack,
       Presence::Listed},
      {"give back a taken device gone",
       {kTake, kLeave},
       kBeginGivingBack,
       true,
       Hold::GivingBack,
       Presence::Gone},
      {"finish giving back",
       {kTake, kBeginGivingBack},
       kFinishGivingBack,
       true,
       Hold::Free,
       Presence::Listed},
      {"finish giving back what was never given back",
       {kTake},
       kFinishGivingBack,
       false,
       Hold::Taken,
       Presence::Listed},
      {"finish giving back a device offered",
       {},
       kFinishGivingBack,
       false,
       Hold::Free,
       Presence::Listed},
      {"lose the link of a listed device",
       {kTake},
       kLoseLink,
       true,
       Hold::Taken,
       Presence::LinkLost},
      {"lose the link twice",
       {kTake, kLoseLink},
       kLoseLink,
       false,
       Hold::Taken,
       Presence::LinkLost},
      {"lose the link of a device gone",
       {kTake, kLeave},
       kLoseLink,
       false,
       Hold::Taken,
       Presence::Gone},
      {"a listed device leaves", {}, kLeave, true, Hold::Free, Presence::Gone},
      {"a device whose link was lost leaves",
       {kTake, kLoseLink},
       kLeave,
       true,
       Hold::Taken,
       Presence::Gone},
      {"a device being given back leaves",
       {kTake, kBeginGivingBack},
       kLeave,
       true,
       Hold::GivingBack,
       Presence::Gone},
      {"a device gone leaves again", {kLeave}, kLeave, false, Hold::Free, Presence::Gone},
  };
  // A new object for each case, so no case starts where the last one ended.
  for (const Case& c : cases) {
    ManagedDeviceState state = After(c.from);
    // Calls the transition through the pointer to member on this case's own state.
    EXPECT_EQ((state.*c.transition)(), c.allowed) << c.what;
    EXPECT_TRUE(IsAt(state, c.hold, c.presence)) << c.what;
  }
}

// Held is true while Taken or GivingBack. MayRead is true only for Taken with Listed, so losing
// the link or leaving stops reads. MayWrite is false only once the presence is Gone, whatever the
// hold.
TEST(ManagedDeviceStateTest, OnlyATakenListedDeviceIsReadAndOnlyAGoneOneRefusesWrites) {
  struct Case {
    std::string what;
    std::vector<Transition> from;
    bool held, mayRead, mayWrite;
  };
  const Case cases[] = {
      {"offered", {}, false, false, true},
      {"taken", {kTake}, true, true, true},
      {"being given back", {kTake, kBeginGivingBack}, true, false, true},
      {"given back", {kTake, kBeginGivingBack, kFinishGivingBack}, false, false, true},
      {"taken, link lost", {kTake, kLoseLink}, true, false, true},
      {"taken, gone", {kTake, kLeave}, true, false, false},
      {"being given back, gone", {kTake, kBeginGivingBack, kLeave}, true, false, false},
      {"gone", {kLeave}, false, false, false},
  };
  // Each row checks all three answers on a state built from its own path, so one wrong answer
  // names the row in the failure.
  for (const Case& c : cases) {
    const ManagedDeviceState state = After(c.from);
    EXPECT_EQ(state.Held(), c.held) << c.what;
    EXPECT_EQ(state.MayRead(), c.mayRead) << c.what;
    EXPECT_EQ(state.MayWrite(), c.mayWrite) << c.what;
  }
}

}  // namespace
}  // namespace vmd
