// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/hid/hidraw_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vmd {

std::unique_ptr<HidConnection> HidrawConnection::Open(const std::string& path,
                                                      bool numberedReports) {
  // The rights are checked here, the node opened later: an open can wait seconds in the kernel
  // (see hidraw_helper.h), and the main thread asks.
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode) ||
      ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
    return nullptr;
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return nullptr;
  return std::unique_ptr<HidConnection>(new HidrawConnection(path, wake, numberedReports));
}

HidrawConnection::HidrawConnection(std::string path, int wake, bool numberedReports)
    : path_(std::move(path)), wake_(wake), numberedReports_(numberedReports) {}

HidrawConnection::~HidrawConnection() {
  // With a helper, this close is never the node's last: the helper closes it after its write.
  if (fd_ >= 0) ::close(fd_);
  helper_.reset();
  ::close(wake_);
}

int HidrawConnection::Opened(int timeoutMs) {
  if (fd_ >= 0) return 1;
  if (openFailed_ || abandoned_) return -1;
  if (!helper_ && !helperFailed_) {
    helper_ = HidrawHelper::Start(path_);
    helperFailed_ = helper_ == nullptr;
  }
  if (!helper_) {
    fd_ = HidrawHelper::OpenNode(path_.c_str());
    openFailed_ = fd_ < 0;
    return openFailed_ ? -1 : 1;
  }
  pollfd fds[2] = {{helper_->Channel(), POLLIN, 0}, {wake_, POLLIN, 0}};
  const int ready = ::poll(fds, 2, timeoutMs);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  // A wake-up taken here is one a read would have returned for: the caller is told (0), so that
  // the thread serves what it was woken for before it reads.
  const bool woken = (fds[1].revents & POLLIN) != 0;
  if (woken && TakeWakeUp()) return -1;
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    fd_ = helper_->TakeNode();
    openFailed_ = fd_ < 0;
    if (openFailed_) return -1;
  }
  return fd_ >= 0 && !woken ? 1 : 0;
}

int HidrawConnection::Read(std::span<std::uint8_t> buffer, int timeoutMs) {
  if (buffer.empty() || (!numberedReports_ && buffer.size() < 2)) return -1;
  if (const int opened = Opened(timeoutMs); opened <= 0) return opened;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  const int ready = ::poll(fds, 2, timeoutMs);
  if (ready < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
  if (ready == 0) return 0;
  if ((fds[1].revents & POLLIN) != 0) TakeWakeUp();
  if ((fds[0].revents & POLLIN) == 0) {
    // The node hangs up when its device is removed.
    return (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ? -1 : 0;
  }
  const std::span<std::uint8_t> into = numberedReports_ ? buffer : buffer.subspan(1);
  const ssize_t count = ::read(fd_, into.data(), into.size());
  if (count < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
  if (count == 0) return 0;
  if (numberedReports_) return static_cast<int>(count);
  buffer[0] = 0;
  return static_cast<int>(count) + 1;
}

int HidrawConnection::Write(std::span<const std::uint8_t> report) {
  if (report.empty()) return 0;
  for (int opened = 0; opened == 0;) {
    opened = Opened(-1);  // a wake-up meant for a read is no reason to give up
    if (opened < 0) return -1;
  }
  if (!helper_) {
    for (;;) {
      const ssize_t count = ::write(fd_, report.data(), report.size());
      if (count >= 0) return static_cast<int>(count);
      if (errno != EINTR) return -1;
    }
  }
  if (abandoned_ || !helper_->Send(report)) return -1;
  for (;;) {
    pollfd fds[2] = {{helper_->Channel(), POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if ((fds[1].revents & POLLIN) != 0 && TakeWakeUp()) return -1;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return helper_->TakeOutcome();
  }
}

bool HidrawConnection::TakeWakeUp() {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto drained = ::read(wake_, &count, sizeof count);
  return abandoned_;
}

void HidrawConnection::Interrupt() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void HidrawConnection::AbandonWrites() {
  abandoned_ = true;
  Interrupt();
}

}  // namespace vmd
