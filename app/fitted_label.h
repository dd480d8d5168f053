// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A label whose width follows its text, like one sized by adjustSize() after every change, but
// that lays a text out for its size only the first time it shows it: a value label shows the same
// few hundred texts again and again, at 25 changes a second.

#include <QHash>
#include <QLabel>
#include <QSize>
#include <QString>

namespace vmd {

class FittedLabel : public QLabel {
 public:
  FittedLabel(const QString& text, QWidget* parent);

  // Shows `text` and takes the size that fits it.
  void ShowText(const QString& text);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // Sizes of the texts shown so far; forgotten when the font or style changes, or when full.
  static constexpr qsizetype kMaxRemembered = 4096;
  QHash<QString, QSize> fittedSizes_;
};

}  // namespace vmd
