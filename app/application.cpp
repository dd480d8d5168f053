// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"

#include <QIcon>

#include "app/error_dialog.h"
#include "app/fonts.h"
#include "common/driver_identity.h"

namespace vmd {

namespace {

// Settings the toolkit reads when it connects to the display, so set before it does; each only
// where the user has not set it.
int& WithDisplaySettings(int& argc) {
  // The window repaints on its 40 ms tick only; the toolkit's default wait of 5 ms to gather
  // updates would cost a second wake-up on every tick that changes a value.
  if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME"))
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
  // On X11, repaints go to the server over its socket rather than through shared memory: with
  // shared memory each repaint first waits for the server to be done with the last one (a round
  // trip), which costs more than sending the few small areas that change in a tick. (Qt turns
  // shared memory off for any value of this variable.)
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  return argc;
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(WithDisplaySettings(argc), argv) {
  const auto title =
      QString::fromUtf8(ApplicationTitle.data(), static_cast<qsizetype>(ApplicationTitle.size()));
  // No display name of its own: Qt would append it to every window caption on X11 and Wayland
  // ("VMD220-PC  1.01 — VMD220-PC"). The application name stands in for it where one is needed.
  setApplicationName(title);
  setApplicationVersion(QStringLiteral(VMD_PROGRAM_VERSION));
  setDesktopFileName(QStringLiteral("vmd220-monitor"));
  setWindowIcon(QIcon(QStringLiteral(":/icons/vmd220-monitor.png")));
  LoadWindowFonts();
}

bool Application::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  RunEventHandler([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

}  // namespace vmd
