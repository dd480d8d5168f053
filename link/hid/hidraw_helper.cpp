// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/hid/hidraw_helper.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vmd {
namespace {

// hidraw takes reports of up to 4096 bytes.
constexpr std::size_t kMaxReport = 4096;

// The helper is forked from a thread of a program that has others, whose locks (the C library's,
// a sanitizer's) may be held at that moment by a thread that is not there in the fork. So the
// helper's side makes raw system calls only: no library function that might take a lock,
// allocate or be intercepted.
long Raw(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
  long result;
  do {
    result = ::syscall(number, a, b, c, d, e, f);
  } while (result < 0 && errno == EINTR);
  return result;
}

[[noreturn]] void RawExit() {
  for (;;) ::syscall(SYS_exit_group, 0);
}

// Sends `status` (0, or -errno) and, when it is 0, the descriptor `fd` with it.
void SendNode(int channel, int status, int fd) {
  iovec data{&status, sizeof status};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (status == 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  }
  Raw(SYS_sendmsg, channel, reinterpret_cast<long>(&message), MSG_NOSIGNAL);
}

// Opens the node as HidrawHelper::OpenNode does, with raw calls; -errno when it fails.
int RawOpenNode(const char* path) {
  const long fd =
      Raw(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -errno;
  int descriptorSize = 0;  // only a hidraw node answers this
  if (Raw(SYS_ioctl, fd, static_cast<long>(HIDIOCGRDESCSIZE),
          reinterpret_cast<long>(&descriptorSize)) < 0) {
    const int cause = errno;
    Raw(SYS_close, fd);
    return -cause;
  }
  return static_cast<int>(fd);
}

// Runs in the helper (see above).
[[noreturn]] void Serve(int channel, const char* path) {
  // Nothing else of the program's stays open here: a shell waiting for the program's output, or
  // a file the program writes, must not wait for the helper.
  if (channel > 0) Raw(SYS_close_range, 0, channel - 1, 0);
  Raw(SYS_close_range, channel + 1, ~0u, 0);
  // A session of its own: a Ctrl+C or a hang-up meant for the program leaves the helper to finish
  // its write; it ends when the program's side closes.
  Raw(SYS_setsid);
  const int fd = RawOpenNode(path);
  SendNode(channel, fd >= 0 ? 0 : fd, fd);
  if (fd < 0) RawExit();
  static std::uint8_t report[kMaxReport];
  for (;;) {
    const long size = Raw(SYS_recvfrom, channel, reinterpret_cast<long>(report),
                          static_cast<long>(sizeof report), 0, 0, 0);
    if (size <= 0) RawExit();  // the program's side closed: the node closes with the helper
    const long written = Raw(SYS_write, fd, reinterpret_cast<long>(report), size);
    const int outcome = written >= 0 ? static_cast<int>(written) : -errno;
    Raw(SYS_sendto, channel, reinterpret_cast<long>(&outcome), static_cast<long>(sizeof outcome),
        MSG_NOSIGNAL, 0, 0);
  }
}

}  // namespace

int HidrawHelper::OpenNode(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  int descriptorSize = 0;  // only a hidraw node answers this
  if (::ioctl(fd, HIDIOCGRDESCSIZE, &descriptorSize) < 0) {
    const int cause = errno;
    ::close(fd);
    errno = cause;
    return -1;
  }
  return fd;
}

std::unique_ptr<HidrawHelper> HidrawHelper::Start(const std::string& path) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  // Forked twice, so that the helper is nobody's child here: it is never left a zombie, whenever
  // it ends, and the program waits only for the short-lived middle process. The second fork is
  // a raw one (see above).
  const char* const node = path.c_str();
  const pid_t middle = ::fork();
  if (middle == 0) {
    if (Raw(SYS_clone, SIGCHLD, 0, 0, 0, 0) == 0) Serve(ends[1], node);
    RawExit();
  }
  ::close(ends[1]);
  if (middle < 0) {
    ::close(ends[0]);
    return nullptr;
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return std::unique_ptr<HidrawHelper>(new HidrawHelper(ends[0]));
}

HidrawHelper::~HidrawHelper() { ::close(channel_); }

int HidrawHelper::TakeNode() {
  int status = 0;
  iovec data{&status, sizeof status};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = ::recvmsg(channel_, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof status)) {
    errno = EPIPE;
    return -1;
  }
  if (status != 0) {
    errno = -status;
    return -1;
  }
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS ||
      header->cmsg_len != CMSG_LEN(sizeof(int))) {
    errno = EPROTO;
    return -1;
  }
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return fd;
}

bool HidrawHelper::Send(std::span<const std::uint8_t> report) {
  if (report.size() > kMaxReport) {
    errno = EMSGSIZE;
    return false;
  }
  ssize_t sent;
  do {
    sent = ::send(channel_, report.data(), report.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(report.size());
}

int HidrawHelper::TakeOutcome() {
  int outcome = 0;
  ssize_t got;
  do {
    got = ::recv(channel_, &outcome, sizeof outcome, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof outcome)) {
    errno = EPIPE;
    return -1;
  }
  if (outcome >= 0) return outcome;
  errno = -outcome;
  return -1;
}

}  // namespace vmd
