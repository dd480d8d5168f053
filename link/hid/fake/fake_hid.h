// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// In-memory HID devices for tests, tools and benchmarks. The component's real controller and read
// threads run over them: devices are plugged and unplugged, answer writes through a replier, and
// keep every byte written to them unless told not to. Thread-safe: input and plugging may come
// from any thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "link/hid/hid_backend.h"
#include "link/hid/hid_controller.h"

namespace vmd::fake {

using Bytes = std::vector<std::uint8_t>;

struct FakeHidDeviceTraits {
  std::u16string productString;  // as the device reports it, zero units and all
  std::u16string serialNumber;
  std::uint16_t vendorId = 0x1234;
  std::uint16_t productId = 0x0001;
  bool readWrite = true;  // whether it can be opened for reading and writing
  bool queryable = true;  // whether it can be opened at all; one that cannot is never listed
  HidCaps caps{65, 65};
  std::string container;  // the physical device it is part of; empty: none known
};

class FakeHidDevice {
 public:
  // Called on the writing (device) thread for every report written while plugged in; the reports
  // it returns arrive as input reports, in order.
  using Replier = std::function<std::vector<Bytes>(std::span<const std::uint8_t> written)>;

  explicit FakeHidDevice(FakeHidDeviceTraits traits, std::string path);

  const FakeHidDeviceTraits& Traits() const { return traits_; }
  const std::string& Path() const { return path_; }
  bool Plugged() const;

  void SetReplier(Replier replier);
  // An input report (report-ID byte first), from any thread.
  void SendInput(Bytes report);
  // Every report written to the device, plugged in or not, byte for byte, while writes are kept.
  std::vector<Bytes> Writes() const;
  // Whether Writes() keeps what is written from now on (the default). A device that answers a
  // program for hours, as the demo's does 25 times a second, would otherwise grow without end.
  void SetKeepWrites(bool keep);
  void SetWritesFail(bool fail);
  // While stalled, a write waits (as a USB device that takes no output report makes the system
  // wait) until the stall ends or the device is unplugged, and then fails.
  void SetWritesStall(bool stall);
  // Writes that are waiting in a stall right now.
  int StalledWrites() const;
  // While set, every read fails at once, as reads of a device in trouble do.
  void SetReadsFail(bool fail);
  void SetReadWrite(bool readWrite);  // for later open attempts
  // The threads that made the reads and writes so far (each thread once).
  std::vector<std::thread::id> IoThreads() const;

  // Reads that returned a report so far; waits until at least `count` have (false on time-out).
  bool WaitForReportsRead(std::size_t count, int timeoutMs) const;
  std::size_t ReportsRead() const;
  // Read calls made so far, reports or not: a reader that ended makes no more.
  std::size_t ReadCalls() const;
  // Connections currently open for reading and writing.
  int OpenConnections() const;

  // For the fake backend. A read waits for input, the time-out (-1: none) or an interrupt.
  int Read(std::span<std::uint8_t> buffer, int timeoutMs);
  int Write(std::span<const std::uint8_t> report);
  void InterruptRead();
  bool OpenReadWrite();
  void CloseConnection();
  void SetPlugged(bool plugged);

 private:
  void NoteIoThread();  // with the lock held

  const FakeHidDeviceTraits traits_;
  const std::string path_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool plugged_ = true;
  bool readWrite_;
  bool writesFail_ = false;
  bool writesStall_ = false;
  bool keepWrites_ = true;
  int stalledWrites_ = 0;
  bool readsFail_ = false;
  bool interrupted_ = false;
  std::vector<std::thread::id> ioThreads_;
  int openConnections_ = 0;
  std::size_t reportsRead_ = 0;
  std::size_t readCalls_ = 0;
  std::vector<Bytes> input_;
  std::vector<Bytes> writes_;
  Replier replier_;
};

class FakeHidBackend;

// The computer's set of HID devices. Plugging and unplugging announces the change to every
// backend made from it (on the main thread), as the system would.
class FakeHidSystem : public std::enable_shared_from_this<FakeHidSystem> {
 public:
  std::shared_ptr<FakeHidDevice> Plug(FakeHidDeviceTraits traits, bool announce = true);
  void Unplug(const std::shared_ptr<FakeHidDevice>& device, bool announce = true);
  // A system announcement, from any thread; delivered on the main thread.
  void Announce();

  std::vector<std::shared_ptr<FakeHidDevice>> Present() const;
  std::shared_ptr<FakeHidDevice> Find(const std::string& path) const;
  int Scans() const;

  // For FakeHidBackend.
  void CountScan();
  void AddListener(FakeHidBackend* backend);
  void RemoveListener(FakeHidBackend* backend);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeHidDevice>> present_;
  std::vector<FakeHidBackend*> listeners_;
  int nextNumber_ = 0;
  int scans_ = 0;
};

std::unique_ptr<HidBackend> CreateFakeHidBackend(std::shared_ptr<FakeHidSystem> system);
// The HID component over the fake system: the same controller as over the real one.
std::unique_ptr<HidController> CreateFakeHidController(std::shared_ptr<FakeHidSystem> system);

}  // namespace vmd::fake
