// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"

#include <QIcon>

#include "app/error_dialog.h"
#include "app/fonts.h"
#include "common/driver_identity.h"

namespace vmd {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  const auto title =
      QString::fromUtf8(ApplicationTitle.data(), static_cast<qsizetype>(ApplicationTitle.size()));
  // No display name of its own: Qt would append it to every window caption on X11 and Wayland
  // ("VMD220-PC  1.01 — VMD220-PC"). The application name stands in for it where one is needed.
  setApplicationName(title);
  setApplicationVersion(QStringLiteral(VMD_PROGRAM_VERSION));
  setDesktopFileName(QStringLiteral("vmd220-monitor"));
  setWindowIcon(QIcon(QStringLiteral(":/icons/vmd220-monitor.png")));
  LoadWindowFonts();
  // The window repaints on its 40 ms tick only; the toolkit's default wait of 5 ms to gather
  // updates would cost a second wake-up on every tick that changes a value.
  if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME"))
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
}

bool Application::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  RunEventHandler([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

}  // namespace vmd
