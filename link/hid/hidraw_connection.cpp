// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/hid/hidraw_connection.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vmd {

std::unique_ptr<HidConnection> HidrawConnection::Open(const std::string& path,
                                                      bool numberedReports) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  int descriptorSize = 0;
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0 || ::ioctl(fd, HIDIOCGRDESCSIZE, &descriptorSize) < 0) {
    if (wake >= 0) ::close(wake);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<HidConnection>(new HidrawConnection(fd, wake, numberedReports));
}

HidrawConnection::HidrawConnection(int fd, int wake, bool numberedReports)
    : fd_(fd), wake_(wake), numberedReports_(numberedReports) {}

HidrawConnection::~HidrawConnection() {
  ::close(wake_);
  ::close(fd_);
}

int HidrawConnection::Read(std::span<std::uint8_t> buffer, int timeoutMs) {
  if (buffer.empty() || (!numberedReports_ && buffer.size() < 2)) return -1;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  const int ready = ::poll(fds, 2, timeoutMs);
  if (ready < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
  if (ready == 0) return 0;
  if ((fds[1].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto drained = ::read(wake_, &count, sizeof count);
  }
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
  for (;;) {
    const ssize_t count = ::write(fd_, report.data(), report.size());
    if (count >= 0) return static_cast<int>(count);
    if (errno != EINTR) return -1;
  }
}

void HidrawConnection::Interrupt() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

}  // namespace vmd
