// SPDX-License-Identifier: GPL-3.0-or-later
// The device thread: every call on the device from one thread, the hand-off of reports to the
// main thread, writes in order without the main thread waiting, and a link that keeps failing.
// Over fake devices with real threads; also run under ThreadSanitizer.
#include "link/hid/hid_device_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "link/hid/fake/fake_hid.h"
#include "tests/support/event_loop.h"

namespace vmd {
namespace {

using fake::Bytes;
using testing::ProcessPosted;
using testing::SpinUntil;

constexpr std::size_t kLength = 8;

Bytes Report(std::uint8_t n) { return Bytes{1, n, 0, 0, 0, 0, 0, 0}; }

bool OnMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

class HidDeviceThreadTest : public ::testing::Test {
 protected:
  std::shared_ptr<fake::FakeHidSystem> system = std::make_shared<fake::FakeHidSystem>();
  std::unique_ptr<HidBackend> backend = fake::CreateFakeHidBackend(system);
  HidReportHandoff handoff;
  std::shared_ptr<fake::FakeHidDevice> device = system->Plug({}, false);
  std::vector<Bytes> delivered;
  bool offMainThread = false;
  int linkLost = 0;

  std::unique_ptr<HidConnection> Open(const fake::FakeHidDevice& target) {
    return backend->OpenReadWrite(target.Path());
  }
  std::unique_ptr<HidDeviceThread> Thread() {
    return std::make_unique<HidDeviceThread>(Open(*device), kLength, handoff, [this] {
      if (!OnMainThread()) offMainThread = true;
      ++linkLost;
    });
  }
  HidDeviceThread::Deliver Record() {
    return [this](std::span<const std::uint8_t> report) {
      if (!OnMainThread()) offMainThread = true;
      delivered.emplace_back(report.begin(), report.end());
    };
  }
  std::unique_ptr<HidDeviceThread> Reading() {
    auto thread = Thread();
    thread->StartReading(Record());
    return thread;
  }
};

TEST_F(HidDeviceThreadTest, DeliversEveryReportInOrderOnTheMainThread) {
  auto thread = Reading();
  for (std::uint8_t n = 0; n < 50; ++n) device->SendInput(Report(n));
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 50; }));
  for (std::uint8_t n = 0; n < 50; ++n) EXPECT_EQ(delivered[n], Report(n));
  EXPECT_FALSE(offMainThread);
}

TEST_F(HidDeviceThreadTest, CutsLongReportsToTheInputLengthAndKeepsShortOnes) {
  auto thread = Reading();
  device->SendInput(Bytes(20, 7));
  device->SendInput(Bytes{1, 2});
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 2; }));
  EXPECT_EQ(delivered[0], Bytes(kLength, 7));
  EXPECT_EQ(delivered[1], (Bytes{1, 2}));
}

// While a report is handled, the thread reads the next one and holds it: never more than that one.
TEST_F(HidDeviceThreadTest, ReadsAtMostOneReportAheadOfTheHandler) {
  std::vector<std::size_t> readWhileHandling;
  std::vector<Bytes> handled;
  auto thread = Thread();
  thread->StartReading([&](std::span<const std::uint8_t> report) {
    // Give the thread every chance to read further ahead; it must not.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    readWhileHandling.push_back(device->ReportsRead());
    handled.emplace_back(report.begin(), report.end());
  });
  for (std::uint8_t n = 0; n < 4; ++n) device->SendInput(Report(n));
  ASSERT_TRUE(SpinUntil([&] { return readWhileHandling.size() == 4; }));
  for (std::size_t i = 0; i < readWhileHandling.size(); ++i)
    EXPECT_LE(readWhileHandling[i], i + 2) << "while handling report " << i;
  EXPECT_EQ(handled, (std::vector<Bytes>{Report(0), Report(1), Report(2), Report(3)}));
}

// The report read ahead while the handler ran is dropped when reading stops meanwhile, and a
// restart reads what came after it: nothing is delivered twice or after the stop.
TEST_F(HidDeviceThreadTest, AReportHeldWhenReadingStopsFromTheHandlerIsNotDeliveredLater) {
  auto thread = Thread();
  std::vector<Bytes> handled;
  thread->StartReading([&](std::span<const std::uint8_t> report) {
    handled.emplace_back(report.begin(), report.end());
    if (handled.size() == 1) {
      // Report 2 arrives and is read ahead while this one is being handled.
      device->SendInput(Report(2));
      ASSERT_TRUE(device->WaitForReportsRead(2, 5000));
      thread->StopReading(/*deliverPending=*/true);
    }
  });
  device->SendInput(Report(1));
  ASSERT_TRUE(SpinUntil([&] { return handled.size() == 1; }));
  ProcessPosted();
  EXPECT_EQ(handled, (std::vector<Bytes>{Report(1)}));
  device->SendInput(Report(3));
  thread->StartReading(Record());
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 1; }));
  ProcessPosted();
  EXPECT_EQ(delivered, (std::vector<Bytes>{Report(3)}));
}

