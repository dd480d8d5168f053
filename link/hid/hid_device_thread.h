// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The thread that owns one open device: it makes every call on the device's connection, reading
// input reports while the program reads the device and writing the output reports the main thread
// hands it, in order. The main thread never waits for the device: a write that takes seconds
// holds up this thread only. Each report read is handed to the main thread, one at a time; while
// it is handled, the thread already waits for the next in a second buffer and holds that one
// until the first has been handled. So the handler needs no copy and no lock, the thread reads at
// most one report ahead, and it wakes only when a report or a request comes.
//
// Who calls what on a device handle:
//   main thread    opens the connection, starts the thread, closes the connection after the
//                  thread ended;
//   device thread  every Read and Write in between;
//   any thread     Interrupt, which only wakes a Read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "link/hid/hid_backend.h"
#include "link/hid/hid_device.h"
#include "link/hid/hid_report_handoff.h"

namespace vmd {

struct DeviceThreadState;

class HidDeviceThread {
 public:
  using Deliver = std::function<void(std::span<const std::uint8_t> report)>;
  using WriteDone = std::function<void(bool written)>;
  using LinkLost = std::function<void()>;
  using RepeatPrefix = HidDevice::RepeatPrefix;

  // Starts the thread, which owns `connection` from now on; reports are `inputLength` bytes long.
  // `linkLost` runs on the main thread once reads have kept failing (kReadAttempts in a row,
  // retried with growing pauses): the device is then read no more.
  HidDeviceThread(std::unique_ptr<HidConnection> connection, std::size_t inputLength,
                  HidReportHandoff& handoff, LinkLost linkLost);
  // Ends the thread and waits for it, a write in progress included; a report still waiting is
  // dropped. Then closes the connection.
  ~HidDeviceThread();
  HidDeviceThread(const HidDeviceThread&) = delete;
  HidDeviceThread& operator=(const HidDeviceThread&) = delete;

  // Main thread: reads from now on, handing each report to `deliver` on the main thread, one at a
  // time. Replaces the deliverer of an earlier start. With `repeatPrefix`, a repeat (see
  // HidReportHandoff) is dropped on this thread instead.
  void StartReading(Deliver deliver, RepeatPrefix repeatPrefix = nullptr);
  // Main thread: ends reading; no report is read after this returns. A report already read is
  // handed to the deliverer first, nested in this call, when `deliverPending` (and unless it is
  // being handed over right now); one read ahead behind it is dropped, as a report not yet read
  // would be. Safe to call again, also from inside the deliverer. Waits only
  // for a read to return (at once, or within kReadSliceMs where reads cannot be interrupted),
  // never for a write.
  void StopReading(bool deliverPending);

  // Main thread: queues `report` behind those waiting. A report equal to the one queued last
  // (and not yet being written) replaces it, and at most kMaxQueuedWrites wait, so that requests
  // do not pile up behind a write that hangs. False when the report is not taken: the link is
  // lost, the thread is ending, or the queue is full. `done` runs on the main thread with the
  // outcome; a replaced report counts as not written.
  bool Write(std::span<const std::uint8_t> report, WriteDone done);

  // Main thread: asks the thread to end, without a report still waiting being handed over, and
  // waits for it. A write in progress is abandoned where the connection can (CanAbandonWrites);
  // else the thread finishes it first without being waited for (the system bounds a write in
  // time: seconds at most), and Ended() turns true by itself.
  void RequestEnd();
  bool Ended() const;
  bool IsLinkLost() const;

  static constexpr std::size_t kMaxQueuedWrites = 8;
  // Read slice of connections whose reads cannot be interrupted: how long a queued write may wait.
  static constexpr int kReadSliceMs = 10;
  // Reads that fail in a row before the link counts as lost, and the first pause between them
  // (doubled each time: 10 + 20 + 40 + 80 ms, about 150 ms in all).
  static constexpr int kReadAttempts = 5;
  static constexpr int kFirstRetryPauseMs = 10;

 private:
  std::shared_ptr<DeviceThreadState> state_;
  HidReportHandoff& handoff_;
  std::thread thread_;
};

// Device threads that were asked to end while inside a write: kept until they have ended, then
// destroyed (which closes their connections). The owner's destruction waits for the rest.
class RetiredDeviceThreads {
 public:
  RetiredDeviceThreads() = default;
  ~RetiredDeviceThreads();
  RetiredDeviceThreads(const RetiredDeviceThreads&) = delete;
  RetiredDeviceThreads& operator=(const RetiredDeviceThreads&) = delete;

  // Takes a thread on which RequestEnd has been called; destroys it at once if it has ended.
  void Adopt(std::unique_ptr<HidDeviceThread> thread);
  // Destroys those that have ended since.
  void Reap();
  std::size_t Count() const { return threads_.size(); }

 private:
  std::vector<std::unique_ptr<HidDeviceThread>> threads_;
};

}  // namespace vmd
