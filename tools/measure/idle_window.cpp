// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220-measure-idle: the floor the measuring script compares the monitor against: a window of
// the monitor's size with one 40 ms timer whose ticks do nothing, on the same toolkit.
//
//   vmd220-measure-idle [--seconds S]
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  double seconds = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  QApplication application(argc, argv);
  QWidget window;
  window.setFixedSize(662, 399);
  window.setWindowTitle(QStringLiteral("idle"));
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [] {});
  tick.start(40);
  window.show();
  if (seconds > 0)
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &application,
                       &QApplication::quit);
  return QApplication::exec();
}
