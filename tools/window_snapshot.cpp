// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the monitor's window to a PNG file without a display.
//   vmd220-window-snapshot OUT.png            the window attached to a simulated driver
//   vmd220-window-snapshot --initial OUT.png  the window as it starts, before any device change
//   vmd220-window-snapshot --sequence DIR     every step of the panel walk, one PNG each, as shown
//                                             on screen (the reference of the pixel test)
#include <QDeadlineTimer>
#include <QDir>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

#include "app/application.h"
#include "app/main.h"
#include "link/hid/fake/fake_hid.h"
#include "sim/in_memory_driver.h"
#include "tools/panel_sequence.h"

namespace {

// A driver at work: running from the potentiometer, with a current limit from the analog input.
vmd::sim::SimOptions WorkingDriver() {
  const vmd::InfoReply info{{"HW rev.B", 1.01f, 1.20f}, {48000, 100, 1000, 3000}};
  return vmd::sim::FixedDriver(info, vmd::kWorkingDriverStatus);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  vmd::Application application(argc, argv);
  QStringList arguments = vmd::Application::arguments();
  const bool initial = arguments.removeAll(QStringLiteral("--initial")) > 0;
  const bool sequence = arguments.removeAll(QStringLiteral("--sequence")) > 0;
  if (arguments.size() != 2 || (initial && sequence)) {
    std::fprintf(stderr,
                 "usage: vmd220-window-snapshot [--initial] OUT.png\n"
                 "       vmd220-window-snapshot --sequence DIR\n");
    return 2;
  }
  if (sequence) {
    const QDir directory(arguments[1]);
    if (!directory.mkpath(QStringLiteral("."))) {
      std::fprintf(stderr, "cannot make %s\n", qPrintable(arguments[1]));
      return 1;
    }
    bool written = true;
    vmd::RunPanelSequence([&](const std::string& step, const QImage& shown, const QImage&) {
      const QString file =
          directory.filePath(QString::fromStdString(step) + QStringLiteral(".png"));
      if (!shown.save(file, "PNG", 0)) {  // smallest file
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        written = false;
      }
    });
    return written ? 0 : 1;
  }

  auto system = std::make_shared<vmd::fake::FakeHidSystem>();
  vmd::TForm1 form(initial ? nullptr : vmd::fake::CreateFakeHidController(system));
  if (!initial) {
    const vmd::sim::SimOptions driver = WorkingDriver();
    system->Plug(vmd::sim::InMemoryTraits(driver), false)
        ->SetReplier(vmd::sim::InMemoryReplier(driver));
  }
  form.show();

  // Run until the panel shows the driver's status (or the window its start state), as on screen.
  const QDeadlineTimer deadline(5000);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const bool drawn = initial || form.Label_DriverStatus->text() == QStringLiteral("Run");
    if (drawn || deadline.hasExpired()) vmd::Application::quit();
  });
  poll.start(100);
  vmd::Application::exec();

  if (!form.grab().save(arguments[1])) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments[1]));
    return 1;
  }
  return 0;
}
