// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/kernel/fault_injection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace vmd::bench {
namespace {

// Wraps the system's HID backend so every connection it opens checks a shared Faults record: reads
// fail at once while failReads is set, and a write made while stallWrites is set waits, polling
// every 5 ms, until the flag clears, the connection's writes are abandoned, the node path no
// longer exists or 5 s pass, and then fails. Scanning, caps and change watching go straight to the
// inner backend; only opened connections are wrapped.
constexpr auto kLongestWrite = std::chrono::seconds(5);
constexpr auto kStallPoll = std::chrono::milliseconds(5);

class FaultyConnection : public HidConnection {
 public:
  FaultyConnection(std::unique_ptr<HidConnection> inner, std::string path,
                   std::shared_ptr<Faults> faults)
      : inner_(std::move(inner)), path_(std::move(path)), faults_(std::move(faults)) {}

  int Read(std::span<std::uint8_t> buffer, int timeoutMs) override {
    if (faults_->failReads) return -1;
    return inner_->Read(buffer, timeoutMs);
  }
  int Write(std::span<const std::uint8_t> report) override {
    if (!faults_->stallWrites) return inner_->Write(report);
    // stalledWrites counts the writes held in the loop right now, so a scenario can wait until one
    // is stuck; it drops again before the failure returns.
    ++faults_->stalledWrites;
    const auto end = std::chrono::steady_clock::now() + kLongestWrite;
    struct stat node {};
    // A failing stat means the device node is gone, which ends the stall as an unplug ends a write
    // held by the kernel.
    while (faults_->stallWrites && !abandoned_ && ::stat(path_.c_str(), &node) == 0 &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(kStallPoll);
    --faults_->stalledWrites;
    // A stalled write never reaches the inner connection, even when the flag was cleared: it
    // always fails.
    return -1;
  }
  bool CanInterrupt() const override { return inner_->CanInterrupt(); }
  void Interrupt() override { inner_->Interrupt(); }
  // A stall here holds the thread as a write held by the kernel does: abandoning it works as
  // abandoning the connection's own writes does.
  bool CanAbandonWrites() const override { return inner_->CanAbandonWrites(); }
  void AbandonWrites() override {
    // Set before passing on, so a write stalled here sees it within one poll and returns.
    abandoned_ = true;
    inner_->AbandonWrites();
  }

 private:
  std::atomic<bool> abandoned_ = false;
  std::unique_ptr<HidConnection> inner_;
  std::string path_;
  std::shared_ptr<Faults> faults_;
};

class Backend : public HidBackend {
 public:
  Backend(std::unique_ptr<HidBackend> inner, std::shared_ptr<Faults> faults)
      : inner_(std::move(inner)), faults_(std::move(faults)) {}
  std::vector<HidDeviceInfo> Scan() override { return inner_->Scan(); }
  std::unique_ptr<HidConnection> OpenReadWrite(const std::string& path) override {
    auto connection = inner_->OpenReadWrite(path);
    // A failed open stays null rather than being wrapped.
    if (!connection) return nullptr;
    return std::make_unique<FaultyConnection>(std::move(connection), path, faults_);
  }
  HidCaps ReadCaps(const std::string& path) override { return inner_->ReadCaps(path); }
  void WatchChanges(Announcement announce) override { inner_->WatchChanges(std::move(announce)); }

 private:
  std::unique_ptr<HidBackend> inner_;
  std::shared_ptr<Faults> faults_;
};

}  // namespace

std::unique_ptr<HidBackend> FaultyBackend(std::unique_ptr<HidBackend> inner,
                                          std::shared_ptr<Faults> faults) {
  return std::make_unique<Backend>(std::move(inner), std::move(faults));
}

}  // namespace vmd::bench
