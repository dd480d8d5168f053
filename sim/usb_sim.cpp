// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated driver as a USB gadget: the driver's HID function (and with --keyboard a boot
// keyboard after it) on a USB device controller. Output reports arrive on the function's node
// (/dev/hidgN) as the host's interrupt OUT transfers, replies leave through it as interrupt IN
// transfers; the replies come from sim_device, as over uhid. SIGUSR1 unbinds the gadget from its
// controller (the host sees a USB disconnect), SIGUSR2 binds it again (a new connection; with a
// sigqueue() value n > 0 it unbinds itself as its n-th status request arrives). While stuck the
// node is not read: once the function's few receive buffers are full the controller takes no
// OUT transfer, and each write on the host waits until the host's time-out.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/reply_queue.h"
#include "sim/sim_runs.h"
#include "sim/usb_gadget.h"

namespace vmd::sim {
namespace {

// The longest report an interrupt endpoint carries at high speed, report ID included.
constexpr std::size_t kMaxUsbReport = 1024;
// Replies kept while the host takes none (it has no node open): older ones go.
constexpr std::size_t kMaxWaitingReplies = 32;
constexpr int kNodeWaitMs = 3000;

// A boot keyboard (HID 1.11, appendix B.1): modifiers, a reserved byte and six key codes in,
// five LEDs out. No report ID.
const std::vector<std::uint8_t> kKeyboardDescriptor = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x03, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x03, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};

class GadgetSim {
 public:
  GadgetSim(const SimOptions& options, SimLog& log, UsbGadget& gadget)
      : options_(options), log_(log), gadget_(gadget), reading_(!options.stuck) {}
  ~GadgetSim() { Unplug(); }
  GadgetSim(const GadgetSim&) = delete;
  GadgetSim& operator=(const GadgetSim&) = delete;

  bool Plug(int vanishAfter = 0) {
    std::string error;
    if (!gadget_.Bind(options_.udc, error)) {
      log_.Write("error", error);
      std::fprintf(stderr, "vmd220-sim: %s\n", error.c_str());
      return false;
    }
    // The node comes with the bound function; udev may still be making it.
    std::string node;
    for (int waited = 0; (node = gadget_.FunctionNode(0)).empty() && waited < kNodeWaitMs;
         waited += 10)
      ::usleep(10000);
    fd_ = node.empty() ? -1 : ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      const std::string why =
          "no node of the HID function: " +
          (node.empty() ? std::string("none appeared") : node + ": " + std::strerror(errno));
      log_.Write("error", why);
      std::fprintf(stderr, "vmd220-sim: %s\n", why.c_str());
      gadget_.Unbind();
      return false;
    }
    vanishAfter_ = vanishAfter;
    statusRequests_ = 0;
    log_.Write("created", options_.name);
    return true;
  }

  void Unplug() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    gadget_.Unbind();
    replies_.Clear();
    log_.Write("destroyed");
  }

  bool Plugged() const { return fd_ >= 0; }

  void SetReading(bool reading) {
    reading_ = reading;
    log_.Write(reading ? "reading" : "stuck");
  }

  // What to wait for on the node.
  short Events() const {
    if (fd_ < 0) return 0;
    short events = reading_ ? POLLIN : 0;
    if (replies_.Due() != nullptr) events |= POLLOUT;
    return events;
  }
  int Fd() const { return fd_; }
  int WaitMs() const { return replies_.WaitMs(); }

  // Reads the output reports waiting; false when the node failed.
  bool ReadReports() {
    std::array<std::uint8_t, kMaxUsbReport> buffer{};
    while (fd_ >= 0 && reading_) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      if (n == 0) return true;
      const std::span<const std::uint8_t> report(buffer.data(), static_cast<std::size_t>(n));
      log_.Write("out", HexText(report));
      if (vanishAfter_ > 0 && report.size() > 1 && report[1] == CMD_GET_STATUS &&
          ++statusRequests_ == vanishAfter_) {
        Unplug();
        return true;
      }
      auto reply = ReplyTo(options_, report, log_.ElapsedMs());
      if (reply.empty()) continue;
      if (replies_.Size() >= kMaxWaitingReplies) replies_.Pop();
      replies_.Add(std::move(reply), options_.replyDelayMs);
    }
    return true;
  }

  // Hands the replies that are due to the function, as far as the host takes them.
  void SendDue() {
    while (fd_ >= 0) {
      const auto* report = replies_.Due();
      if (report == nullptr) return;
      const ssize_t n = ::write(fd_, report->data(), report->size());
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;  // the host has not taken the last
      if (n == static_cast<ssize_t>(report->size()))
        log_.Write("in", HexText(*report));
      else
        log_.Write("error", n < 0 ? std::strerror(errno) : "short write to the HID function");
      replies_.Pop();
    }
  }

 private:
  const SimOptions& options_;
  SimLog& log_;
  UsbGadget& gadget_;
  bool reading_;
  int fd_ = -1;
  ReplyQueue replies_;
  int vanishAfter_ = 0;
  int statusRequests_ = 0;
};

std::vector<UsbHidFunction> Functions(const SimOptions& options) {
  std::vector<UsbHidFunction> functions;
  functions.push_back({0, 0, 1 + std::max(options.inputSize, options.outputSize),
                       ReportDescriptor(options.inputSize, options.outputSize)});
  if (options.keyboard) functions.push_back({1, 1, 8, kKeyboardDescriptor});
  return functions;
}

}  // namespace

int RunUsbGadget(const SimOptions& options, SimLog& log, int signals) {
  if (1 + std::max(options.inputSize, options.outputSize) > kMaxUsbReport) {
    std::fprintf(stderr, "vmd220-sim: --usb carries reports of at most %zu bytes with the ID\n",
                 kMaxUsbReport);
    return 2;
  }
  std::string error;
  const UsbDeviceStrings strings{options.vendorId, options.productId, options.manufacturer,
                                 options.name, options.uniq};
  const auto gadget = UsbGadget::Create("vmd220-sim-" + std::to_string(::getpid()), strings,
                                        Functions(options), error);
  if (!gadget || !GuardGadgetRemoval(*gadget, error)) {
    std::fprintf(stderr, "vmd220-sim: %s\n", error.c_str());
    return 1;
  }
  GadgetSim sim(options, log, *gadget);
  if (!sim.Plug()) return 1;
  if (options.stuck) log.Write("stuck");

  for (;;) {
    pollfd fds[2] = {{sim.Fd(), sim.Events(), 0}, {signals, POLLIN, 0}};
    const int ready = ::poll(fds, 2, sim.Events() & POLLOUT ? -1 : sim.WaitMs());
    if (ready < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) {
      signalfd_siginfo info{};
      if (::read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) break;
      const int signo = static_cast<int>(info.ssi_signo);
      if (signo == SIGUSR1) {
        sim.Unplug();
      } else if (signo == SIGUSR2) {
        if (!sim.Plugged() && !sim.Plug(std::max(info.ssi_int, 0))) break;
      } else if (signo == SIGRTMIN || signo == SIGRTMIN + 1) {
        sim.SetReading(signo == SIGRTMIN + 1);
      } else {
        break;
      }
    }
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      log.Write("error", "the HID function's node failed");
      break;
    }
    if ((fds[0].revents & POLLIN) != 0 && !sim.ReadReports()) {
      log.Write("error", std::string("reading the HID function: ") + std::strerror(errno));
      break;
    }
    sim.SendDue();
  }
  return 0;
}

}  // namespace vmd::sim