TEST_F(HidDeviceThreadTest, StopReadingHandsOverAReportAlreadyReadNestedInTheCall) {
  auto thread = Reading();
  device->SendInput(Report(9));
  ASSERT_TRUE(device->WaitForReportsRead(1, 5000));  // read, not yet handed over: no events ran
  EXPECT_TRUE(delivered.empty());
  thread->StopReading(/*deliverPending=*/true);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], Report(9));
  ProcessPosted();  // the hand-off the thread had asked for delivers nothing twice
  EXPECT_EQ(delivered.size(), 1u);
  thread->StopReading(true);  // again: nothing happens
  device->SendInput(Report(10));
  ProcessPosted();
  EXPECT_EQ(device->ReportsRead(), 1u);  // not reading any more
  thread->StartReading(Record());        // and again
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 2; }));
  EXPECT_EQ(delivered[1], Report(10));
}

TEST_F(HidDeviceThreadTest, StopWithoutHandingOverAndDestructionDropTheReport) {
  {
    auto thread = Reading();
    device->SendInput(Report(1));
    ASSERT_TRUE(device->WaitForReportsRead(1, 5000));
    thread->StopReading(/*deliverPending=*/false);
  }
  {
    auto thread = Reading();
    device->SendInput(Report(2));
    ASSERT_TRUE(device->WaitForReportsRead(2, 5000));
  }
  ProcessPosted();
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(device->OpenConnections(), 0);  // each thread closed its connection
}

TEST_F(HidDeviceThreadTest, StopFromInsideTheHandlerEndsReadingWithoutDeadlock) {
  std::unique_ptr<HidDeviceThread> thread = Thread();
  thread->StartReading([&](std::span<const std::uint8_t> report) {
    delivered.emplace_back(report.begin(), report.end());
    thread->StopReading(true);  // nested: must not deliver this report again or wait for itself
  });
  device->SendInput(Report(1));
  device->SendInput(Report(2));
  ASSERT_TRUE(SpinUntil([&] { return !delivered.empty(); }));
  ProcessPosted();
  EXPECT_EQ(delivered, (std::vector<Bytes>{Report(1)}));
}

TEST_F(HidDeviceThreadTest, DestroyingTheThreadFromInsideTheHandlerIsSafe) {
  std::unique_ptr<HidDeviceThread> thread = Thread();
  thread->StartReading([&](std::span<const std::uint8_t> report) {
    delivered.emplace_back(report.begin(), report.end());
    thread.reset();
  });
  device->SendInput(Report(1));
  ASSERT_TRUE(SpinUntil([&] { return thread == nullptr; }));
  ProcessPosted();
  EXPECT_EQ(delivered.size(), 1u);
}

// Repeats: a report whose prefix matches the report last handed over, with nothing taken since,
// is dropped on the device thread. The prefix here is the report ID and the first data byte; a
// first data byte of 0xFF asks for every report of that kind (a prefix of 0).
std::size_t TwoBytePrefix(std::span<const std::uint8_t> report) {
  return report.size() >= 2 && report[1] != 0xFF ? 2 : 0;
}

class RepeatTest : public HidDeviceThreadTest {
 protected:
  // Sends `report` on `target`, waits until it has been read and then for what `expected`
  // says: a hand-over (for seconds) or none (briefly). True when it was handed over.
  bool Send(fake::FakeHidDevice& target, const Bytes& report, bool expected) {
    const std::size_t before = delivered.size();
    target.SendInput(report);
    EXPECT_TRUE(SpinUntil([&] { return target.ReportsRead() == sent_[&target] + 1; }));
    ++sent_[&target];
    SpinUntil([&] { return delivered.size() > before; }, expected ? 5000 : 50);
    return delivered.size() > before;
  }
  void ExpectHandedOver(fake::FakeHidDevice& target, const Bytes& report) {
    EXPECT_TRUE(Send(target, report, true));
  }
  void ExpectDropped(fake::FakeHidDevice& target, const Bytes& report) {
    EXPECT_FALSE(Send(target, report, false));
  }

 private:
  std::map<const fake::FakeHidDevice*, std::size_t> sent_;
};

