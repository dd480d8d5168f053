// SPDX-License-Identifier: GPL-3.0-or-later
// Controls in a frame paint what lies behind them from the frame's picture, and are opaque only
// while they overlap no other control: the panel on screen shows the same pixels as the same panel
// of plain Qt controls, and as a fresh paint, through texts that grow over a neighbour and shrink
// back, bars that move, and a frame that forgets its picture.

#include "app/cached_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressBar>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/controls.h"
#include "app/fonts.h"
#include "tools/panel_sequence.h"

namespace vmd {
namespace {

// The box around the pixels in which two images of one size differ; empty when none do.
QRect Differing(const QImage& a, const QImage& b) {
  QRect box;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
  return box;
}

std::string Describe(const QRect& box) {
  return std::to_string(box.width()) + "x" + std::to_string(box.height()) + " at " +
         std::to_string(box.x()) + "," + std::to_string(box.y());
}

// A frame with two labels in a row, as the driver's state and error (a long first text runs
// under the second label, which is made after it and so lies above it), and a bar.
struct Panel {
  QWidget window;
  QGroupBox* frame = nullptr;
  QLabel* under = nullptr;
  QLabel* over = nullptr;
  QProgressBar* bar = nullptr;
  void Show() {
    window.setFixedSize(320, 110);
    window.show();
  }
};

// The window's own controls.
void MakeCached(Panel& panel) {
  panel.frame = MakeFrame(&panel.window, QStringLiteral("Values"), 8, 8, 300, 90);
  panel.under = MakeLabel(panel.frame, QStringLiteral("Idle"), 10, 20, 13, "under");
  panel.over = MakeLabel(panel.frame, QStringLiteral("1.0 V"), 90, 20, 13, "over");
  panel.bar = MakeBar(panel.frame, "bar", 10, 50);
}

// Plain Qt controls set up alike: how the panel must look.
void MakePlain(Panel& panel) {
  panel.frame = new QGroupBox(QStringLiteral("Values"), &panel.window);
  panel.frame->setFont(WindowFont(11));
  panel.frame->setGeometry(8, 8, 300, 90);
  const auto label = [&](const char* text, int x) {
    auto* made = new QLabel(QString::fromLatin1(text), panel.frame);
    made->setFont(WindowFont(13));
    made->setTextFormat(Qt::PlainText);
    made->setContentsMargins(0, 0, 0, 0);
    made->setMargin(0);
    made->setIndent(0);
    made->move(x, 20);
    made->adjustSize();
    return made;
  };
  panel.under = label("Idle", 10);
  panel.over = label("1.0 V", 90);
  panel.bar = new QProgressBar(panel.frame);
  panel.bar->setGeometry(10, 50, 75, 17);
  panel.bar->setRange(0, 100);
  panel.bar->setValue(0);
  panel.bar->setTextVisible(false);
  panel.bar->setFocusPolicy(Qt::NoFocus);
}

// The window's controls and the plain ones side by side, shown, with the cached frame's picture
// drawn (the frame draws it once it has painted).
struct ShownPanels {
  Panel cached;
  Panel plain;
  ShownPanels() {
    MakeCached(cached);
    MakePlain(plain);
    cached.Show();
    plain.Show();
    SettledShown(cached.window);
  }
};

// Expects the window's panel, once settled, to show the same pixels as the plain one and as a
// fresh paint of itself.
void ExpectShownAsPlainAndFresh(ShownPanels& panels, const std::string& step) {
  const QImage shown = SettledShown(panels.cached.window);
  for (const auto& [against, image] :
       {std::pair{"plain controls", SettledShown(panels.plain.window)},
        std::pair{"a fresh paint",
                  panels.cached.window.grab().toImage().convertToFormat(QImage::Format_RGB32)}}) {
    ASSERT_EQ(shown.size(), image.size()) << step;
    const QRect differing = Differing(shown, image);
    EXPECT_TRUE(differing.isEmpty())
        << step << ": the panel differs from " << against << " within " << Describe(differing);
  }
}

TEST(CachedFrameTest, ThePanelLooksAsPlainControlsDoThroughOverlapsAndChanges) {
  ShownPanels panels;
  Panel& cached = panels.cached;
  Panel& plain = panels.plain;
  struct Step {
    const char* name;
    std::function<void(Panel&)> apply;
    bool overOpaque;  // whether the second label paints behind itself after the step
  };
  const Step steps[] = {
      {"start", [](Panel&) {}, true},
      {"new value", [](Panel& p) { SetText(p.over, QStringLiteral("-12.345 V")); }, true},
      {"bar moves", [](Panel& p) { SetPosition(p.bar, 63); }, true},
      {"first text runs under the second",
       [](Panel& p) { SetText(p.under, QStringLiteral("Stopped on the current limit")); }, false},
      {"second changes over it", [](Panel& p) { SetText(p.over, QStringLiteral("2.5 V")); }, false},
      {"first text short again", [](Panel& p) { SetText(p.under, QStringLiteral("Run")); }, true},
      {"value after that", [](Panel& p) { SetText(p.over, QStringLiteral("3.75 V")); }, true},
      {"frame forgets its picture", [](Panel& p) { p.frame->resize(290, 90); }, true},
      {"value in the new frame",
       [](Panel& p) {
         SetText(p.over, QStringLiteral("4.0 V"));
         SetPosition(p.bar, 12);
       },
       true},
  };
  for (const Step& step : steps) {
    step.apply(cached);
    step.apply(plain);
    ExpectShownAsPlainAndFresh(panels, step.name);
    EXPECT_EQ(cached.over->testAttribute(Qt::WA_OpaquePaintEvent), step.overOpaque) << step.name;
  }
}

// Records the area of each paint a control gets.
class PaintAreas : public QObject {
 public:
  explicit PaintAreas(QWidget* control) { control->installEventFilter(this); }
  std::vector<QRect> areas;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) areas.push_back(static_cast<QPaintEvent*>(event)->rect());
    return QObject::eventFilter(watched, event);
  }
};

