// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/hid/hid_device_thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vmd {

struct QueuedWrite {
  std::vector<std::uint8_t> report;
  HidDeviceThread::WriteDone done;
};

// Shared by a device thread and the main thread, under `mutex`. `buffer` is written by the thread
// only while no report is pending and read by the main thread only while one is; `pending` passes
// it over. The thread reads into `spare`, its own, and swaps it in when `buffer` is free.
// `connection` is used by the thread only, but for Interrupt.
struct DeviceThreadState final : HidReportHandoff::Source {
  std::mutex mutex;
  std::condition_variable changed;
  std::unique_ptr<HidConnection> connection;

  // Asked by the main thread.
  bool endRequested = false;
  bool reading = false;
  std::deque<QueuedWrite> writes;
  HidDeviceThread::Deliver deliver;
  HidDeviceThread::RepeatPrefix repeatPrefix = nullptr;
  HidDeviceThread::LinkLost linkLost;
  HidReportHandoff* handoff = nullptr;  // which brings its reports over; outlives it

  // What the thread is doing.
  bool inRead = false;
  bool inWrite = false;
  bool holding = false;  // a report read waits in `spare` for `buffer` to be free
  bool ended = false;
  std::vector<std::uint8_t> spare;  // the thread's own
  std::size_t heldLength = 0;
  std::size_t heldPrefix = 0;
  std::uint64_t heldTicket = 0;

  // For the main thread.
  bool pending = false;     // a report waits in `buffer`
  bool delivering = false;  // main thread: the deliverer is running for the pending report
  std::size_t pendingLength = 0;
  std::size_t pendingPrefix = 0;
  std::uint64_t pendingTicket = 0;
  std::vector<std::uint8_t> buffer;
  std::vector<std::pair<HidDeviceThread::WriteDone, bool>> outcomes;
  bool lost = false;           // reads kept failing; nothing is read any more
  bool lostAnnounced = false;  // `linkLost` has run

  // Main thread: hands the pending report over, if any and not being handed over already.
  // `requireReading`: only while reading is on (a stop hands it over or drops it itself).
  void DeliverPending(bool requireReading) {
    {
      std::lock_guard lock(mutex);
      if (!pending || delivering || (requireReading && !reading)) return;
      delivering = true;
    }
    struct Done {
      DeviceThreadState& state;
      ~Done() {
        {
          std::lock_guard lock(state.mutex);
          state.pending = false;
          state.delivering = false;
        }
        state.changed.notify_all();
      }
    } done{*this};
    const HidDeviceThread::Deliver handler = deliver;  // the handler may replace `deliver`
    if (!handler) return;
    handoff->HandingOver(std::span<const std::uint8_t>(buffer.data(), pendingPrefix),
                         pendingTicket);
    handler(std::span<const std::uint8_t>(buffer.data(), pendingLength));
  }

  // Main thread: everything the thread has ready.
  void Serve() override {
    DeliverPending(/*requireReading=*/true);
    std::vector<std::pair<HidDeviceThread::WriteDone, bool>> done;
    HidDeviceThread::LinkLost announce;
    {
      std::lock_guard lock(mutex);
      done.swap(outcomes);
      if (endRequested) return;  // its owner has gone: nobody waits for news of it
      if (lost && !lostAnnounced) {
        lostAnnounced = true;
        announce = linkLost;
      }
    }
    for (auto& [callback, written] : done) callback(written);
    if (announce) announce();
  }

  // Caller holds the lock.
  void WakeReader() {
    if (inRead) connection->Interrupt();
    changed.notify_all();
  }
};

namespace {

void DeviceLoop(DeviceThreadState& state) {
  HidReportHandoff& handoff = *state.handoff;
  HidConnection& connection = *state.connection;
  const int readTimeoutMs = connection.CanInterrupt() ? -1 : HidDeviceThread::kReadSliceMs;
  int failedReads = 0;
  std::unique_lock lock(state.mutex);
  for (;;) {
    state.changed.wait(lock, [&state] {
      if (state.endRequested || !state.writes.empty()) return true;
      if (state.holding) return !state.pending || !state.reading;
      return state.reading && !state.lost;
    });
    if (state.endRequested) break;

    if (!state.writes.empty()) {
      QueuedWrite write = std::move(state.writes.front());
      state.writes.pop_front();
      state.inWrite = true;
      lock.unlock();
      const bool written = connection.Write(write.report) >= 0;
      lock.lock();
      state.inWrite = false;
      if (write.done) {
        state.outcomes.emplace_back(std::move(write.done), written);
        handoff.Ring();
      }
      continue;
    }

    if (state.holding) {
      state.holding = false;
      if (!state.pending) {
        std::swap(state.buffer, state.spare);
        state.pendingLength = state.heldLength;
        state.pendingPrefix = state.heldPrefix;
        state.pendingTicket = state.heldTicket;
        state.pending = true;  // a stop meanwhile hands it over or drops it
        if (state.reading) {
          // Rung after the lock is released: the main thread takes it at once.
          lock.unlock();
          handoff.Ring();
          lock.lock();
        }
      }
      // Else reading stopped while the report before it is still being handled: this one goes,
      // as a report left unread goes when the device is closed.
      state.changed.notify_all();  // StopReading waits for a held report to be settled
      continue;
    }

    // The next report is read while the main thread may still handle the one before, so that
    // the thread sleeps in the read until a report or a request comes, not until the hand-off
    // ends. It reads no further ahead than that one report.
    state.inRead = true;
    lock.unlock();
    const int count = connection.Read(state.spare, readTimeoutMs);
    lock.lock();
    state.inRead = false;
    state.changed.notify_all();  // StopReading waits for the read to return
    if (count > 0) {
      failedReads = 0;
      const std::size_t length = std::min(static_cast<std::size_t>(count), state.spare.size());
      const std::span<const std::uint8_t> report(state.spare.data(), length);
      const std::size_t prefix =
          state.repeatPrefix ? std::min(state.repeatPrefix(report), length) : 0;
      std::uint64_t ticket = 0;
      if (!handoff.Take(report.first(prefix), ticket)) continue;  // a repeat: nothing to hand over
      state.heldLength = length;
      state.heldPrefix = prefix;
      state.heldTicket = ticket;
      state.holding = true;
      continue;
    }
    if (count == 0) {
      failedReads = 0;
      continue;
    }
    if (++failedReads >= HidDeviceThread::kReadAttempts) {
      state.lost = true;
      handoff.Ring();
      continue;
    }
    // Perhaps passing (an interrupted wait, a device busy for a moment): try again after a pause
    // that grows, serving writes and an end request meanwhile.
    const auto pause =
        std::chrono::milliseconds(HidDeviceThread::kFirstRetryPauseMs << (failedReads - 1));
    state.changed.wait_for(lock, pause, [&state] {
      return state.endRequested || !state.writes.empty() || !state.reading;
    });
  }
  state.ended = true;
  state.changed.notify_all();
}

}  // namespace

