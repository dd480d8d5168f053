// SPDX-License-Identifier: GPL-3.0-or-later
// A cached bar looks as a plain QProgressBar set up alike, whatever its direction, range and value,
// with its text hidden (as on the panel) or shown.

#include "app/cached_bar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProgressBar>
#include <QWidget>

#include <string>

namespace vmd {
namespace {

// One appearance setting, applied the same way to both bars under comparison.
struct Setting {
  const char* name;
  Qt::Orientation orientation;
  bool inverted;
  QProgressBar::Direction textDirection;
  bool textVisible;
  int minimum;
  int maximum;
};

// The settings cover both orientations, inversion, a range that crosses zero, and the text hidden
// and shown.
const Setting kSettings[] = {
    {"panel", Qt::Horizontal, false, QProgressBar::TopToBottom, false, 0, 100},
    {"inverted", Qt::Horizontal, true, QProgressBar::TopToBottom, false, 0, 100},
    {"vertical", Qt::Vertical, false, QProgressBar::TopToBottom, false, 0, 100},
    {"vertical inverted", Qt::Vertical, true, QProgressBar::BottomToTop, false, 0, 100},
    {"around zero", Qt::Horizontal, false, QProgressBar::TopToBottom, false, -50, 50},
    {"text shown", Qt::Horizontal, false, QProgressBar::TopToBottom, true, 0, 100},
    {"vertical text shown", Qt::Vertical, true, QProgressBar::BottomToTop, true, 0, 100},
};

void Configure(QProgressBar& bar, const Setting& setting) {
  bar.setOrientation(setting.orientation);
  // Horizontal bars are 75x17 and vertical ones 17x75, so both bars always get the same size.
  bar.setGeometry(0, 0, setting.orientation == Qt::Horizontal ? 75 : 17,
                  setting.orientation == Qt::Horizontal ? 17 : 75);
  bar.setInvertedAppearance(setting.inverted);
  bar.setTextDirection(setting.textDirection);
  bar.setTextVisible(setting.textVisible);
  bar.setRange(setting.minimum, setting.maximum);
}

QImage Painted(QProgressBar& bar) {
  QImage image(bar.size(), QImage::Format_RGB32);
  // Both images start from the same gray, so pixels the bar leaves unpainted compare equal.
  image.fill(QColor(236, 236, 236));
  // DrawChildren without DrawWindowBackground renders only what the bar paints over the fill.
  bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

TEST(CachedBarTest, LooksAsAPlainProgressBarSetUpAlike) {
  for (const Setting& setting : kSettings) {
    QWidget parent;
    auto* cached = new CachedBar(&parent);
    auto* plain = new QProgressBar(&parent);
    Configure(*cached, setting);
    Configure(*plain, setting);
    const int span = setting.maximum - setting.minimum;
    for (const int step : {0, 1, 37, 50, 99, 100}) {
      // Integer steps across the range: for "around zero", span 100 and step 37 give -50 + 37 =
      // -13.
      const int value = setting.minimum + span * step / 100;
      cached->setValue(value);
      plain->setValue(value);
      // QImage's == compares every pixel, so any rendering difference fails for that setting and
      // value.
      EXPECT_TRUE(Painted(*cached) == Painted(*plain))
          << setting.name << ", value " << value << " paints differently";
    }
  }
}

}  // namespace
}  // namespace vmd
