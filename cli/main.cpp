// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220ctl: the command-line companion of the VMD220 monitor. Picks the system's HID component
// and hands the command line to the commands (vmd220ctl.h).
#include <QCoreApplication>
#include <QDateTime>

#include <csignal>
#include <iostream>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <string>
#include <vector>

#include "cli/output_pipe.h"
#include "cli/vmd220ctl.h"
#include "link/hid/system_hid.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t hungUp = 0;

extern "C" void OnInterrupt(int /*signal*/) { interrupted = 1; }
extern "C" void OnHangup(int /*signal*/) { hungUp = 1; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const QCoreApplication application(argc, argv);
#ifdef _WIN32
  // The command line as typed, in UTF-8: the 8-bit argv holds only what the ANSI code page can.
  args.clear();
  const QStringList arguments = QCoreApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) args.push_back(arguments[i].toStdString());
  // The same bytes on every system: text mode would put "\r" before every "\n", a CSV row's
  // "\r\n" included.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
#ifdef SIGHUP
  // A watch opens its --output file afresh (logrotate, systemctl reload); see Environment.
  std::signal(SIGHUP, OnHangup);
#endif
#ifdef SIGPIPE
  // A closed output pipe ("vmd220ctl watch | head") fails the write instead of killing the
  // program, which then ends quietly with its exit code for output that cannot be written.
  std::signal(SIGPIPE, SIG_IGN);
#endif

  vmd::cli::Environment env;
  env.openHid = [] { return vmd::CreateSystemHidController(); };
  env.in = &std::cin;
  env.clock = [] {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
  };
  env.interrupted = [] { return interrupted != 0; };
  env.hangup = [] {
    if (hungUp == 0) return false;
    hungUp = 0;
    return true;
  };
  env.outputClosed = [] { return vmd::cli::ReaderHasGone(1); };
  return vmd::cli::Run(args, env, std::cout, std::cerr);
}
