// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/controls.h"

#include <algorithm>

#include "app/cached_bar.h"
#include "app/cached_frame.h"
#include "app/fitted_label.h"
#include "app/fonts.h"
#include "app/painting_pieces.h"

namespace vmd {

QColor ToQColor(Rgb colour) { return {colour.red, colour.green, colour.blue}; }

// The class is chosen from the painting pieces in force at creation; frames made earlier keep
// their class.
QGroupBox* MakeFrame(QWidget* parent, const QString& caption, int x, int y, int width, int height) {
  QGroupBox* frame = CurrentPaintingPieces().cachedFrames ? new CachedFrame(caption, parent)
                                                          : new QGroupBox(caption, parent);
  frame->setFont(WindowFont(11));
  frame->setGeometry(x, y, width, height);
  return frame;
}

// adjustSize runs last, after the font, margins and indent are in place, so the first size fits
// the text as it will be drawn.
QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int pixelHeight,
                  const char* name) {
  QLabel* label = CurrentPaintingPieces().fittedLabels ? new FittedLabel(text, parent)
                                                       : new QLabel(text, parent);
  if (name != nullptr) label->setObjectName(QString::fromLatin1(name));
  label->setFont(WindowFont(pixelHeight));
  label->setTextFormat(Qt::PlainText);
  label->setContentsMargins(0, 0, 0, 0);
  label->setMargin(0);
  label->setIndent(0);
  label->move(x, y);
  label->adjustSize();
  return label;
}

// The cursor at 0 keeps the start of a long text in view.
QLineEdit* MakeEditBox(QWidget* parent, const char* name, int x, int y, int width, int height,
                       bool readOnly, const QString& text) {
  auto* box = new QLineEdit(text, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setFont(WindowFont(11));
  box->setGeometry(x, y, width, height);
  box->setReadOnly(readOnly);
  box->setFocusPolicy(Qt::StrongFocus);
  box->setCursorPosition(0);
  return box;
}

// The bar starts at the bottom of its range, empty.
QProgressBar* MakeBar(QWidget* parent, const char* name, int x, int y) {
  QProgressBar* bar =
      CurrentPaintingPieces().cachedBars ? new CachedBar(parent) : new QProgressBar(parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setGeometry(x, y, 75, 17);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  bar->setFocusPolicy(Qt::NoFocus);
  return bar;
}

void SetText(QLabel* label, const QString& text) {
  // An equal text returns before setText, so an unchanged value causes no resize or repaint.
  if (label->text() == text) return;
  // A FittedLabel sizes itself and repaints only where its text changed; a plain QLabel takes its
  // text's size through adjustSize.
  if (auto* fitted = dynamic_cast<FittedLabel*>(label)) {
    fitted->ShowText(text);
    return;
  }
  label->setText(text);
  label->adjustSize();
}

void SetText(QLineEdit* box, const QString& text) {
  if (box->text() == text) return;
  box->setText(text);
  box->setCursorPosition(0);
}

void SetBackground(QLineEdit* box, QColor colour) {
  // The palette is copied and set only when the Base colour differs, so a steady colour sends no
  // palette change.
  if (box->palette().color(QPalette::Base) == colour) return;
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, colour);
  box->setPalette(palette);
}

void SetTextColour(QLabel* label, QColor colour) {
  // As in SetBackground: the palette is replaced only for a different text colour.
  if (label->palette().color(QPalette::WindowText) == colour) return;
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

void SetPosition(QProgressBar* bar, int position) {
  // The range clamps first, so with 0..100 a position of -5 shows 0 and 130 shows 100. A bar
  // already at the clamped value is left untouched.
  const int shown = std::clamp(position, bar->minimum(), bar->maximum());
  if (bar->value() == shown) return;
  // A CachedBar repaints only the pixels in which its old and new looks differ.
  if (auto* cached = dynamic_cast<CachedBar*>(bar)) {
    cached->ShowValue(shown);
    return;
  }
  // QProgressBar repaints at once on a new value, and then only when it moved by a pixel since
  // its last paint. Painted with the rest of the tick instead, the bar always shows its value.
  bar->setUpdatesEnabled(false);
  bar->setValue(shown);
  bar->setUpdatesEnabled(true);
}

}  // namespace vmd
