// SPDX-License-Identifier: GPL-3.0-or-later
// What a person sees: the monitor's window as the X server holds it, read back from the server,
// against a fresh paint of the window, after each tick while every value changes. Every repaint
// must reach the server whole (the monitor sends them over the server's socket), with nothing
// lost, stale or torn. Runs on an X server of its own: with_xvfb.sh x_server_pixels_test.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "app/main.h"
#include "link/hid/fake/fake_hid.h"
#include "sim/in_memory_driver.h"
#include "tests/support/event_loop.h"

namespace vmd {
namespace {

using testing::SpinUntil;

// The number of pixels that differ, and where the first one is.
struct Difference {
  int pixels = 0;
  QPoint first;
};

Difference Compare(const QImage& shown, const QImage& painted) {
  Difference difference;
  if (shown.size() != painted.size()) return {shown.width() * shown.height(), {}};
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      if (shown.pixel(x, y) == painted.pixel(x, y)) continue;
      if (difference.pixels++ == 0) difference.first = {x, y};
    }
  }
  return difference;
}

TEST(XServerPixelsTest, TheServerShowsWhatTheWindowPaintsOnEveryTick) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
      << "runs on an X server: with_xvfb.sh x_server_pixels_test";
  auto system = std::make_shared<fake::FakeHidSystem>();
  TForm1 form(fake::CreateFakeHidController(system));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  sim::SimOptions driver;  // every value sweeps
  auto device = system->Plug(sim::InMemoryTraits(driver));
  device->SetReplier(sim::InMemoryReplier(driver));
  ASSERT_TRUE(SpinUntil([&] { return form.LabVal_Potentiometer->text() != "0.0 % "; }));

  int ticksSeen = 0;
  QString last;
  for (int tick = 0; tick < 25; ++tick) {
    // A tick that changed the panel, then its repaints, sent to the server; no timer runs
    // between the two pictures.
    ASSERT_TRUE(SpinUntil([&] { return form.LabVal_Potentiometer->text() != last; }));
    last = form.LabVal_Potentiometer->text();
    QCoreApplication::sendPostedEvents();
    const QImage shown =
        form.screen()->grabWindow(form.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage painted = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const Difference difference = Compare(shown, painted);
    EXPECT_EQ(difference.pixels, 0)
        << "tick " << tick << " (" << last.toStdString() << "): first at " << difference.first.x()
        << "," << difference.first.y();
    ++ticksSeen;
  }
  EXPECT_EQ(ticksSeen, 25);
}

}  // namespace
}  // namespace vmd
