// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/driver_link.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

#include "cli/exit_codes.h"
#include "common/driver_identity.h"
#include "common/eight_bit_text.h"
#include "common/permission_hint.h"
#include "link/discovery.h"
#include "link/driver_interfaces.h"
#include "records/text_escape.h"

namespace vmd::cli {
namespace {

// With a deadline that never expires, each round of a wait lasts the full 100 ms, so an interrupt
// is seen within about that long even when no HID events arrive.
constexpr qint64 kWaitSliceMs = 100;  // how often a wait looks at the interrupt flag
// Capped by the request's own time-out: a 300 ms request waits at most 300 ms, a 5000 ms one at
// most 1000 ms.
constexpr int kVanishGraceMs = 1000;  // how long a failed write waits to hear of an unplug

// Control characters are escaped before quoting, so a path or product name read from a device
// keeps the message on its line.
std::string Quoted(const std::string& text) { return "'" + records::EscapeControls(text) + "'"; }

Failure NoPermission(const std::string& path) {
  return {kExitNoPermission, RefusedDriverMessage(Quoted(path))};
}

}  // namespace

// The handler captures `this`, which is why the destructor has to clear it.
DriverLink::DriverLink(HidController& controller, Interrupted interrupted)
    : controller_(controller), interrupted_(std::move(interrupted)) {
  controller_.SetDeviceChangeHandler([this] { OnDeviceChange(); });
}

// Detach runs first so the attached device's data handler, which also captures `this`, is removed
// and the device checked in before the change handler goes.
DriverLink::~DriverLink() {
  Detach();
  controller_.SetDeviceChangeHandler(nullptr);
}

// Rebuilds the whole listing at every change, because the device pointers of the previous one are
// only valid until now. It counts the changes so that WaitForDevices sees a first listing, marks
// the attached driver vanished when it is no longer enumerated, and wakes any wait.
void DriverLink::OnDeviceChange() {
  ++deviceChanges_;
  entries_.clear();
  bool attachedPresent = false;
  int driverCount = 0;
  std::vector<bool> namedAsDriver;  // per entry
  controller_.Enumerate([&](HidDevice& device, int index) {
    records::DeviceListing listing;
    // Reads the product string, renewing the open; the driver is known by its 8-bit name.
    const std::string name = DeviceDisplayName(device);
    listing.name = Utf8FromEightBit(name);
    listing.vendorId = device.VendorId();
    listing.productId = device.ProductId();
    listing.path = device.Path();
    listing.serialNumber = Utf8FromUtf16(device.SerialNumber());
    // The raw 8-bit name is compared, not its UTF-8 form.
    namedAsDriver.push_back(name == DriverProductName);
    listing.readWrite = device.HasReadWriteAccess();
    // `index` is the controller's enumeration index, which Attach hands to CheckOutByIndex.
    entries_.push_back({&device, index, std::move(listing)});
    if (&device == attached_) attachedPresent = true;
    return true;
  });
  // Named as the driver, and of a USB device with several such interfaces the one with its
  // reports.
  std::vector<Entry*> named;
  // Kept parallel to `named`: DriverInterfaces gives one flag per device in the same order, so
  // driver[i] belongs to named[i].
  std::vector<HidDevice*> devices;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!namedAsDriver[i]) continue;
    named.push_back(&entries_[i]);
    devices.push_back(entries_[i].device);
  }
  const std::vector<bool> driver = DriverInterfaces(devices);
  for (std::size_t i = 0; i < named.size(); ++i) named[i]->listing.driver = driver[i];
  // Drivers are numbered from 0 in list order, skipping other devices. Attach collects its drivers
  // in the same order, so --index matches this number. For example, [mouse, driver, keyboard,
  // driver] gives the drivers 0 and 1.
  for (Entry& entry : entries_) {
    if (entry.listing.driver) entry.listing.driverIndex = driverCount++;
  }
  // Only set here; Detach is what clears it.
  if (attached_ != nullptr && !attachedPresent) vanished_ = true;
  // Quitting the nested loop makes the waiter check its condition at once instead of at the end of
  // its slice.
  if (waiting_ != nullptr) waiting_->quit();
}

// Keeps only the first reply that both decodes and starts with the awaited code. Other codes, and
// replies arriving while nothing is awaited, are dropped. Replies of the right code that fail to
// decode are only counted.
void DriverLink::OnData(std::span<const std::uint8_t> data) {
  if (awaiting_ == 0 || data.empty() || data[0] != awaiting_ || reply_) return;
  // Request is only called with these two codes, so anything other than info is decoded as status.
  const bool whole = awaiting_ == CMD_GET_INFO ? DecodeInfoReply(data).has_value()
                                               : DecodeStatusReply(data).has_value();
  if (whole) {
    reply_.emplace(data.begin(), data.end());
  } else {
    ++shortReplies_;
  }
  if (waiting_ != nullptr) waiting_->quit();
}