HidDeviceThread::HidDeviceThread(std::unique_ptr<HidConnection> connection, std::size_t inputLength,
                                 HidReportHandoff& handoff, LinkLost linkLost)
    : state_(std::make_shared<DeviceThreadState>()), handoff_(handoff) {
  state_->connection = std::move(connection);
  state_->buffer.assign(std::max<std::size_t>(inputLength, 1), 0);
  state_->spare.assign(state_->buffer.size(), 0);
  state_->linkLost = std::move(linkLost);
  state_->handoff = &handoff_;
  handoff_.Register(state_);
  thread_ = std::thread(DeviceLoop, std::ref(*state_));
}

HidDeviceThread::~HidDeviceThread() {
  RequestEnd();
  if (thread_.joinable()) thread_.join();
  handoff_.Unregister(state_.get());
  // Reports and outcomes still waiting go with the state; the connection closes here, on the
  // main thread, now that its thread has ended.
  state_->connection.reset();
}

void HidDeviceThread::StartReading(Deliver deliver, RepeatPrefix repeatPrefix) {
  std::lock_guard lock(state_->mutex);
  state_->deliver = std::move(deliver);
  state_->repeatPrefix = repeatPrefix;
  state_->reading = true;
  state_->changed.notify_all();
}

void HidDeviceThread::StopReading(bool deliverPending) {
  const auto state = state_;  // stays alive even if the deliverer destroys this object
  {
    std::unique_lock lock(state->mutex);
    if (state->reading) {
      state->reading = false;
      state->WakeReader();
      // A report read meanwhile is settled too: handed over below, or dropped.
      state->changed.wait(lock, [&state] { return !state->inRead && !state->holding; });
    }
  }
  if (deliverPending) state->DeliverPending(/*requireReading=*/false);
  std::lock_guard lock(state->mutex);
  if (!state->delivering) state->pending = false;
  state->changed.notify_all();
}

bool HidDeviceThread::Write(std::span<const std::uint8_t> report, WriteDone done) {
  bool interruptRead = false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->lost || state_->endRequested) return false;
    auto& writes = state_->writes;
    if (!writes.empty() && std::ranges::equal(writes.back().report, report)) {
      // The same request again behind a write that is slow to go out: the newer one stands.
      if (writes.back().done) {
        state_->outcomes.emplace_back(std::move(writes.back().done), false);
        handoff_.Ring();
      }
      writes.pop_back();
    } else if (writes.size() >= kMaxQueuedWrites) {
      return false;
    }
    writes.push_back({std::vector<std::uint8_t>(report.begin(), report.end()), std::move(done)});
    interruptRead = state_->inRead;
  }
  // Woken after the lock is released, so that the thread does not wake only to wait for it. A
  // wake-up that comes after the read returned makes the next read return at once, empty.
  if (interruptRead) state_->connection->Interrupt();
  state_->changed.notify_all();
  return true;
}

void HidDeviceThread::RequestEnd() {
  std::unique_lock lock(state_->mutex);
  state_->endRequested = true;
  state_->reading = false;
  state_->WakeReader();
  if (state_->inWrite) {
    // A write the system holds (seconds, for a USB device that takes no report) is left to the
    // system where the connection can; else the thread is waited for elsewhere (retired).
    if (!state_->connection->CanAbandonWrites()) return;
    state_->connection->AbandonWrites();
  }
  state_->changed.wait(lock, [this] { return state_->ended; });
}

bool HidDeviceThread::Ended() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

bool HidDeviceThread::IsLinkLost() const {
  std::lock_guard lock(state_->mutex);
  return state_->lost;
}

RetiredDeviceThreads::~RetiredDeviceThreads() { threads_.clear(); }

void RetiredDeviceThreads::Adopt(std::unique_ptr<HidDeviceThread> thread) {
  if (!thread) return;
  threads_.push_back(std::move(thread));
  Reap();
}

void RetiredDeviceThreads::Reap() {
  std::erase_if(threads_, [](const auto& thread) { return thread->Ended(); });
}

}  // namespace vmd
