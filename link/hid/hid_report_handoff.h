// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lives on the main thread and brings it what device threads have ready: reports, the outcomes
// of writes, a lost link. Device threads wake it without data; the data travel under each
// thread's own lock. Must outlive every HidDeviceThread that uses it.
//
// It also keeps what tells a repeat: a report is one when its prefix equals the prefix of the
// report last handed to a data handler and no device has taken a report for hand-over since.
// Such a report leaves the handler's state as it is, so it need not wake the main thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "link/hid/main_thread_waker.h"

namespace vmd {

class HidReportHandoff {
 public:
  // What one device thread leaves for the main thread.
  class Source {
   public:
    virtual ~Source() = default;
    // Main thread, when the hand-off is rung: hands over what is ready.
    virtual void Serve() = 0;
  };

  HidReportHandoff();
  ~HidReportHandoff();
  HidReportHandoff(const HidReportHandoff&) = delete;
  HidReportHandoff& operator=(const HidReportHandoff&) = delete;

  // Any thread: asks the main thread to look at what is ready.
  void Ring();

  // Main thread, for HidDeviceThread.
  void Register(std::shared_ptr<Source> source);
  void Unregister(const Source* source);

  // Device threads, for a report just read: false when it is a repeat (empty `prefix`: never),
  // to be dropped; else it is taken for hand-over and gets `ticket`.
  bool Take(std::span<const std::uint8_t> prefix, std::uint64_t& ticket);
  // Main thread: the report taken with `ticket` goes to its data handler now.
  void HandingOver(std::span<const std::uint8_t> prefix, std::uint64_t ticket);

 private:
  void ServeReady();
  std::vector<std::shared_ptr<Source>> sources_;
  MainThreadWaker waker_;

  std::mutex repeatMutex_;   // after a device's own lock, never before it
  std::uint64_t taken_ = 0;  // reports taken for hand-over so far, by all devices
  bool lastValid_ = false;   // `lastPrefix_` is that of the last report taken and handed over
  std::vector<std::uint8_t> lastPrefix_;
};

}  // namespace vmd
