// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/measure/naive_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "app/main.h"

namespace vmd::measure {

void MakeNaive(TForm1& form) {
  // Runs after the window's own handler, on the same tick.
  QObject::connect(&form.DisplayData, &QTimer::timeout, &form, [&form] {
    for (QLabel* label : form.findChildren<QLabel*>()) {
      const QString text = label->text();
      label->clear();  // the toolkit skips a text equal to the one shown
      label->setText(text);
      label->adjustSize();
    }
    for (QLineEdit* box : form.findChildren<QLineEdit*>()) {
      const QString text = box->text();
      box->clear();
      box->setText(text);
      box->setCursorPosition(0);
      box->update();
    }
    for (QProgressBar* bar : form.findChildren<QProgressBar*>()) bar->update();
  });
}

}  // namespace vmd::measure
