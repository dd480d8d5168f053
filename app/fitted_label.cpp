// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/fitted_label.h"

#include <QEvent>

namespace vmd {

FittedLabel::FittedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void FittedLabel::ShowText(const QString& text) {
  setText(text);
  const auto known = fittedSizes_.constFind(text);
  if (known != fittedSizes_.constEnd()) {
    resize(*known);
    return;
  }
  adjustSize();
  if (fittedSizes_.size() >= kMaxRemembered) fittedSizes_.clear();
  fittedSizes_.insert(text, size());
}

void FittedLabel::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
      fittedSizes_.clear();
      break;
    default:
      break;
  }
  QLabel::changeEvent(event);
}

}  // namespace vmd
