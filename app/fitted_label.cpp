// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/fitted_label.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOption>
#include <QtMath>

#include <algorithm>
#include <limits>
#include <utility>

#include "app/cached_frame.h"
#include "app/painting_pieces.h"

namespace vmd {

FittedLabel::FittedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void FittedLabel::ShowText(const QString& text) {
  // A text laid out from glyphs: the label repaints only where the new one differs. (QLabel
  // repaints all of it, and a long text often changes only in its last few characters.)
  std::optional<GlyphLine::Laid> before;
  if (isVisible() && text != this->text() && PaintsFromGlyphs() && LaidText()) before = laid_;
  const QSize sizeBefore = size();
  if (before) {
    const bool updatesWereDisabled = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setText(text);
    setAttribute(Qt::WA_UpdatesDisabled, updatesWereDisabled);
  } else {
    setText(text);
  }
  Fit(text);
  if (before) RepaintChange(*before, sizeBefore);
}

void FittedLabel::Fit(const QString& text) {
  if (fixedSize_ && !OwnFixedSize()) ReleaseFixedSize();  // constrained by others now
  const Surroundings now = CurrentSurroundings();
  if (now != measuredWith_) {
    fittedSizes_.clear();
    around_.reset();
    measuredWith_ = now;
  }
  const auto known = fittedSizes_.constFind(text);
  if (known != fittedSizes_.constEnd()) {
    TakeSize(*known);
    return;
  }
  TakeSize(FittingSize(text));
  if (fittedSizes_.size() >= kMaxRemembered) fittedSizes_.clear();
  fittedSizes_.insert(text, size());
}

void FittedLabel::TakeSize(QSize fitted) {
  const QSize unconstrained(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (!OwnFixedSize() && (!minimumSize().isNull() || maximumSize() != unconstrained)) {
    resize(fitted);  // within what others allow
    return;
  }
  if (fixedSize_ == fitted) return;
  setFixedSize(fitted);
  fixedSize_ = fitted;
}

bool FittedLabel::OwnFixedSize() const {
  return fixedSize_ && minimumSize() == *fixedSize_ && maximumSize() == *fixedSize_;
}

void FittedLabel::ReleaseFixedSize() {
  if (!fixedSize_) return;
  const QSize own = *std::exchange(fixedSize_, std::nullopt);
  // What still is the label's own, side by side; what others set stays.
  QSize minimum = minimumSize();
  QSize maximum = maximumSize();
  if (minimum.width() == own.width()) minimum.setWidth(0);
  if (minimum.height() == own.height()) minimum.setHeight(0);
  if (maximum.width() == own.width()) maximum.setWidth(QWIDGETSIZE_MAX);
  if (maximum.height() == own.height()) maximum.setHeight(QWIDGETSIZE_MAX);
  setMinimumSize(minimum);
  setMaximumSize(maximum);
}

QSize FittedLabel::MinimumSetByOthers() const {
  return OwnFixedSize() ? QSize(0, 0) : minimumSize();
}

void FittedLabel::RepaintChange(const GlyphLine::Laid& before, QSize sizeBefore) {
  const std::optional<GlyphLine::Laid>& now = LaidText();
  if (!now || size() != sizeBefore) {
    update();
    return;
  }
  // Between the first and the last glyph that is new or moved: the glyphs before and after them
  // stay as they are. (A value in the middle of a long text changes only that value's glyphs.)
  const QList<quint32> glyphsBefore = before.run.glyphIndexes();
  const QList<quint32> glyphsNow = now->run.glyphIndexes();
  const QList<QPointF> placesBefore = before.run.positions();
  const QList<QPointF> placesNow = now->run.positions();
  const auto same = [&](qsizetype inBefore, qsizetype inNow) {
    return glyphsBefore[inBefore] == glyphsNow[inNow] && placesBefore[inBefore] == placesNow[inNow];
  };
  const qsizetype common = std::min(glyphsBefore.size(), glyphsNow.size());
  qsizetype first = 0;
  while (first < common && same(first, first)) ++first;
  if (first == glyphsBefore.size() && first == glyphsNow.size()) return;  // looks the same
  qsizetype endBefore = glyphsBefore.size();
  qsizetype endNow = glyphsNow.size();
  while (endBefore > first && endNow > first && same(endBefore - 1, endNow - 1)) {
    --endBefore;
    --endNow;
  }
  const qreal origin = contentsRect().x();
  qreal x = std::numeric_limits<qreal>::max();
  if (first < placesBefore.size()) x = placesBefore[first].x();
  if (first < placesNow.size()) x = std::min(x, placesNow[first].x());
  // A glyph may reach left of where it is placed; one pixel more for its smoothed edge.
  const int left = std::max(0, qFloor(origin + x - glyphLine_->LeftOverhang()) - 1);
  int right = width();
  if (endBefore < glyphsBefore.size()) {
    // Up to where the ink of the glyphs that changed ends, one pixel more for its smoothed edge.
    qreal inkEnd = 0;
    for (qsizetype i = first; i < endBefore; ++i)
      inkEnd = std::max(inkEnd, placesBefore[i].x() + glyphLine_->InkRight(glyphsBefore[i]));
    for (qsizetype i = first; i < endNow; ++i)
      inkEnd = std::max(inkEnd, placesNow[i].x() + glyphLine_->InkRight(glyphsNow[i]));
    right = std::min(right, qCeil(origin + inkEnd) + 1);
  }
  if (right > left) update(QRect(left, 0, right - left, height()));
}

FittedLabel::Surroundings FittedLabel::CurrentSurroundings() const {
  return {margin(),    indent(),     contentsMargins(), frameWidth(),
          alignment(), textFormat(), wordWrap(),        MinimumSetByOthers()};
}

QSize FittedLabel::FittingSize(const QString& text) {
  // Only a plain one-line text sizes as its box plus a constant; anything else goes the long way.
  const bool simple = textFormat() == Qt::PlainText && !wordWrap() &&
                      MinimumSetByOthers().isNull() && !text.isEmpty() &&
                      !text.contains(QLatin1Char('\n'));
  if (!simple) {
    ReleaseFixedSize();
    adjustSize();
    return size();
  }
  const QSize box = TextBox(text);
  if (!around_) {
    ReleaseFixedSize();  // QLabel's size hint grows to the minimum size
    around_ = sizeHint() - box;
  }
  return box + *around_;
}

QSize FittedLabel::TextBox(const QString& text) {
  if (text == this->text() && PaintsFromGlyphs() && LaidText())
    return {qCeil(laid_->width), qCeil(glyphLine_->Height())};
  // The measurement QLabel makes of a one-line plain text for its size hint. Its alignment flags
  // always carry the expansion of tabs, which alignment() leaves out.
  const int flags = int(alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter)) | Qt::TextExpandTabs;
  return fontMetrics().boundingRect(0, 0, kMeasureWidth, kMeasureWidth, flags, text).size();
}

bool FittedLabel::PaintsFromGlyphs() const {
  if (!CurrentPaintingPieces().glyphLines) return false;
  const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
  const int indentation = indent();
  return textFormat() == Qt::PlainText && !wordWrap() && margin() == 0 &&
         (indentation == 0 || (indentation < 0 && frameWidth() == 0)) &&
         frameShape() == QFrame::NoFrame &&
         (horizontal & ~(Qt::AlignLeft | Qt::AlignLeading)) == 0 &&
         !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) &&
         isEnabled() && devicePixelRatioF() == 1.0 && layoutDirection() == Qt::LeftToRight &&
         styleSheet().isEmpty() && qApp->styleSheet().isEmpty();
}

