// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/hid/fake/fake_hid.h"

#include <algorithm>
#include <chrono>

#include "link/hid/fake/fake_hid_backend.h"
#include "link/hid/hid_device_controller.h"

namespace vmd::fake {

// readWrite_ starts from the traits and can later be changed by SetReadWrite.
FakeHidDevice::FakeHidDevice(FakeHidDeviceTraits traits, std::string path)
    : traits_(std::move(traits)), path_(std::move(path)), readWrite_(traits_.readWrite) {}

bool FakeHidDevice::Plugged() const {
  std::lock_guard lock(mutex_);
  return plugged_;
}

void FakeHidDevice::SetReplier(Replier replier) {
  std::lock_guard lock(mutex_);
  replier_ = std::move(replier);
}

// The waiters are woken after the lock is released, so a blocked Read can return the report.
void FakeHidDevice::SendInput(Bytes report) {
  {
    std::lock_guard lock(mutex_);
    input_.push_back(std::move(report));
  }
  changed_.notify_all();
}

std::vector<Bytes> FakeHidDevice::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void FakeHidDevice::SetKeepWrites(bool keep) {
  std::lock_guard lock(mutex_);
  keepWrites_ = keep;
}

void FakeHidDevice::SetWritesFail(bool fail) {
  std::lock_guard lock(mutex_);
  writesFail_ = fail;
}

// Clearing the stall releases any writes blocked in Write; those still return -1.
void FakeHidDevice::SetWritesStall(bool stall) {
  {
    std::lock_guard lock(mutex_);
    writesStall_ = stall;
  }
  changed_.notify_all();
}

int FakeHidDevice::StalledWrites() const {
  std::lock_guard lock(mutex_);
  return stalledWrites_;
}

void FakeHidDevice::SetReadsFail(bool fail) {
  {
    std::lock_guard lock(mutex_);
    readsFail_ = fail;
  }
  changed_.notify_all();
}

std::vector<std::thread::id> FakeHidDevice::IoThreads() const {
  std::lock_guard lock(mutex_);
  return ioThreads_;
}

// A blocked Read wakes and returns 0 if no input is queued; Read clears the flag in that case.
void FakeHidDevice::InterruptRead() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  changed_.notify_all();
}

void FakeHidDevice::SetReadWrite(bool readWrite) {
  std::lock_guard lock(mutex_);
  readWrite_ = readWrite;
}

// The call returns false if the count is not reached within the time-out.
bool FakeHidDevice::WaitForReportsRead(std::size_t count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return reportsRead_ >= count; });
}

std::size_t FakeHidDevice::ReportsRead() const {
  std::lock_guard lock(mutex_);
  return reportsRead_;
}

std::size_t FakeHidDevice::ReadCalls() const {
  std::lock_guard lock(mutex_);
  return readCalls_;
}

int FakeHidDevice::OpenConnections() const {
  std::lock_guard lock(mutex_);
  return openConnections_;
}

int FakeHidDevice::Read(std::span<std::uint8_t> buffer, int timeoutMs) {
  std::unique_lock lock(mutex_);
  ++readCalls_;
  NoteIoThread();
  const auto ready = [&] { return !plugged_ || readsFail_ || !input_.empty() || interrupted_; };
  // A negative time-out waits until one of the conditions in `ready` holds.
  if (timeoutMs < 0) {
    changed_.wait(lock, ready);
  } else {
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  }
  // Unplugging or failing reads wins over any input still queued.
  if (!plugged_ || readsFail_) return -1;
  // With nothing queued, Read either timed out or was interrupted; the flag is cleared either way,
  // so an interrupt ends one empty read.
  if (input_.empty()) {
    interrupted_ = false;
    return 0;
  }
  const Bytes report = std::move(input_.front());
  input_.erase(input_.begin());
  // Like the system: a longer report is cut to the buffer, a shorter one returns fewer bytes.
  const std::size_t count = std::min(report.size(), buffer.size());
  std::copy_n(report.begin(), count, buffer.begin());
  ++reportsRead_;
  // The lock is released before waking WaitForReportsRead callers, which need mutex_ to check the
  // count.
  lock.unlock();
  changed_.notify_all();
  return static_cast<int>(count);
}

// Each thread is recorded once, in order of first I/O; the caller already holds mutex_.
void FakeHidDevice::NoteIoThread() {
  const auto self = std::this_thread::get_id();
  if (std::find(ioThreads_.begin(), ioThreads_.end(), self) == ioThreads_.end())
    ioThreads_.push_back(self);
}