// Each round runs a fresh local QEventLoop until a single-shot timer ends the slice, or a handler
// quits it through `waiting_`. On deadline or interrupt it returns done(), so a condition met in
// the last round still counts.
bool DriverLink::WaitUntil(const std::function<bool()>& done, const QDeadlineTimer& deadline) {
  while (!done()) {
    if (deadline.hasExpired() || (interrupted_ && interrupted_())) return done();
    const qint64 remaining = deadline.remainingTime();
    // A negative remaining time means the deadline never expires. With 250 ms left, the slices are
    // 100, 100 and 50 ms.
    const qint64 slice = remaining < 0 ? kWaitSliceMs : std::min(remaining, kWaitSliceMs);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(std::chrono::milliseconds(slice));
    // `waiting_` points at a loop only while it runs, so handlers quit just the current round and
    // never a loop that has ended.
    waiting_ = &loop;
    loop.exec();
    waiting_ = nullptr;
  }
  return true;
}

// Any device change counts, including a listing with no devices at all.
std::optional<Failure> DriverLink::WaitForDevices(int timeoutMs) {
  if (WaitUntil([this] { return deviceChanges_ > 0; }, QDeadlineTimer(timeoutMs))) {
    return std::nullopt;
  }
  if (interrupted_ && interrupted_()) return Failure{kExitInterrupted, "interrupted"};
  return Failure{kExitInternal, "the HID layer did not list the devices within " +
                                    std::to_string(timeoutMs) + " ms"};
}

std::vector<records::DeviceListing> DriverLink::Listing() const {
  std::vector<records::DeviceListing> listing;
  for (const Entry& entry : entries_) listing.push_back(entry.listing);
  return listing;
}

// A path may name any HID device, but it is refused unless it is a driver interface. An index or
// serial number picks only among drivers. Without any of these, the last driver listed is taken.
std::optional<Failure> DriverLink::Attach(const Choice& choice, std::ostream& notes) {
  std::vector<const Entry*> drivers;
  for (const Entry& entry : entries_) {
    if (entry.listing.driver) drivers.push_back(&entry);
  }
  const Entry* chosen = nullptr;
  if (choice.path) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.listing.path == *choice.path; });
    if (found == entries_.end())
      return Failure{kExitNoDriver, "no HID device at " + Quoted(*choice.path)};
    if (!found->listing.driver && found->listing.name == DriverProductName) {
      return Failure{kExitNoDriver, Quoted(*choice.path) +
                                        " is another HID interface of a VMD220, without the "
                                        "driver's reports: nothing is sent to it"};
    }
    if (!found->listing.driver) {
      return Failure{kExitNoDriver, Quoted(*choice.path) + " is not a VMD220 but " +
                                        Quoted(found->listing.name) + ": nothing is sent to it"};
    }
    chosen = &*found;
  } else if (choice.index) {
    // A negative index becomes huge when cast, so it is refused here too: -1 turns into SIZE_MAX.
    if (static_cast<std::size_t>(*choice.index) >= drivers.size()) {
      return Failure{kExitNoDriver, "no VMD220 with index " + std::to_string(*choice.index) + ": " +
                                        std::to_string(drivers.size()) + " found"};
    }
    chosen = drivers[static_cast<std::size_t>(*choice.index)];
  } else if (choice.serial) {
    const auto found = std::find_if(drivers.begin(), drivers.end(), [&](const Entry* e) {
      return e->listing.serialNumber == *choice.serial;
    });
    if (found == drivers.end())
      return Failure{kExitNoDriver, "no VMD220 with serial number " + Quoted(*choice.serial)};
    chosen = *found;
  } else {
    if (drivers.empty()) {
      return Failure{kExitNoDriver, "no VMD220 found among the " + std::to_string(entries_.size()) +
                                        " HID devices present"};
    }
    chosen = drivers.back();
    if (drivers.size() > 1) {
      notes << "vmd220ctl: note: " << drivers.size() << " VMD220 found; using the last one listed, "
            << Quoted(chosen->listing.path) << " (choose with --path, --index or --serial)\n";
    }
  }

  // Uses the enumeration index recorded at the latest device change; null when the controller will
  // not hand the device out.
  HidDevice* device = controller_.CheckOutByIndex(chosen->index);
  if (device == nullptr) {
    return Failure{kExitInternal,
                   "the HID layer would not hand out " + Quoted(chosen->listing.path)};
  }
  // The device is checked back in before failing, so a refused open does not keep it.
  if (!device->HasReadWriteAccess()) {
    controller_.CheckIn(device);
    return NoPermission(chosen->listing.path);
  }
  // The device counts as attached from here, so after the short-report failure below it is given
  // back only by Detach or the destructor.
  attached_ = device;
  path_ = chosen->listing.path;
  outputLength_ = device->Caps().outputReportByteLength;  // 0 when they cannot be read
  if (outputLength_ < 2) {
    return Failure{kExitIo, Quoted(path_) + " states an output report of " +
                                std::to_string(outputLength_) +
                                " bytes, too short to carry a request"};
  }
  // The data handler is installed only after every check has passed.
  device->SetDataHandler(
      [this](HidDevice&, std::uint8_t, std::span<const std::uint8_t> data) { OnData(data); });
  return std::nullopt;
}