TEST_F(RepeatTest, DropsAReportOnlyWhenItsPrefixMatchesTheLastOneHandedOver) {
  struct Step {
    Bytes report;
    bool handedOver;
  };
  const Step steps[] = {
      {{1, 5, 0, 0, 0, 0, 0, 0}, true},         // the first
      {{1, 5, 9, 9, 0, 0, 0, 0}, false},        // same prefix, other bytes after it
      {{1, 6, 0, 0, 0, 0, 0, 0}, true},         // another prefix
      {{1, 6, 0, 0, 0, 0, 0, 0}, false},        //
      {{1, 0xFF, 0, 0, 0, 0, 0, 0}, true},      // no prefix: always
      {{1, 0xFF, 0, 0, 0, 0, 0, 0}, true},      //
      {{1, 6, 0, 0, 0, 0, 0, 0}, true},         // the last one handed over was another
      {{1, 6, 0, 0, 0, 0, 0, 0}, false},        //
      {{2, 6, 0, 0, 0, 0, 0, 0}, true},         // another report ID
      {{1, 6}, true},                           // short: the prefix still differs from {2, 6}
      {{1, 6, 7, 7, 7, 7, 7, 7, 7, 7}, false},  // long, cut to the input length
  };
  auto thread = Thread();
  thread->StartReading(Record(), &TwoBytePrefix);
  for (std::size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(Send(*device, steps[i].report, steps[i].handedOver), steps[i].handedOver)
        << "step " << i;
  EXPECT_FALSE(offMainThread);
}

TEST_F(RepeatTest, WithoutAPrefixEveryRepeatIsHandedOver) {
  auto thread = Reading();
  for (int i = 0; i < 5; ++i) ExpectHandedOver(*device, Report(4));
  // Reports handed over without a prefix leave no last word...
  thread->StartReading(Record(), &TwoBytePrefix);
  ExpectHandedOver(*device, Report(4));
  ExpectDropped(*device, Report(4));
  // ...and a start without a prefix hands over all again.
  thread->StartReading(Record());
  ExpectHandedOver(*device, Report(4));
}

// The last report handed over may have come from another device: a repeat is one of the last
// report of any device, so the handler sees each change however the devices take turns.
TEST_F(RepeatTest, TheLastReportOfAnyDeviceCounts) {
  auto second = system->Plug({}, false);
  auto first = Thread();
  first->StartReading(Record(), &TwoBytePrefix);
  HidDeviceThread other(Open(*second), kLength, handoff, nullptr);
  other.StartReading(Record(), &TwoBytePrefix);
  ExpectHandedOver(*device, Report(1));
  ExpectHandedOver(*second, Report(2));
  ExpectHandedOver(*device, Report(1));  // the handler's last word was the second device's
  ExpectHandedOver(*second, Report(2));
  ExpectDropped(*second, Report(2));
  ExpectDropped(*device, Report(2));  // the same report from the other device
  EXPECT_EQ(delivered, (std::vector<Bytes>{Report(1), Report(2), Report(1), Report(2)}));
}

// A report taken but never handed over (dropped when reading stopped) is no last word: the same
// report afterwards is handed over.
TEST_F(RepeatTest, AReportThatWasNeverHandedOverIsNoLastWord) {
  auto thread = Thread();
  thread->StartReading(Record(), &TwoBytePrefix);
  ExpectHandedOver(*device, Report(1));
  device->SendInput(Report(2));
  ASSERT_TRUE(device->WaitForReportsRead(2, 5000));
  thread->StopReading(/*deliverPending=*/false);  // report 2 is dropped
  thread->StartReading(Record(), &TwoBytePrefix);
  device->SendInput(Report(2));
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 2; }));
  EXPECT_EQ(delivered, (std::vector<Bytes>{Report(1), Report(2)}));
  // And report 1, the last one handed over before, now differs from the last word.
  device->SendInput(Report(1));
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 3; }));
}

// Reports that come faster than the main thread takes them are all handed over, repeats
// included, until one has been handed over with nothing read after it: no change is lost.
TEST_F(RepeatTest, ABurstLosesNoChange) {
  auto thread = Thread();
  thread->StartReading(Record(), &TwoBytePrefix);
  const std::vector<Bytes> burst{Report(1), Report(1), Report(2), Report(2), Report(1)};
  for (const Bytes& report : burst) device->SendInput(report);
  ASSERT_TRUE(SpinUntil([&] {
    return device->ReportsRead() == burst.size() && !delivered.empty() &&
           delivered.back() == Report(1) && delivered.size() >= 3;
  }));
  ProcessPosted();
  // Every change is there, in order; a repeat may or may not have been dropped.
  std::vector<Bytes> changes;
  for (const Bytes& report : delivered)
    if (changes.empty() || changes.back() != report) changes.push_back(report);
  EXPECT_EQ(changes, (std::vector<Bytes>{Report(1), Report(2), Report(1)}));
}

