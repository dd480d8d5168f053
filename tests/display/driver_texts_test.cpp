// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/driver_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace vmd {
namespace {

TEST(ConnectionTextTest, NamesTheDriverItsVersionAndItsInfoText) {
  const struct {
    TDriverInfo info;
    const char* separator;
    std::string text;
  } cases[] = {
      {{"A", 1.01f, 0.0f}, ".", "Connected to VMD220 ver.: 1.01   A"},
      {{"A", 1.01f, 0.0f}, ",", "Connected to VMD220 ver.: 1,01   A"},
      {{"", -1.28f, 0.0f}, ".", "Connected to VMD220 ver.: -1.28   "},
      {{"HW rev.B", 0.05f, 1.2f},
       "\xB7",
       "Connected to VMD220 ver.: 0\xB7"
       "05   HW rev.B"},
      {{"\xE9t\xE9", 0.0f, 0.0f}, ".", "Connected to VMD220 ver.: 0.00   \xE9t\xE9"},
  };
  // The version gets two decimals and the given separator, followed by three spaces and the info
  // text with its bytes copied as they are; a single non-ASCII byte works as separator, and the
  // third field (1.2f) never shows.
  for (const auto& c : cases) EXPECT_EQ(ConnectionText(c.info, c.separator), c.text);
}

TEST(VersionTextTest, TwoDecimalsWithTheCallersSeparator) {
  EXPECT_EQ(VersionText(1.0f, "."), "1.00");
  // Inexact floats such as -1.06f still give their two-decimal text.
  EXPECT_EQ(VersionText(-1.06f, ","), "-1,06");
  EXPECT_EQ(VersionText(1.27f, "."), "1.27");
  EXPECT_EQ(VersionText(0.0f, ","), "0,00");
}

// Captions after a run of refreshes, one (state code, error code) pair each.
TEST(DriverCaptionsTest, UnknownCodesKeepTheCaptionShownBefore) {
  struct Step {
    std::uint8_t state;
    std::uint8_t error;
    const char* stateCaption;
    const char* errorCaption;
  };
  const Step steps[] = {
      {7, 9, "Stop", "None"},  // unknown from the start: the initial captions stay
      {1, 0, "Run", " "},
      {9, 0, "Run", " "},
      {2, 4, "Error: ", "Over voltage"},
      {255, 200, "Error: ", "Over voltage"},
      {3, 6, "Stop on limit ", "Over voltage"},
      {0, 5, "Idle", "Internal error"},
  };
  // The first step shows that the initial captions are "Stop" and "None".
  DriverCaptions captions;
  EXPECT_EQ(captions.State(), kInitialDriverStateCaption);
  EXPECT_EQ(captions.Error(), kInitialDriverErrorCaption);
  // Steps share one DriverCaptions and run in order: each caption depends on what earlier steps
  // left, as state 9 keeps "Run".
  for (const Step& step : steps) {
    TDriverStatus status;
    status.driverState = step.state;
    status.errorCode = step.error;
    // Follow reads the captions from the panel content; unknown codes give none there, so nothing
    // changes.
    captions.Follow(StatusPanelContent(status, TDriverLimits{}, "."));
    EXPECT_EQ(captions.State(), step.stateCaption) << int{step.state};
    EXPECT_EQ(captions.Error(), step.errorCaption) << int{step.error};
  }
}

}  // namespace
}  // namespace vmd
