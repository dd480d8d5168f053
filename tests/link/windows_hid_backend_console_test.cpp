// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows backend in a program without a window (vmd220ctl): no device-change broadcast
// reaches it, so it looks at the devices again every second.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "link/hid/windows_system_calls.h"
// after windows.h
#include <dbt.h>

#include "link/hid/system_hid.h"
#include "tests/support/event_loop.h"

namespace vmd {
namespace {

TEST(WindowsHidBackendWithoutWindowTest, LooksAgainEverySecond) {
  std::unique_ptr<HidBackend> backend = CreatePlatformHidBackend();
  std::vector<qint64> announcedAt;
  QElapsedTimer clock;
  clock.start();
  backend->WatchChanges([&] { announcedAt.push_back(clock.elapsed()); });
  ASSERT_TRUE(testing::SpinUntil([&] { return announcedAt.size() >= 2; }, 10000));
  EXPECT_GE(announcedAt[0], 900);
  EXPECT_GE(announcedAt[1] - announcedAt[0], 900);
  backend.reset();
  const std::size_t before = announcedAt.size();
  testing::SpinUntil([] { return false; }, 1500);
  EXPECT_EQ(announcedAt.size(), before);
}

}  // namespace
}  // namespace vmd

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