int FakeHidDevice::Write(std::span<const std::uint8_t> report) {
  Replier replier;
  {
    std::unique_lock lock(mutex_);
    NoteIoThread();
    // A write is recorded before the stall and failure checks, so failed writes are kept too.
    if (keepWrites_) writes_.emplace_back(report.begin(), report.end());
    if (writesStall_) {
      ++stalledWrites_;
      // A stalled write waits until the stall ends or the device is unplugged, then fails either
      // way.
      changed_.wait(lock, [&] { return !writesStall_ || !plugged_; });
      --stalledWrites_;
      return -1;
    }
    if (!plugged_ || writesFail_) return -1;
    // The replier is copied under the lock and called after it is released, because its replies go
    // through SendInput, which locks mutex_ itself.
    replier = replier_;
  }
  if (replier) {
    for (Bytes& reply : replier(report)) SendInput(std::move(reply));
  }
  return static_cast<int>(report.size());
}

bool FakeHidDevice::OpenReadWrite() {
  std::lock_guard lock(mutex_);
  // Opening fails on an unplugged device or one without read-write access; each success adds one
  // open connection.
  if (!plugged_ || !readWrite_) return false;
  ++openConnections_;
  return true;
}

void FakeHidDevice::CloseConnection() {
  std::lock_guard lock(mutex_);
  --openConnections_;
}

void FakeHidDevice::SetPlugged(bool plugged) {
  {
    std::lock_guard lock(mutex_);
    plugged_ = plugged;
  }
  // Unplugging wakes blocked reads and stalled writes so they can fail.
  changed_.notify_all();
}

std::shared_ptr<FakeHidDevice> FakeHidSystem::Plug(FakeHidDeviceTraits traits, bool announce) {
  std::shared_ptr<FakeHidDevice> device;
  {
    std::lock_guard lock(mutex_);
    // Paths are numbered from nextNumber_, so every device plugged into this system gets its own
    // path.
    device = std::make_shared<FakeHidDevice>(std::move(traits),
                                             "/dev/fake-hid" + std::to_string(nextNumber_++));
    present_.push_back(device);
  }
  // Announce takes mutex_ itself, so it is called after the block.
  if (announce) Announce();
  return device;
}

void FakeHidSystem::Unplug(const std::shared_ptr<FakeHidDevice>& device, bool announce) {
  {
    std::lock_guard lock(mutex_);
    // A device leaves the present list first and is then marked unplugged. Holders of its pointer
    // see their I/O fail.
    std::erase(present_, device);
  }
  device->SetPlugged(false);
  if (announce) Announce();
}

void FakeHidSystem::Announce() {
  std::lock_guard lock(mutex_);
  // Each listener gets one announcement per call, posted while the lock is held.
  for (FakeHidBackend* backend : listeners_) backend->PostAnnouncement();
}

std::vector<std::shared_ptr<FakeHidDevice>> FakeHidSystem::Present() const {
  std::lock_guard lock(mutex_);
  return present_;
}

std::shared_ptr<FakeHidDevice> FakeHidSystem::Find(const std::string& path) const {
  std::lock_guard lock(mutex_);
  for (const auto& device : present_) {
    if (device->Path() == path) return device;
  }
  // Only present devices are found; an unplugged path gives nullptr.
  return nullptr;
}

int FakeHidSystem::Scans() const {
  std::lock_guard lock(mutex_);
  return scans_;
}

void FakeHidSystem::CountScan() {
  std::lock_guard lock(mutex_);
  ++scans_;
}

void FakeHidSystem::AddListener(FakeHidBackend* backend) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(backend);
}

void FakeHidSystem::RemoveListener(FakeHidBackend* backend) {
  std::lock_guard lock(mutex_);
  std::erase(listeners_, backend);
}

std::unique_ptr<HidBackend> CreateFakeHidBackend(std::shared_ptr<FakeHidSystem> system) {
  return std::make_unique<FakeHidBackend>(std::move(system));
}

std::unique_ptr<HidController> CreateFakeHidController(std::shared_ptr<FakeHidSystem> system) {
  // The fake backend is driven through the same controller type as the real one.
  return std::make_unique<HidDeviceController>(CreateFakeHidBackend(std::move(system)));
}

}  // namespace vmd::fake
