// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/fitted_label.h"

#include <QEvent>

namespace vmd {

FittedLabel::FittedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void FittedLabel::ShowText(const QString& text) {
  setText(text);
  const Surroundings now = CurrentSurroundings();
  if (now != measuredWith_) {
    fittedSizes_.clear();
    around_.reset();
    measuredWith_ = now;
  }
  const auto known = fittedSizes_.constFind(text);
  if (known != fittedSizes_.constEnd()) {
    resize(*known);
    return;
  }
  resize(FittingSize(text));
  if (fittedSizes_.size() >= kMaxRemembered) fittedSizes_.clear();
  fittedSizes_.insert(text, size());
}

FittedLabel::Surroundings FittedLabel::CurrentSurroundings() const {
  return {margin(),    indent(),     contentsMargins(), frameWidth(),
          alignment(), textFormat(), wordWrap(),        minimumSize()};
}

QSize FittedLabel::FittingSize(const QString& text) {
  // Only a plain one-line text sizes as its box plus a constant; anything else goes the long way.
  const bool simple = textFormat() == Qt::PlainText && !wordWrap() && minimumSize().isNull() &&
                      !text.isEmpty() && !text.contains(QLatin1Char('\n'));
  if (!simple) {
    adjustSize();
    return size();
  }
  const QSize box = TextBox(text);
  if (!around_) around_ = sizeHint() - box;
  return box + *around_;
}

QSize FittedLabel::TextBox(const QString& text) const {
  // The measurement QLabel makes of a one-line plain text for its size hint.
  const int flags = int(alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter));
  return fontMetrics().boundingRect(0, 0, kMeasureWidth, kMeasureWidth, flags, text).size();
}

void FittedLabel::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
      fittedSizes_.clear();
      around_.reset();
      break;
    default:
      break;
  }
  QLabel::changeEvent(event);
}

}  // namespace vmd
