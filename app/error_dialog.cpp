// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/error_dialog.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>

#include "common/driver_identity.h"

namespace vmd {
namespace {

// A function-local static, empty until a test sets it.
std::function<void(const QString&)>& DialogOverride() {
  static std::function<void(const QString&)> dialog;
  return dialog;
}

}  // namespace

void ShowErrorDialog(const QString& message) {
  // An override takes precedence even when no QApplication exists.
  if (DialogOverride()) {
    DialogOverride()(message);
    return;
  }
  // Without an application object, the message goes to standard error.
  if (QApplication::instance() == nullptr) {
    // Too early for a dialog: the toolkit itself failed to start.
    std::fprintf(stderr, "%s: %s\n", ApplicationTitle.data(), message.toLocal8Bit().constData());
    return;
  }
  QMessageBox::critical(
      nullptr,
      QString::fromUtf8(ApplicationTitle.data(), static_cast<qsizetype>(ApplicationTitle.size())),
      message, QMessageBox::Ok);
}

void SetErrorDialogForTesting(std::function<void(const QString&)> dialog) {
  DialogOverride() = std::move(dialog);
}

QString CurrentExceptionMessage() {
  // Rethrowing finds the type of the exception being handled. With none active, throw; ends the
  // program through std::terminate.
  try {
    throw;
  } catch (const std::exception& error) {
    return QString::fromLocal8Bit(error.what());
  } catch (...) {
    return {};
  }
}

}  // namespace vmd