// hidapi before 0.15 keeps one error text per handle and replaces it in every call without a
// lock: a read on one thread and a write on another free it twice. One thread makes every call.
TEST_F(HidDeviceThreadTest, EveryReadAndWriteIsMadeOnTheDevicesOwnThread) {
  device->SetReplier([](std::span<const std::uint8_t> written) {
    return std::vector<Bytes>{Bytes(written.begin(), written.end())};
  });
  auto thread = Reading();
  std::vector<bool> outcomes;
  for (std::uint8_t n = 0; n < 20; ++n) {
    ASSERT_TRUE(thread->Write(Report(n), [&](bool written) {
      if (!OnMainThread()) offMainThread = true;
      outcomes.push_back(written);
    }));
    if (n % 4 == 3) {
      ASSERT_TRUE(SpinUntil([&] { return outcomes.size() == n + 1u; }));
    }
  }
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 20 && outcomes.size() == 20; }));
  for (std::uint8_t n = 0; n < 20; ++n) EXPECT_EQ(delivered[n], Report(n));  // written in order
  EXPECT_EQ(outcomes, std::vector<bool>(20, true));
  const auto threads = device->IoThreads();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(threads[0], std::this_thread::get_id());
  EXPECT_FALSE(offMainThread);
}

// A read that waits for input without a time-out is woken for a write: the write goes out at once.
TEST_F(HidDeviceThreadTest, AWriteWakesAReadThatWaitsForInput) {
  auto thread = Reading();
  ASSERT_TRUE(SpinUntil([&] { return device->ReadCalls() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the read now waits
  int done = 0;
  ASSERT_TRUE(thread->Write(Report(1), [&](bool) { ++done; }));
  EXPECT_TRUE(SpinUntil([&] { return done == 1; }, 2000));
  EXPECT_EQ(device->Writes(), std::vector<Bytes>{Report(1)});
}

// A device that takes no output report makes the system wait seconds per write. The main thread
// never waits for it: writing, stopping and ending return at once, equal requests do not pile up
// behind the stuck write, and the thread ends by itself once the write gives up.
TEST_F(HidDeviceThreadTest, AWriteThatHangsHoldsUpOnlyTheDevicesThread) {
  device->SetWritesStall(true);
  auto thread = Reading();
  std::vector<bool> outcomes;
  const auto record = [&](bool written) { outcomes.push_back(written); };
  ASSERT_TRUE(thread->Write(Report(1), record));
  ASSERT_TRUE(SpinUntil([&] { return device->StalledWrites() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < 100; ++n) ASSERT_TRUE(thread->Write(Report(2), record));  // one waits
  ASSERT_TRUE(thread->Write(Report(3), record));
  for (std::uint8_t n = 4; n < 4 + HidDeviceThread::kMaxQueuedWrites - 2; ++n)
    ASSERT_TRUE(thread->Write(Report(n), record));
  EXPECT_FALSE(thread->Write(Report(99), record));  // the queue is full: this one is lost
  ProcessPosted();
  EXPECT_EQ(outcomes, std::vector<bool>(99, false));  // the 99 replaced status requests
  thread->StopReading(true);
  RetiredDeviceThreads retired;
  thread->RequestEnd();
  EXPECT_FALSE(thread->Ended());
  retired.Adopt(std::move(thread));
  EXPECT_EQ(retired.Count(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

  device->SetWritesStall(false);  // the system gives up on the write...
  ASSERT_TRUE(SpinUntil([&] {
    retired.Reap();
    return retired.Count() == 0;  // ...and the thread ends without writing what waited
  }));
  EXPECT_EQ(device->Writes(), std::vector<Bytes>{Report(1)});
  EXPECT_EQ(device->OpenConnections(), 0);
}

// A connection whose writes the system holds (as a USB device that takes no output report
// makes it) until they are abandoned, as the Linux connection's writes through its helper are.
class HeldWritesConnection : public HidConnection {
 public:
  int Read(std::span<std::uint8_t>, int) override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return woken_; });
    woken_ = false;
    return 0;
  }
  int Write(std::span<const std::uint8_t>) override {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return abandoned_; });
    --held_;
    return -1;
  }
  bool CanInterrupt() const override { return true; }
  void Interrupt() override {
    std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }
  bool CanAbandonWrites() const override { return true; }
  void AbandonWrites() override {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }
  int Held() {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false, abandoned_ = false;
  int held_ = 0;
};

// Where the connection can abandon a write, ending the thread does not wait for the system: the
// thread ends at once, and the program with it.
TEST_F(HidDeviceThreadTest, EndingAbandonsAWriteTheSystemHolds) {
  auto owned = std::make_unique<HeldWritesConnection>();
  HeldWritesConnection& connection = *owned;
  auto thread = std::make_unique<HidDeviceThread>(std::move(owned), kLength, handoff, [] {});
  thread->StartReading(Record());
  ASSERT_TRUE(thread->Write(Report(1), nullptr));
  ASSERT_TRUE(SpinUntil([&] { return connection.Held() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  thread->RequestEnd();
  EXPECT_TRUE(thread->Ended());
  thread.reset();
  // Far below the 10 s the held write would last.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(HidDeviceThreadTest, ReadsThatKeepFailingLoseTheLinkOnceAndStopReading) {
  auto thread = Reading();
  device->SetReadsFail(true);
  ASSERT_TRUE(SpinUntil([&] { return linkLost == 1; }));
  EXPECT_TRUE(thread->IsLinkLost());
  const std::size_t calls = device->ReadCalls();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ProcessPosted();
  EXPECT_EQ(device->ReadCalls(), calls);  // no spinning on a dead device
  EXPECT_EQ(linkLost, 1);
  EXPECT_FALSE(thread->Write(Report(1), nullptr));  // nothing more is taken
  EXPECT_FALSE(offMainThread);
}

TEST_F(HidDeviceThreadTest, AFailureThatPassesIsRetriedWithoutLosingTheLink) {
  auto thread = Reading();
  device->SetReadsFail(true);
  ASSERT_TRUE(SpinUntil([&] { return device->ReadCalls() >= 2; }));
  device->SetReadsFail(false);
  device->SendInput(Report(5));
  ASSERT_TRUE(SpinUntil([&] { return delivered.size() == 1; }));
  EXPECT_EQ(linkLost, 0);
  EXPECT_FALSE(thread->IsLinkLost());
}

// Two devices streamed from other threads while the main thread keeps replacing one device's
// thread and writing to both: every report arrives once, in order, on the main thread, and
// nothing races.
TEST_F(HidDeviceThreadTest, StreamsFromSeveralThreadsWhileThreadsStopAndStart) {
  auto second = system->Plug({}, false);
  std::vector<int> fromFirst;
  std::vector<int> fromSecond;
  auto recordInto = [this](std::vector<int>& into) {
    return [this, &into](std::span<const std::uint8_t> report) {
      if (!OnMainThread()) offMainThread = true;
      into.push_back(report[1] | (report[2] << 8));
    };
  };
  constexpr int kReports = 400;
  auto produce = [](fake::FakeHidDevice& target) {
    for (int n = 0; n < kReports; ++n) {
      target.SendInput(Bytes{1, static_cast<std::uint8_t>(n & 0xFF),
                             static_cast<std::uint8_t>(n >> 8), 0, 0, 0, 0, 0});
    }
  };
  auto first = Thread();
  first->StartReading(recordInto(fromFirst));
  HidDeviceThread other(Open(*second), kLength, handoff, nullptr);
  other.StartReading(recordInto(fromSecond));
  std::thread producerA(produce, std::ref(*device));
  std::thread producerB(produce, std::ref(*second));
  int restarts = 0;
  const bool done = SpinUntil(
      [&] {
        first->Write(Report(1), nullptr);
        other.Write(Report(2), nullptr);
        if (fromFirst.size() % 37 == 5 && restarts < 50) {
          first.reset();  // ends, dropping the reports read but not handed over...
          ++restarts;
          first = Thread();
          first->StartReading(recordInto(fromFirst));
        }
        return device->ReportsRead() == kReports && fromSecond.size() == kReports;
      },
      20000);
  producerA.join();
  producerB.join();
  ASSERT_TRUE(done);
  first->StopReading(true);  // ...or delivering it here
  EXPECT_FALSE(offMainThread);
  for (int n = 0; n < kReports; ++n) ASSERT_EQ(fromSecond[static_cast<std::size_t>(n)], n);
  // Reports of the restarted threads: strictly increasing, none twice (dropped ones are gone), at
  // most two dropped by each end (one waiting for the main thread, one read ahead) and one by the
  // last stop (read ahead behind the one it delivers).
  for (std::size_t i = 1; i < fromFirst.size(); ++i) ASSERT_LT(fromFirst[i - 1], fromFirst[i]);
  EXPECT_GE(fromFirst.size() + 2 * static_cast<std::size_t>(restarts) + 1, std::size_t{kReports});
}

}  // namespace
}  // namespace vmd
