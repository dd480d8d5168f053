// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220-sim: a virtual VMD220, as a uhid device or as a USB gadget (--usb). Reads the options,
// opens the log and takes the signals; the two ways to the kernel are in uhid_sim.cpp and
// usb_sim.cpp.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_runs.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string error;
  auto options = vmd::sim::ParseOptions(args, error);
  if (!options) {
    const bool help = error.starts_with("help");
    std::fprintf(help ? stdout : stderr, "%s%s%s",
                 help ? "" : "vmd220-sim: ", help ? "" : (error + "\n").c_str(),
                 vmd::sim::UsageText().c_str());
    return help ? 0 : 2;
  }
  if (options->uniq.empty()) options->uniq = "vmd220-sim-" + std::to_string(getpid());

  std::FILE* file = stdout;
  if (!options->logPath.empty()) {
    file = std::fopen(options->logPath.c_str(), "a");
    if (file == nullptr) {
      std::fprintf(stderr, "vmd220-sim: %s: %s\n", options->logPath.c_str(), std::strerror(errno));
      return 1;
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGRTMIN, SIGRTMIN + 1})
    sigaddset(&signals, signal);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (signalFd < 0) {
    std::fprintf(stderr, "vmd220-sim: signalfd: %s\n", std::strerror(errno));
    return 1;
  }

  vmd::sim::SimLog log(file);
  return options->usb ? vmd::sim::RunUsbGadget(*options, log, signalFd)
                      : vmd::sim::RunUhid(*options, log, signalFd);
}