TEST(CachedFrameTest, AMovingBarRepaintsOnlyWhatChangedAndShowsEveryValue) {
  ShownPanels panels;
  Panel& cached = panels.cached;
  Panel& plain = panels.plain;
  PaintAreas paints(cached.bar);
  // Up and down again, by single values and far, so that both looks of a step are kept on the
  // way back; then two values before the window paints, and moves from one value to several
  // others once all their looks are kept.
  const std::vector<std::vector<int>> steps = {
      {10}, {40},     {41},    {42}, {90}, {100}, {0},  {42}, {41}, {40}, {10},
      {90}, {55, 20}, {3, 97}, {10}, {40}, {10},  {90}, {10}, {0},  {10}, {100}};
  bool repaintedPart = false;
  for (const std::vector<int>& values : steps) {
    const std::string name = "value " + std::to_string(values.back());
    for (const int value : values) {
      SetPosition(cached.bar, value);
      SetPosition(plain.bar, value);
    }
    paints.areas.clear();
    ExpectShownAsPlainAndFresh(panels, name);
    for (const QRect& area : paints.areas)
      repaintedPart = repaintedPart || !area.contains(cached.bar->rect());
  }
  EXPECT_TRUE(repaintedPart) << "every move repainted the whole bar";
}

TEST(CachedFrameTest, AValueInsideALongTextRepaintsOnlyWhatChangedAndShowsEveryText) {
  ShownPanels panels;
  Panel& cached = panels.cached;
  Panel& plain = panels.plain;
  PaintAreas paints(cached.under);
  // Values inside a text that runs under the second label: a digit in the middle, one near the
  // end, a value that changes the width, the last and the first glyph, and glyphs whose ink
  // reaches beyond their advance; the last steps take two texts before the window paints.
  const std::vector<std::vector<const char*>> steps = {
      {"Pot. (45.5 % ) max (2.50 A )"},
      {"Pot. (45.6 % ) max (2.50 A )"},
      {"Pot. (45.6 % ) max (2.51 A )"},
      {"Pot. (9.6 % ) max (2.51 A )"},
      {"Pot. (9.7 % ) max (2.51 A )"},
      {"Pot. (9.7 % ) max (2.51 A)"},
      {"Pot: (9.7 % ) max (2.51 A)"},
      {"Pot: (9.7 % ) max (2.51 W)"},
      {"Pot: (f/j % ) max (2.51 W)"},
      {"Pot: (W/W % ) max (2.51 W)"},
      {"Pot: (j/f % ) max (2.51 W)"},
      {"Pot: (1.1 % ) max (2.51 W)", "Pot: (4.4 % ) max (2.51 W)"},
      {"Pot: (4.4 % ) max (2.11 W)", "Pot: (4.4 % ) max (2.51 W)"},
  };
  bool repaintedPart = false;
  for (const std::vector<const char*>& texts : steps) {
    const std::string name = texts.back();
    for (const char* text : texts) {
      SetText(cached.under, QString::fromLatin1(text));
      SetText(plain.under, QString::fromLatin1(text));
    }
    paints.areas.clear();
    ExpectShownAsPlainAndFresh(panels, name);
    for (const QRect& area : paints.areas)
      repaintedPart = repaintedPart || area.right() < cached.under->width() - 1;
  }
  EXPECT_TRUE(repaintedPart) << "every new text repainted the label up to its end";
}

}  // namespace
}  // namespace vmd
