// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/hid/fake/fake_hid_backend.h"

namespace vmd::fake {
namespace {

// Connection handed out by OpenReadWrite; it shares ownership of the device, so the device stays
// alive while a device thread still reads or writes through it.
class FakeConnection : public HidConnection {
 public:
  explicit FakeConnection(std::shared_ptr<FakeHidDevice> device) : device_(std::move(device)) {}
  // Balances the OpenReadWrite count taken before construction, so OpenConnections() drops when
  // the controller destroys the connection.
  ~FakeConnection() override { device_->CloseConnection(); }
  FakeConnection(const FakeConnection&) = delete;
  FakeConnection& operator=(const FakeConnection&) = delete;

  int Read(std::span<std::uint8_t> buffer, int timeoutMs) override {
    return device_->Read(buffer, timeoutMs);
  }
  int Write(std::span<const std::uint8_t> report) override { return device_->Write(report); }
  bool CanInterrupt() const override { return true; }
  void Interrupt() override { device_->InterruptRead(); }

 private:
  std::shared_ptr<FakeHidDevice> device_;
};

}  // namespace

// The system keeps this raw pointer to post announcements, so the destructor must remove it again.
FakeHidBackend::FakeHidBackend(std::shared_ptr<FakeHidSystem> system) : system_(std::move(system)) {
  system_->AddListener(this);
}

FakeHidBackend::~FakeHidBackend() { system_->RemoveListener(this); }

std::vector<HidDeviceInfo> FakeHidBackend::Scan() {
  system_->CountScan();
  std::vector<HidDeviceInfo> found;
  for (const auto& device : system_->Present()) {
    const FakeHidDeviceTraits& traits = device->Traits();
    if (!traits.queryable) continue;
    // The fake path doubles as the identity.
    found.push_back({device->Path(), device->Path(), traits.vendorId, traits.productId,
                     traits.productString, traits.serialNumber, traits.container});
  }
  return found;
}

std::unique_ptr<HidConnection> FakeHidBackend::OpenReadWrite(const std::string& path) {
  const auto device = system_->Find(path);
  // Null for a path no longer present or a device refusing read-write.
  if (!device || !device->OpenReadWrite()) return nullptr;
  return std::make_unique<FakeConnection>(device);
}

HidCaps FakeHidBackend::ReadCaps(const std::string& path) {
  const auto device = system_->Find(path);
  return device ? device->Traits().caps : HidCaps{};
}

void FakeHidBackend::WatchChanges(Announcement announce) { announce_ = std::move(announce); }

void FakeHidBackend::PostAnnouncement() {
  // Runs under the system's lock, so it only counts and rings; the callback runs later on the main
  // thread.
  ++posted_;
  waker_.Ring();
}

void FakeHidBackend::DeliverAnnouncements() {
  // One announcement per Announce(), as the system would send them.
  for (int n = posted_.exchange(0); n > 0; --n) {
    if (announce_) announce_();
  }
}

}  // namespace vmd::fake
