// SPDX-License-Identifier: GPL-3.0-or-later
// A fitted label takes the same size as a QLabel that adjustSize() fits to each text it is given,
// without laying every new text out three times.

#include "app/fitted_label.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QRandomGenerator>
#include <QWidget>

#include <vector>

#include "app/controls.h"
#include "app/fonts.h"

namespace vmd {
namespace {

// A fitted label and a plain QLabel set up alike, shown the same texts.
class Twins {
 public:
  explicit Twins(int pixelHeight)
      : fitted_(static_cast<FittedLabel*>(MakeLabel(&parent_, "start", 0, 0, pixelHeight, "F"))),
        plain_(new QLabel("start", &parent_)) {
    plain_->setFont(fitted_->font());
    plain_->setTextFormat(Qt::PlainText);
    plain_->setContentsMargins(0, 0, 0, 0);
    plain_->setMargin(0);
    plain_->setIndent(0);
    plain_->adjustSize();
  }
  // Shows `text` on both; the sizes they take.
  std::pair<QSize, QSize> Show(const QString& text) {
    fitted_->ShowText(text);
    plain_->setText(text);
    plain_->adjustSize();
    EXPECT_EQ(fitted_->text(), text);
    return {fitted_->size(), plain_->size()};
  }
  // What each label shows, painted over the same background.
  std::pair<QImage, QImage> Paint() const { return {Painted(*fitted_), Painted(*plain_)}; }
  bool FittedFromGlyphs() const { return fitted_->TextLaidFromGlyphs(); }
  template <typename Change>
  void ChangeBoth(Change change) {
    change(*fitted_);
    change(*plain_);
  }

 private:
  static QImage Painted(QLabel& label) {
    QImage image(label.size(), QImage::Format_RGB32);
    image.fill(QColor(236, 236, 236));
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  }

  QWidget parent_;
  FittedLabel* fitted_;
  QLabel* plain_;
};

const char* const kTexts[] = {
    "0",
    "0.000 V",
    "24.400 V",
    "-1500 mA",
    "3500 mA",
    "100.0 %",
    "-100.0 %",
    "70 °C",
    "1",
    "11111",
    "WWWW",
    "i",
    " ",
    "a  b",
    "Stop",
    "Error",
    "Over temperature",
    "Speed control, potentiometer",
    "---",
    "ÄÖÜ äöü ß",
    "Ω µ ± °",
    "",
    "12,345 V",
    "x",
    "",
    "one\ntwo",
    "OFF",
};

TEST(FittedLabelTest, TakesTheSizeAdjustSizeGivesEveryText) {
  for (const int pixelHeight : {11, 13, 16}) {
    Twins twins(pixelHeight);
    // Twice through: the second time the fitted label knows every text's size already.
    for (int pass = 0; pass < 2; ++pass) {
      for (const char* text : kTexts) {
        const auto [fitted, plain] = twins.Show(QString::fromUtf8(text));
        EXPECT_EQ(fitted, plain) << "\"" << text << "\" at " << pixelHeight << " px, pass " << pass;
      }
    }
  }
}

// Texts as the panel shows them, and others made of the same characters in every order.
std::vector<QString> PanelLikeTexts() {
  std::vector<QString> texts;
  for (const char* text : kTexts) {
    texts.push_back(QString::fromUtf8(text));
    texts.push_back(QString::fromUtf8(text) + QStringLiteral(" "));
  }
  for (const char* text :
       {"Current limit", "Current limit ", "Stopped on limit", "Idle", "Run", "Unknown (7)",
        "Work mode: speed control   Current limit max (3,50 A)", "24,400 V ", "-1,500 A ",
        "50,0 % ", "25 °C", "Tt", "ff fi fl", "AV Ta To Ty 7.", "f", "r ", "y", "j", "%",
        // Texts Qt lays out its own way: a combining mark, right-to-left script, a fallback
        // font, a tab, a ligature character, a no-break space.
        "e\u0301te 5", "\u05E9\u05DC\u05D5\u05DD 12", "\u6F22\u5B57 5", "a\tb", "\uFB01x",
        "1\u00A0V"}) {
    texts.push_back(QString::fromUtf8(text));
  }
  const QString alphabet = QStringLiteral(" 0123456789.,-%°CAVmaeilnorstTWfjy()");
  QRandomGenerator random(220);
  for (int i = 0; i < 400; ++i) {
    QString text;
    const int length = 1 + random.bounded(9);
    for (int j = 0; j < length; ++j) text += alphabet[random.bounded(alphabet.size())];
    texts.push_back(text);
  }
  return texts;
}

TEST(FittedLabelTest, PaintsEveryTextToTheSamePixelsAsQLabel) {
  for (const int pixelHeight : {11, 13, 16}) {
    Twins twins(pixelHeight);
    int fromGlyphs = 0;
    for (const QString& text : PanelLikeTexts()) {
      const auto [fittedSize, plainSize] = twins.Show(text);
      ASSERT_EQ(fittedSize, plainSize) << "\"" << text.toStdString() << "\" at " << pixelHeight;
      const auto [fitted, plain] = twins.Paint();
      EXPECT_TRUE(fitted == plain)
          << "\"" << text.toStdString() << "\" at " << pixelHeight << " px paints differently";
      fromGlyphs += twins.FittedFromGlyphs() ? 1 : 0;
    }
    // The point of the label: a value's text is laid out without shaping it.
    twins.Show(QStringLiteral("-12,345 V "));
    EXPECT_TRUE(twins.FittedFromGlyphs()) << pixelHeight << " px";
    EXPECT_GT(fromGlyphs, 400) << pixelHeight << " px";
  }
}

// Counts the layout requests its widget receives.
class LayoutRequests : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) ++count;
    return QObject::eventFilter(watched, event);
  }
};

