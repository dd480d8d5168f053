// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Linux: a small process of its own that opens one hidraw node for the program and makes its
// writes. A USB device that takes no output report keeps a write on its node in the kernel for
// about 5 s, and nothing ends that wait early; meanwhile the kernel also holds up every open and
// every last close of any hidraw node. A process cannot end while one of its threads waits so.
// The helper takes all of those waits: it opens the node and hands the program a descriptor of
// it (which the program reads), keeps one itself (so the program's close is never the last),
// and writes what the program sends. The program waits for an outcome only as long as it wants
// to, and ends when it wants to; the helper ends once the program has closed its side and the
// kernel has let go of the helper's write and close.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vmd {

class HidrawHelper {
 public:
  // Starts the helper for the node `path`; null when no process can be started.
  static std::unique_ptr<HidrawHelper> Start(const std::string& path);
  // Closes the program's side.
  ~HidrawHelper();
  HidrawHelper(const HidrawHelper&) = delete;
  HidrawHelper& operator=(const HidrawHelper&) = delete;

  // Readable when the helper has something for the program: first the opened node, then the
  // outcome of each write.
  int Channel() const { return channel_; }
  // The node the helper opened, for the program to read (close-on-exec, non-blocking); -1 with
  // errno set as the open failed.
  int TakeNode();
  // Hands `report` to the helper to write; false when it is gone.
  bool Send(std::span<const std::uint8_t> report);
  // The outcome of the write: the bytes written, or -1 with errno set as it failed (EPIPE: the
  // helper is gone).
  int TakeOutcome();

  // Opens `path` as the helper does, in this process (where no helper can be started).
  static int OpenNode(const char* path);

 private:
  explicit HidrawHelper(int channel) : channel_(channel) {}
  int channel_;  // a SOCK_SEQPACKET socket: messages keep their bounds
};

}  // namespace vmd
