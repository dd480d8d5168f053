// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/kernel/link_harness.h"

#include "common/eight_bit_text.h"
#include "common/number_text.h"
#include "display/driver_texts.h"
#include "link/hid/hid_device_controller.h"
#include "link/hid/system_hid.h"
#include "sim/sim_device.h"
#include "tests/kernel/bench_support.h"

namespace vmd::bench {

// PreciseTimer asks Qt to keep the 40 ms period to the millisecond instead of letting it drift, so
// the poll rate seen by the driver stays close to 25 per second.
BenchView::BenchView(std::function<void()> pollTick) {
  ReadDataTimer.setInterval(40);
  ReadDataTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ReadDataTimer, &QTimer::timeout, std::move(pollTick));
}

void BenchView::ShowIdentification(const TDriverInfo& info) {
  // This goes through SetIndicatorText, so the identification text is also written to the log with
  // its time.
  SetIndicatorText(ConnectionText(info, DecimalSeparator()));
}

void BenchView::ShowHardwareVersion(float version) {
  // The version text is only stored here, because it is not indicator text and is never added to
  // the log.
  hardwareVersion = VersionText(version, DecimalSeparator());
}

void BenchView::ShowDeviceList(const std::vector<DeviceListEntry>& list) {
  // Each call replaces the whole list, so an empty list leaves deviceList empty.
  deviceList.clear();
  for (const DeviceListEntry& entry : list)
    deviceList.push_back(DeviceDisplayName(entry.productName, entry.vendorId, entry.productId));
}

void BenchView::SetIndicatorText(const std::string& text) {
  // Every call appends an entry, even when the text repeats, so the log keeps the full sequence of
  // indicator changes with their monotonic times.
  connectionText = text;
  log.emplace_back(MonotonicMs(), text);
}

void BenchView::EnablePolling() {
  // The guard prevents a repeated call from restarting the timer, since a restart would push the
  // next tick a full 40 ms later.
  if (!ReadDataTimer.isActive()) ReadDataTimer.start();
}

void BenchView::Indicator(const std::string& text, bool stopPolling) {
  SetIndicatorText(text);
  if (stopPolling) ReadDataTimer.stop();
}

// Forwards everything to the component's device; records writes and applies the breakage.
class RecordingController::Proxy : public HidDevice {
 public:
  Proxy(RecordingController& owner, HidDevice& inner) : owner_(owner), inner_(&inner) {}
  // The inner string is copied into product_ so a changed form can be returned by reference. With
  // ProductName breakage, "VMD220" becomes "VMD22", while an empty string stays empty.
  const std::u16string& ProductString() override {
    product_ = inner_->ProductString();
    if (owner_.breakage_ == Breakage::ProductName && !product_.empty()) product_.pop_back();
    return product_;
  }
  std::uint16_t VendorId() const override { return inner_->VendorId(); }
  std::uint16_t ProductId() const override { return inner_->ProductId(); }
  const std::string& Path() const override { return inner_->Path(); }
  const std::u16string& SerialNumber() const override { return inner_->SerialNumber(); }
  const std::string& Container() const override { return inner_->Container(); }
  bool HasReadWriteAccess() const override { return inner_->HasReadWriteAccess(); }
  HidCaps Caps() override { return inner_->Caps(); }
  // With UnpaddedWrite, at most the first two bytes are sent. For example, a 65-byte request
  // shrinks to 2 bytes.
  bool WriteReport(std::span<const std::uint8_t> report, WriteDone done = nullptr) override {
    if (owner_.breakage_ == Breakage::UnpaddedWrite)
      report = report.first(std::min<std::size_t>(report.size(), 2));
    // The index is taken before push_back so the completion callback can find its record later.
    // The record keeps the inner device's unbroken product string and starts with ok false.
    const std::size_t index = owner_.writes.size();
    owner_.writes.push_back({MonotonicMs(), EightBitFromUtf16(inner_->ProductString()),
                             inner_->Path(), sim::HexText(report), false});
    const bool taken =
        inner_->WriteReport(report, [this, index, done = std::move(done)](bool written) {
          // The completion can arrive after later writes, so the index is checked against the
          // current size before ok is set.
          if (index < owner_.writes.size()) owner_.writes[index].ok = written;
          if (done) done(written);
        });
    return taken;
  }
  void DropRepeats(RepeatPrefix prefix) override { inner_->DropRepeats(prefix); }
  // A null handler clears the inner one. Otherwise the wrapper passes the proxy as the device, so
  // callers never see the inner device.
  void SetDataHandler(DataHandler handler) override {
    if (!handler) return inner_->SetDataHandler(nullptr);
    inner_->SetDataHandler([this, handler = std::move(handler)](
                               HidDevice&, std::uint8_t id, std::span<const std::uint8_t> data) {
      handler(*this, id, data);
    });
  }

 private:
  RecordingController& owner_;
  HidDevice* inner_;
  std::u16string product_;
};

RecordingController::RecordingController(std::unique_ptr<HidController> inner, Breakage breakage)
    : inner_(std::move(inner)), breakage_(breakage) {}

RecordingController::~RecordingController() = default;

void RecordingController::SetDeviceChangeHandler(DeviceChangeHandler handler) {
  inner_->SetDeviceChangeHandler(std::move(handler));
}

// One proxy exists per inner device. It is created on first use and kept in proxies_, so repeated
// checkouts return the same pointer.
RecordingController::Proxy& RecordingController::ProxyFor(HidDevice& device) {
  auto& proxy = proxies_[&device];
  if (!proxy) proxy = std::make_unique<Proxy>(*this, device);
  return *proxy;
}

void RecordingController::Enumerate(const EnumerateHandler& handler) {
  inner_->Enumerate([&](HidDevice& device, int index) { return handler(ProxyFor(device), index); });
}

HidDevice* RecordingController::CheckOutByIndex(int index) {
  HidDevice* const device = inner_->CheckOutByIndex(index);
  if (device == nullptr) return nullptr;
  return &ProxyFor(*device);
}

// A proxy is mapped back to the inner device it wraps. A pointer that is not a known proxy goes to
// the inner controller unchanged.
void RecordingController::CheckIn(HidDevice* device) {
  for (auto it = proxies_.begin(); it != proxies_.end(); ++it) {
    if (it->second.get() != device) continue;
    inner_->CheckIn(it->first);
    return;
  }
  inner_->CheckIn(device);
}

// Without faults, the system component is returned as it is. With faults, the platform backend is
// wrapped by FaultyBackend under a HidDeviceController.
std::unique_ptr<HidController> SystemController(std::shared_ptr<Faults> faults) {
  if (!faults) return CreateSystemHidController();
  return std::make_unique<HidDeviceController>(
      FaultyBackend(CreatePlatformHidBackend(), std::move(faults)));
}

Link::Link(Breakage breakage, std::shared_ptr<Faults> faults)
    : view([this] { exchange.ReadDataTimerTimer(); }) {
  auto recording =
      std::make_unique<RecordingController>(SystemController(std::move(faults)), breakage);
  // controller keeps the concrete type so tests can read writes, while owner holds the object as
  // its base.
  controller = recording.get();
  owner = std::move(recording);
  discovery = std::make_unique<Discovery>(*owner, exchange, view);
}

Link::~Link() {
  // The timer stops first so no tick reaches the exchange during teardown. Discovery is then
  // destroyed before the component it uses.
  view.ReadDataTimer.stop();
  discovery.reset();
  owner.reset();
}

}  // namespace vmd::bench
