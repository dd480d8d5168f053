// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated driver as a uhid device: the replies come from sim_device; this file only moves
// bytes between /dev/uhid and it, and logs what it received (sim_log.h).
//
// Unplugging and plugging in again without a new process (for storms of device changes):
// SIGUSR1 destroys the device; SIGUSR2 creates it again. A SIGUSR2 sent with sigqueue() and a
// value n > 0 makes the new device vanish by itself as its n-th status request arrives, before
// it answers: the program's read then waits for the reply and its next request may be on the way.
// While stuck (SIGRTMIN, --stuck) the kernel's events are left unread; uhid queues the output
// reports (dropping them once its queue is full) and never blocks the writer.

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sim/reply_queue.h"
#include "sim/sim_runs.h"

namespace vmd::sim {
namespace {

class Sim {
 public:
  Sim(const SimOptions& options, SimLog& log) : options_(options), log_(log) {}

  std::int64_t ElapsedMs() const { return log_.ElapsedMs(); }
  void Log(std::string_view event, std::string_view detail = {}) { log_.Write(event, detail); }

  bool Created() const { return created_; }

  // `vanishAfter`: destroy the device as its n-th status request arrives; 0: never.
  bool Create(int fd, int vanishAfter = 0) {
    vanishAfter_ = vanishAfter;
    statusRequests_ = 0;
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    auto& c = ev.u.create2;
    std::snprintf(reinterpret_cast<char*>(c.name), sizeof c.name, "%s", options_.name.c_str());
    std::snprintf(reinterpret_cast<char*>(c.phys), sizeof c.phys, "vmd220-sim");
    std::snprintf(reinterpret_cast<char*>(c.uniq), sizeof c.uniq, "%s", options_.uniq.c_str());
    const auto descriptor = ReportDescriptor(options_.inputSize, options_.outputSize);
    std::memcpy(c.rd_data, descriptor.data(), descriptor.size());
    c.rd_size = static_cast<std::uint16_t>(descriptor.size());
    c.bus = 0x03;  // BUS_USB
    c.vendor = options_.vendorId;
    c.product = options_.productId;
    c.version = 0x0100;
    if (!Send(fd, ev)) return false;
    created_ = true;
    Log("created", options_.name);
    return true;
  }

  // Handles one event from the kernel.
  void Receive(int fd, const uhid_event& ev) {
    switch (ev.type) {
      case UHID_START:
        Log("start");
        break;
      case UHID_STOP:
        Log("stop");
        break;
      case UHID_OPEN:
        Log("open");
        break;
      case UHID_CLOSE:
        Log("close");
        break;
      case UHID_OUTPUT: {
        const std::size_t size = std::min<std::size_t>(ev.u.output.size, UHID_DATA_MAX);
        const std::span<const std::uint8_t> report(ev.u.output.data, size);
        Log("out", HexText(report));
        if (vanishAfter_ > 0 && report.size() > 1 && report[1] == CMD_GET_STATUS &&
            ++statusRequests_ == vanishAfter_) {
          Destroy(fd);
          break;
        }
        auto reply = ReplyTo(options_, report, ElapsedMs());
        if (!reply.empty()) pending_.Add(std::move(reply), options_.replyDelayMs);
        break;
      }
      case UHID_GET_REPORT: {
        Log("get-report");
        uhid_event answer{};
        answer.type = UHID_GET_REPORT_REPLY;
        answer.u.get_report_reply.id = ev.u.get_report.id;
        answer.u.get_report_reply.err = EIO;
        Send(fd, answer);
        break;
      }
      case UHID_SET_REPORT: {
        const std::size_t size = std::min<std::size_t>(ev.u.set_report.size, UHID_DATA_MAX);
        Log("set-report", HexText({ev.u.set_report.data, size}));
        uhid_event answer{};
        answer.type = UHID_SET_REPORT_REPLY;
        answer.u.set_report_reply.id = ev.u.set_report.id;
        answer.u.set_report_reply.err = EIO;
        Send(fd, answer);
        break;
      }
      default:
        break;
    }
  }

  // Sends the replies that are due; returns the poll time-out until the next one (-1: none).
  int SendDue(int fd) {
    while (const auto* report = pending_.Due()) {
      uhid_event ev{};
      ev.type = UHID_INPUT2;
      ev.u.input2.size = static_cast<std::uint16_t>(report->size());
      std::memcpy(ev.u.input2.data, report->data(), report->size());
      if (Send(fd, ev)) Log("in", HexText(*report));
      pending_.Pop();
    }
    return pending_.WaitMs();
  }

  void Destroy(int fd) {
    if (!created_) return;
    uhid_event ev{};
    ev.type = UHID_DESTROY;
    Send(fd, ev);
    created_ = false;
    pending_.Clear();
    Log("destroyed");
  }

 private:
  bool Send(int fd, const uhid_event& ev) {
    const ssize_t n = write(fd, &ev, sizeof ev);
    if (n == static_cast<ssize_t>(sizeof ev)) return true;
    Log("error", n < 0 ? std::strerror(errno) : "short write to /dev/uhid");
    return false;
  }

  const SimOptions& options_;
  SimLog& log_;
  ReplyQueue pending_;
  bool created_ = false;
  int vanishAfter_ = 0;
  int statusRequests_ = 0;
};

}  // namespace

int RunUhid(const SimOptions& options, SimLog& log, int signals) {
  const int fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "vmd220-sim: /dev/uhid: %s\n", std::strerror(errno));
    return 1;
  }
  Sim sim(options, log);
  if (!sim.Create(fd)) return 1;
  bool reading = !options.stuck;
  if (!reading) log.Write("stuck");

  int timeout = -1;
  while (true) {
    pollfd fds[2] = {{fd, static_cast<short>(reading ? POLLIN : 0), 0}, {signals, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) {
      signalfd_siginfo info{};
      if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) break;
      const int signo = static_cast<int>(info.ssi_signo);
      if (signo == SIGUSR1) {
        sim.Destroy(fd);
      } else if (signo == SIGUSR2) {
        if (!sim.Created() && !sim.Create(fd, std::max(info.ssi_int, 0))) break;
      } else if (signo == SIGRTMIN || signo == SIGRTMIN + 1) {
        reading = signo != SIGRTMIN;
        log.Write(reading ? "reading" : "stuck");
      } else {
        break;
      }
      timeout = sim.SendDue(fd);
      continue;
    }
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
    if ((fds[0].revents & POLLIN) != 0) {
      uhid_event ev{};
      const ssize_t n = read(fd, &ev, sizeof ev);
      if (n < 0 && errno != EINTR && errno != EAGAIN) break;
      if (n > 0) sim.Receive(fd, ev);
    }
    timeout = sim.SendDue(fd);
  }
  sim.Destroy(fd);
  close(fd);
  return 0;
}

}  // namespace vmd::sim
