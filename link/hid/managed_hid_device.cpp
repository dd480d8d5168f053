// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/hid/managed_hid_device.h"

#include "link/hid/product_string.h"

namespace vmd {

ManagedHidDevice::ManagedHidDevice(HidDeviceInfo info, HidBackend& backend,
                                   HidReportHandoff& handoff, RetiredDeviceThreads& retired,
                                   std::function<void()> onLinkLost)
    : info_(std::move(info)),
      backend_(backend),
      handoff_(handoff),
      retired_(retired),
      onLinkLost_(std::move(onLinkLost)) {
  caps_ = backend_.ReadCaps(info_.path);
  OpenReadWrite();
}

ManagedHidDevice::~ManagedHidDevice() {
  if (thread_) {
    thread_->RequestEnd();
    retired_.Adopt(std::move(thread_));
  }
  connection_.reset();
}

const std::u16string& ManagedHidDevice::ProductString() {
  if (!productString_) {
    // Reading the product string reopens the device, which renews the read-write attempt: access
    // rights may have been granted since the device object was made.
    OpenReadWrite();
    productString_ = ProductStringFromUnits(info_.productString);
  }
  return *productString_;
}

void ManagedHidDevice::OpenReadWrite() {
  if (HasReadWriteAccess()) return;  // already open; reopening would pull it from under its thread
  connection_ = backend_.OpenReadWrite(info_.path);
}

HidDeviceThread* ManagedHidDevice::Thread() {
  if (!thread_ && connection_) {
    thread_ = std::make_unique<HidDeviceThread>(std::move(connection_), caps_.inputReportByteLength,
                                                handoff_, [this] {
                                                  if (state_.LoseLink() && onLinkLost_)
                                                    onLinkLost_();
                                                });
  }
  return thread_.get();
}

bool ManagedHidDevice::WriteReport(std::span<const std::uint8_t> report, WriteDone done) {
  if (!state_.MayWrite()) return false;
  HidDeviceThread* const thread = Thread();
  return thread != nullptr && thread->Write(report, std::move(done));
}

void ManagedHidDevice::SetDataHandler(DataHandler handler) {
  if (!handler) {
    StopReading(/*deliverPending=*/true);
    handler_ = nullptr;
    return;
  }
  handler_ = std::move(handler);
  StartReadingIfReady();
}

bool ManagedHidDevice::GiveBack() {
  if (!state_.BeginGivingBack()) return false;
  // Free again however the handler leaves the call, also by an exception.
  struct Finish {
    ManagedDeviceState& state;
    ~Finish() { state.FinishGivingBack(); }
  } finish{state_};
  StopReading(/*deliverPending=*/true);  // may run the data handler, nested
  handler_ = nullptr;
  return true;
}

void ManagedHidDevice::StartReadingIfReady() {
  if (!handler_ || !state_.MayRead()) return;
  if (caps_.inputReportByteLength == 0) return;  // no input reports to read
  HidDeviceThread* const thread = Thread();
  if (thread == nullptr) return;
  thread->StartReading(
      [this](std::span<const std::uint8_t> report) {
        const DataHandler handler = handler_;  // it may be replaced while it runs
        if (!handler || report.empty()) return;
        handler(*this, report[0], report.subspan(1));
      },
      repeatPrefix_);
}

void ManagedHidDevice::StopReading(bool deliverPending) {
  if (thread_) thread_->StopReading(deliverPending);
}

}  // namespace vmd
