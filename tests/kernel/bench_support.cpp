// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/kernel/bench_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vmd::bench {
namespace fs = std::filesystem;

std::int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const std::int64_t end = MonotonicMs() + timeoutMs;
  while (true) {
    if (done()) return true;
    if (MonotonicMs() >= end) return false;
    if (QCoreApplication::instance() != nullptr)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
}

void Pump(int ms) {
  WaitUntil([] { return false; }, ms);
}

namespace {
constexpr std::int64_t kMachineClockMs = 5;
// A gap between two runs of the clock longer than this is a pause of the machine.
constexpr std::int64_t kMachinePauseMs = 4 * kMachineClockMs;
}  // namespace

MachinePauses::MachinePauses()
    : thread_([this] {
        while (!stop_) {
          runs_.push_back(MonotonicMs());
          std::this_thread::sleep_for(std::chrono::milliseconds(kMachineClockMs));
        }
      }) {}

void MachinePauses::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::int64_t MachinePauses::Within(std::int64_t from, std::int64_t to) const {
  std::int64_t paused = 0;
  for (std::size_t i = 1; i < runs_.size(); ++i) {
    if (runs_[i] - runs_[i - 1] <= kMachinePauseMs) continue;
    // The clock's own period is no pause: count only what lies beyond it.
    const std::int64_t overlap =
        std::min(to, runs_[i]) - std::max(from, runs_[i - 1]) - kMachineClockMs;
    paused += std::max<std::int64_t>(0, overlap);
  }
  return paused;
}

SimProcess::SimProcess(std::string simPath, std::string workDir, std::string tag,
                       std::vector<std::string> args)
    : simPath_(std::move(simPath)),
      logPath_(workDir + "/" + tag + ".log"),
      tag_(std::move(tag)),
      args_(std::move(args)) {}

SimProcess::~SimProcess() { Stop(); }

bool SimProcess::Start(int timeoutMs) {
  std::error_code ignored;
  fs::remove(logPath_, ignored);
  std::vector<std::string> argv = {simPath_, "--log", logPath_, "--uniq", tag_};
  argv.insert(argv.end(), args_.begin(), args_.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  startedAtMs_ = MonotonicMs();
  // Spawned rather than forked: a fork copies the page tables of this (perhaps sanitized, large)
  // process and holds up its main thread, whose timing some scenarios measure.
  pid_t pid = -1;
  if (posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) return false;
  pid_ = pid;
  return WaitUntil(
             [this] {
               if (!HidrawNode().empty()) return true;
               int status = 0;
               if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;  // died early
               return pid_ < 0;
             },
             timeoutMs) &&
         pid_ > 0;
}

void SimProcess::Stop(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  int status = 0;
  const std::int64_t end = MonotonicMs() + 5000;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (MonotonicMs() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(2000);
  }
  pid_ = -1;
}

bool SimProcess::Signal(int signal, int value) const {
  if (pid_ <= 0) return false;
  sigval payload{};
  payload.sival_int = value;
  return sigqueue(pid_, signal, payload) == 0;
}

std::vector<SimLogEntry> SimProcess::Log() const {
  std::vector<SimLogEntry> entries;
  std::ifstream in(logPath_);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    SimLogEntry entry;
    if (!(words >> entry.ms >> entry.event)) continue;
    words >> entry.hex;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> SimProcess::OutputReports(std::int64_t sinceMs) const {
  std::vector<std::string> reports;
  for (const auto& entry : Log())
    if (entry.event == "out" && entry.ms >= sinceMs) reports.push_back(entry.hex);
  return reports;
}

std::int64_t SimProcess::NowMs() const { return MonotonicMs() - startedAtMs_; }

std::vector<std::string> SimProcess::HidrawNodes() const {
  // /sys/class/hidraw/hidrawN/device is the HID device, whose uevent names its uniq (the USB
  // serial number of a gadget).
  std::vector<std::string> nodes;
  std::error_code ec;
  for (const auto& node : fs::directory_iterator("/sys/class/hidraw", ec)) {
    std::ifstream uevent(node.path() / "device" / "uevent");
    std::string line;
    while (std::getline(uevent, line))
      if (line == "HID_UNIQ=" + tag_) nodes.push_back("/dev/" + node.path().filename().string());
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

std::string SimProcess::HidrawNode() const {
  // A gadget's boot keyboard (--keyboard) is its interface with a boot protocol; the driver's
  // function has none, and a uhid device no interface at all.
  for (const std::string& node : HidrawNodes()) {
    const std::string name = node.substr(node.rfind('/') + 1);
    std::ifstream protocol("/sys/class/hidraw/" + name + "/device/../bInterfaceProtocol");
    std::string value;
    if (!(protocol >> value) || value == "00") return node;
  }
  return {};
}

void Checks::Expect(bool ok, const std::string& what) {
  if (!ok) failures_.push_back(what);
}

}  // namespace vmd::bench