const std::optional<GlyphLine::Laid>& FittedLabel::LaidText() {
  const QString current = text();
  if (laidText_ != current || !glyphLine_) {
    if (!glyphLine_) glyphLine_ = GlyphLine::For(font());
    laidText_ = current;
    laid_ = glyphLine_->Lay(current);
  }
  return laid_;
}

void FittedLabel::paintEvent(QPaintEvent* event) {
  const bool fromGlyphs = PaintsFromGlyphs() && LaidText();
  {
    QPainter painter(this);
    // What lies behind the label comes from its frame's picture, when it is in one.
    CachedFrame::PaintBehind(*this, &painter);
    if (fromGlyphs) {
      PaintLaidText(painter, event->rect());
      return;
    }
  }
  QLabel::paintEvent(event);
}

void FittedLabel::PaintLaidText(QPainter& painter, const QRect& exposed) {
  // As QLabel paints a plain text: in the text colour of the palette as the style sees it, in
  // the contents rectangle, aligned as drawText aligns it.
  QStyleOption option;
  option.initFrom(this);
  painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
  const QRect contents = contentsRect();
  const qreal spare = contents.height() - glyphLine_->Height();
  qreal top = 0;
  if (alignment() & Qt::AlignVCenter)
    top = spare / 2;
  else if (alignment() & Qt::AlignBottom)
    top = spare;
  const QPointF origin(contents.x(), contents.y() + top);
  // Only the glyphs whose ink may reach into the exposed columns (with a pixel for the smoothed
  // edges): a repaint of a few changed glyphs in a long text need not go through all of them.
  const QList<quint32> glyphs = laid_->run.glyphIndexes();
  const QList<QPointF> places = laid_->run.positions();
  const qreal from = exposed.left() - origin.x() - 1;
  const qreal to = exposed.right() + 1 - origin.x() + glyphLine_->LeftOverhang() + 1;
  qsizetype first = 0;
  while (first < places.size() && places[first].x() + glyphLine_->InkRight(glyphs[first]) < from)
    ++first;
  qsizetype end = places.size();
  while (end > first && places[end - 1].x() > to) --end;
  if (first == 0 && end == places.size()) {
    painter.drawGlyphRun(origin, laid_->run);
    return;
  }
  if (first == end) return;
  QGlyphRun part;
  part.setRawFont(laid_->run.rawFont());
  part.setRawData(glyphs.constData() + first, places.constData() + first,
                  static_cast<int>(end - first));
  painter.drawGlyphRun(origin, part);
}

void FittedLabel::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
      fittedSizes_.clear();
      around_.reset();
      if (event->type() == QEvent::FontChange) {
        glyphLine_.reset();
        laid_.reset();
        laidText_.clear();
      }
      break;
    default:
      break;
  }
  QLabel::changeEvent(event);
}

}  // namespace vmd