// With nothing attached it only resets the state. The listing and change count are kept, so a
// following Attach works from the latest listing.
void DriverLink::Detach() {
  if (attached_ != nullptr) {
    attached_->SetDataHandler(nullptr);
    controller_.CheckIn(attached_);
  }
  attached_ = nullptr;
  path_.clear();
  vanished_ = false;
  awaiting_ = 0;
  reply_.reset();
}

Failure DriverLink::Vanished() const {
  return {kExitVanished, "the VMD220 at " + Quoted(path_) + " vanished"};
}

std::variant<std::vector<std::uint8_t>, Failure> DriverLink::Request(std::uint8_t code,
                                                                     int timeoutMs) {
  if (attached_ == nullptr) return Failure{kExitInternal, "no driver attached"};
  if (vanished_) return Vanished();
  awaiting_ = code;
  reply_.reset();
  // Per-request state is reset, so counts and failures from an earlier request do not leak into
  // this one.
  shortReplies_ = 0;
  writeFailed_ = false;
  const int request = ++requests_;
  bool taken = false;
  try {
    // The outcome comes from the device's thread; the token keeps it from reaching a link that
    // has gone meanwhile, the number from counting for a later request.
    taken =
        attached_->WriteReport(EncodeCommand(code, outputLength_),
                               [this, request, alive = std::weak_ptr<int>(alive_)](bool written) {
                                 // Only a failure of the current request on a live link counts.
                                 // Once the link is destroyed, `alive_` is gone and the weak
                                 // pointer has expired. A late outcome of an earlier request
                                 // carries an older number.
                                 if (alive.expired() || written || request != requests_) return;
                                 writeFailed_ = true;
                                 if (waiting_ != nullptr) waiting_->quit();
                               });
  } catch (const std::exception&) {
    // A throwing write is handled like a write the device would not take.
    taken = false;
  }
  if (taken) {
    // The wait's result is not used; what follows decides from the state it leaves behind.
    WaitUntil([this] { return reply_.has_value() || vanished_ || writeFailed_; },
              QDeadlineTimer(timeoutMs));
  }
  // A write that was refused, or failed without a reply, gets a short grace wait, so that an
  // unplug is reported as vanished rather than as an I/O error.
  if (!taken || (writeFailed_ && !reply_)) {
    // An unplugged driver fails the write before the system has announced it gone.
    WaitUntil([this] { return vanished_; }, QDeadlineTimer(std::min(timeoutMs, kVanishGraceMs)));
    // Clearing the awaited code makes OnData drop replies that arrive late.
    awaiting_ = 0;
    if (vanished_) return Vanished();
    if (interrupted_ && interrupted_()) return Failure{kExitInterrupted, "interrupted"};
    return Failure{kExitIo, "writing the request to " + Quoted(path_) + " failed"};
  }
  awaiting_ = 0;
  // A reply that arrived is returned even if a vanish or interrupt was also seen during the wait.
  if (reply_) return std::move(*reply_);
  if (vanished_) return Vanished();
  if (interrupted_ && interrupted_()) return Failure{kExitInterrupted, "interrupted"};
  std::string message = std::string("no ") + (code == CMD_GET_INFO ? "info" : "status") +
                        " reply from " + Quoted(path_) + " within " + std::to_string(timeoutMs) +
                        " ms";
  // For example: "no status reply from '/dev/hidraw3' within 500 ms (2 too short to be read)".
  if (shortReplies_ > 0) {
    message += " (" + std::to_string(shortReplies_) + " too short to be read)";
  }
  return Failure{kExitTimeout, message};
}

std::variant<InfoReply, Failure> DriverLink::RequestInfo(int timeoutMs) {
  auto reply = Request(CMD_GET_INFO, timeoutMs);
  if (auto* failure = std::get_if<Failure>(&reply)) return std::move(*failure);
  // The decode cannot come back empty, because OnData stored only a reply that DecodeInfoReply
  // accepted.
  return *DecodeInfoReply(std::get<std::vector<std::uint8_t>>(reply));
}

std::variant<TDriverStatus, Failure> DriverLink::RequestStatus(int timeoutMs) {
  auto reply = Request(CMD_GET_STATUS, timeoutMs);
  if (auto* failure = std::get_if<Failure>(&reply)) return std::move(*failure);
  // As with info, the stored reply has already passed DecodeStatusReply.
  return *DecodeStatusReply(std::get<std::vector<std::uint8_t>>(reply));
}

// Reaching the deadline is the normal outcome and gives no failure; a vanish takes precedence over
// an interrupt.
std::optional<Failure> DriverLink::Pause(const QDeadlineTimer& deadline) {
  WaitUntil([this] { return vanished_; }, deadline);
  if (vanished_) return Vanished();
  if (interrupted_ && interrupted_()) return Failure{kExitInterrupted, "interrupted"};
  return std::nullopt;
}

}  // namespace vmd::cli