TEST(FittedLabelTest, OnlyANewTextOfAnotherSizeAsksItsParentForALayout) {
  // A value label shows a new text every tick; each layout request is an event, and a wake-up of
  // the event loop, for nothing when the label's size stays.
  QWidget parent;
  auto* label = static_cast<FittedLabel*>(MakeLabel(&parent, "0.000 V", 0, 0, 13, "value"));
  parent.show();
  LayoutRequests requests;
  parent.installEventFilter(&requests);
  label->ShowText(QStringLiteral("1.000 V"));
  QApplication::processEvents();
  requests.count = 0;
  int resizes = 0;
  for (int i = 0; i < 20; ++i) {
    const QSize before = label->size();
    label->ShowText(QStringLiteral("1.%1 V").arg(i * 37 % 1000, 3, 10, QLatin1Char('0')));
    QApplication::processEvents();
    resizes += label->size() != before ? 1 : 0;
  }
  EXPECT_LE(requests.count, resizes);
  EXPECT_LT(resizes, 5) << "most of these texts are as wide as the one before";
  // A text of another width resizes the label as before.
  const int width = label->width();
  label->ShowText(QStringLiteral("-12.345 V"));
  EXPECT_GT(label->width(), width);
}

TEST(FittedLabelTest, MeasuresAfreshWhenWhatSurroundsTheTextChanges) {
  Twins twins(11);
  const auto showAll = [&](const char* what) {
    for (const char* text : {"24.400 V", "-1500 mA", "100.0 %", "a new text"}) {
      const auto [fitted, plain] = twins.Show(QString::fromUtf8(text));
      EXPECT_EQ(fitted, plain) << "\"" << text << "\" after " << what;
    }
  };
  showAll("start");
  twins.ChangeBoth([](QLabel& label) { label.setFont(WindowFont(20)); });
  showAll("a bigger font");
  twins.ChangeBoth([](QLabel& label) { label.setMargin(3); });
  showAll("a margin");
  twins.ChangeBoth([](QLabel& label) { label.setIndent(5); });
  showAll("an indent");
  twins.ChangeBoth([](QLabel& label) { label.setContentsMargins(1, 2, 3, 4); });
  showAll("contents margins");
  twins.ChangeBoth([](QLabel& label) { label.setFrameStyle(QFrame::Box); });
  showAll("a frame");
  twins.ChangeBoth([](QLabel& label) { label.setMinimumWidth(90); });
  showAll("a minimum width");
  twins.ChangeBoth([](QLabel& label) { label.setWordWrap(true); });
  showAll("word wrap");
  twins.ChangeBoth([](QLabel& label) {
    label.setWordWrap(false);
    label.setMinimumWidth(0);
  });
  showAll("back to one line");
}

}  // namespace
}  // namespace vmd
