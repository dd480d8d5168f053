// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/driver_session.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/eight_bit_text.h"
#include "link/discovery.h"
#include "link/driver_interfaces.h"

namespace vmd {
namespace {

// How long a request whose write failed waits to hear that its driver was unplugged: an unplugged
// driver fails the write before the system has announced it gone.
constexpr int kVanishGraceMs = 1000;

}  // namespace

DriverSession::DriverSession(HidController& controller, Settings settings, Handlers handlers)
    : controller_(controller), settings_(std::move(settings)), handlers_(std::move(handlers)) {
  // Precise timers keep the polling interval close to pollIntervalMs; the default coarse type may
  // drift by several percent.
  pollTimer_.setTimerType(Qt::PreciseTimer);
  pollTimer_.setInterval(settings_.pollIntervalMs);
  connect(&pollTimer_, &QTimer::timeout, this, [this] { Poll(); });
  // nextRequest_, deadline_ and lookAgain_ are single-shot: each is re-armed explicitly by the
  // code that needs it.
  nextRequest_.setSingleShot(true);
  nextRequest_.setTimerType(Qt::PreciseTimer);
  connect(&nextRequest_, &QTimer::timeout, this, [this] { Poll(); });
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] { OnDeadline(); });
  lookAgain_.setSingleShot(true);
  connect(&lookAgain_, &QTimer::timeout, this, [this] { Look(); });
  // The controller holds one handler, so any handler set before this one is replaced.
  controller_.SetDeviceChangeHandler([this] { OnDeviceChange(); });
}

DriverSession::~DriverSession() {
  // The device is given back while the handler is still installed; afterwards the controller no
  // longer calls into this object.
  Detach();
  controller_.SetDeviceChangeHandler(nullptr);
}

void DriverSession::OnDeviceChange() {
  // Look does nothing until this has been set once.
  listed_ = true;
  // Entries hold pointers from this enumeration only; the ones from the last enumeration are not
  // kept.
  entries_.clear();
  bool attachedPresent = false;
  std::vector<bool> namedAsDriver;
  controller_.Enumerate([&](HidDevice& device, int index) {
    ListedDevice listed;
    listed.productName = ProductName(device);  // reads the product string, renewing the open
    listed.vendorId = device.VendorId();
    listed.productId = device.ProductId();
    listed.path = device.Path();
    listed.serialNumber = device.SerialNumber();
    listed.readWrite = device.HasReadWriteAccess();
    namedAsDriver.push_back(IsDriverName(listed.productName));
    entries_.push_back({&device, index, std::move(listed)});
    // The attached device is recognised by pointer identity among the devices enumerated now.
    if (&device == attached_) attachedPresent = true;
    return true;
  });
  // Named as the driver, and of a USB device with several such interfaces the one with its
  // reports.
  std::vector<HidDevice*> named;
  // namedAsDriver runs parallel to entries_, and `named` keeps only the flagged devices in entry
  // order, so driver[] lines up with those entries.
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (namedAsDriver[i]) named.push_back(entries_[i].device);
  const std::vector<bool> driver = DriverInterfaces(named);
  int drivers = 0;
  for (std::size_t i = 0, n = 0; i < entries_.size(); ++i) {
    // The short-circuit advances n only for entries named as the driver. With entries [A named, B
    // not, C named] and driver = {false, true}, only C is marked, with driverIndex 0.
    if (!namedAsDriver[i] || !driver[n++]) continue;
    entries_[i].listed.driver = true;
    entries_[i].listed.driverIndex = drivers++;
  }
  devices_.clear();
  for (const Entry& entry : entries_) devices_.push_back(entry.listed);
  if (handlers_.listed) handlers_.listed(devices_);

  if (attached_ == nullptr) {
    Look();  // perhaps there is one now
  } else if (!attachedPresent) {
    // The problem is built before Detach, because Detach clears path_.
    LinkProblem vanished{.fault = LinkFault::Vanished, .path = path_};
    Detach();
    // A retry of 0 starts the next look on the following pass of the event loop.
    Lose(std::move(vanished), 0);
  }
}

// Settings are tried in order: path, then index, then serial, then the default. On success
// `chosen` is set and nullopt is returned; on failure `chosen` is left untouched.
std::optional<LinkProblem> DriverSession::Choose(const Entry*& chosen) const {
  std::vector<const Entry*> drivers;
  for (const Entry& entry : entries_)
    if (entry.listed.driver) drivers.push_back(&entry);
  const DriverChoice& choice = settings_.choice;
  if (choice.path) {
    // The path is searched among all entries, not only drivers, so the problem can tell what sits
    // at that path instead.
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.listed.path == *choice.path; });
    if (found == entries_.end())
      return LinkProblem{.fault = LinkFault::NoSuchPath, .path = *choice.path};
    if (!found->listed.driver) {
      // OtherInterface means the entry bears the driver's name but DriverInterfaces rejected it in
      // favour of a sibling interface.
      return LinkProblem{.fault = IsDriverName(found->listed.productName)
                                      ? LinkFault::OtherInterface
                                      : LinkFault::NotADriver,
                         .path = *choice.path,
                         .name = found->listed.productName,
                         .vendorId = found->listed.vendorId,
                         .productId = found->listed.productId};
    }
    chosen = &*found;
  } else if (choice.index) {
    // The index counts drivers only, as driverIndex does. With two drivers, an index of 2 gives
    // NoSuchIndex with drivers = 2.
    if (*choice.index < 0 || static_cast<std::size_t>(*choice.index) >= drivers.size()) {
      return LinkProblem{.fault = LinkFault::NoSuchIndex,
                         .index = *choice.index,
                         .drivers = static_cast<int>(drivers.size())};
    }
    chosen = drivers[static_cast<std::size_t>(*choice.index)];
  } else if (choice.serial) {
    const auto found = std::find_if(drivers.begin(), drivers.end(), [&](const Entry* e) {
      // The listed serial is UTF-16; it is converted so it can be compared with the UTF-8 setting.
      return Utf8FromUtf16(e->listed.serialNumber) == *choice.serial;
    });
    if (found == drivers.end())
      return LinkProblem{.fault = LinkFault::NoSuchSerial, .serial = *choice.serial};
    chosen = *found;
  } else {
    if (drivers.empty())
      return LinkProblem{.fault = LinkFault::NoDriver,
                         .devices = static_cast<int>(entries_.size())};
    // The default picks the last driver in list order.
    chosen = drivers.back();
  }
  return std::nullopt;
}

void DriverSession::Look() {
  // A retry still pending is cancelled, so each look is followed by at most one scheduled retry.
  lookAgain_.stop();
  if (attached_ != nullptr || !listed_ || !settings_.takeDriver) return;
  const Entry* chosen = nullptr;
  if (auto problem = Choose(chosen)) {
    Lose(std::move(*problem), settings_.retryMs);
    return;
  }
  const std::string& path = chosen->listed.path;
  // The component's own list index, kept from the enumeration, picks the device to take.
  HidDevice* device = controller_.CheckOutByIndex(chosen->index);
  if (device == nullptr) {
    Lose({.fault = LinkFault::NotHandedOut, .path = path}, settings_.retryMs);
    return;
  }
  if (!device->HasReadWriteAccess()) {
    // An unusable device is given back before the problem is told, so it does not stay taken while
    // the session waits to retry.
    controller_.CheckIn(device);
    Lose({.fault = LinkFault::NoPermission, .path = path}, settings_.retryMs);
    return;
  }
  const std::size_t length = device->Caps().outputReportByteLength;  // 0 when unknown
  // Output lengths below 2, including 0 when the length is unknown, are refused before anything is
  // written.
  if (length < 2) {
    controller_.CheckIn(device);
    Lose({.fault = LinkFault::NoOutputReport, .path = path, .outputReportLength = length},
         settings_.retryMs);
    return;
  }
  // The attachment state is set before the data handler is installed, so replies find attached_
  // and outputLength_ already in place.
  attached_ = device;
  path_ = path;
  outputLength_ = length;
  identified_ = false;
  answering_ = true;
  device->SetDataHandler(
      [this](HidDevice&, std::uint8_t, std::span<const std::uint8_t> data) { OnData(data); });
  int drivers = 0;
  for (const Entry& entry : entries_) drivers += entry.listed.driver ? 1 : 0;
  Tell({.kind = LinkEvent::Kind::Found, .path = path_, .drivers = drivers});
  // The event handler may have left the session detached; in that case no request goes out.
  if (attached_ == nullptr) return;
  Send(CMD_GET_INFO);
  // In the each-reply mode Send arms the deadline itself; here it times the silence from the
  // identification request.
  if (!settings_.awaitEachReply) deadline_.start(settings_.replyTimeoutMs);  // the silence
}

void DriverSession::Detach() {
  pollTimer_.stop();
  nextRequest_.stop();
  deadline_.stop();
  // Detach resets every per-attachment flag, so the next attach starts out unidentified and
  // answering.
  awaiting_ = 0;
  writeFailed_ = false;
  identified_ = false;
  answering_ = true;
  // Clearing attached_ before CheckIn makes any nested OnData return at its first check.
  HidDevice* const device = std::exchange(attached_, nullptr);
  path_.clear();
  if (device == nullptr) return;
  // A report already read arrives nested here, and is not taken: the device is given back.
  device->SetDataHandler(nullptr);
  controller_.CheckIn(device);
}

void DriverSession::Lose(LinkProblem problem, int lookAgainMs) {
  // The event is told before the retry is armed; a handler that attaches meanwhile prevents the
  // retry.
  Tell({.kind = LinkEvent::Kind::Lost, .problem = std::move(problem)});
  // Not from inside the look that failed: the next one comes from the event loop.
  if (attached_ == nullptr) lookAgain_.start(lookAgainMs);
}

void DriverSession::Tell(LinkEvent event) {
  // Lost and NoReply are dropped when they equal the problem told last. A NoSuchPath repeated at
  // every 500 ms retry is therefore told once. Found and Back always pass.
  if (event.kind == LinkEvent::Kind::Lost || event.kind == LinkEvent::Kind::NoReply) {
    if (problem_ == event.problem) return;
    problem_ = event.problem;
  }
  if (handlers_.event) handlers_.event(event);
}

void DriverSession::Send(std::uint8_t command) {
  if (attached_ == nullptr) return;
  // Each request in this mode clears the short-reply count and the write failure, and starts its
  // own time-out.
  if (settings_.awaitEachReply) {
    awaiting_ = command;
    shortReplies_ = 0;
    writeFailed_ = false;
    lastRequest_.start();
    deadline_.start(settings_.replyTimeoutMs);
  }
  // Writes are numbered, so only the outcome of the latest request can count as a failure.
  const int write = ++writes_;
  bool taken = false;
  try {
    // The outcome comes from the device's thread; the token keeps it from reaching a session
    // that has gone meanwhile, the number from counting for a later request.
    taken = attached_->WriteReport(EncodeCommand(command, outputLength_),
                                   [this, write, alive = std::weak_ptr<int>(alive_)](bool written) {
                                     if (!alive.expired() && !written && write == writes_)
                                       OnWriteFailed();
                                   });
  } catch (const std::exception&) {
    // A write that throws is treated like one the device did not take.
    taken = false;
  }
  // A write refused at once goes the same way as one that fails later on the device's thread.
  if (!taken) OnWriteFailed();
}

void DriverSession::OnWriteFailed() {
  // Every tick, a failed write loses its request and nothing else.
  if (!settings_.awaitEachReply || attached_ == nullptr || awaiting_ == 0 || writeFailed_) return;
  writeFailed_ = true;
  // The time-out is shortened to at most 1000 ms. A timeout of 3000 becomes 1000, while 500 stays
  // 500. An unplug announced in that window is then reported as Vanished by OnDeviceChange;
  // otherwise OnDeadline reports WriteFailed.
  deadline_.start(std::min(settings_.replyTimeoutMs, kVanishGraceMs));
}

void DriverSession::Poll() {
  if (attached_ == nullptr) return;
  // In the each-reply mode requests never overlap: there is no status request before
  // identification or while a reply is awaited.
  if (settings_.awaitEachReply && (!identified_ || awaiting_ != 0)) return;
  Send(CMD_GET_STATUS);
}

void DriverSession::OnData(std::span<const std::uint8_t> data) {
  if (attached_ == nullptr || data.empty()) return;
  // The first byte of a reply is the code of the command it answers; other codes are ignored.
  const std::uint8_t code = data[0];
  if (code != CMD_GET_INFO && code != CMD_GET_STATUS) return;
  if (settings_.awaitEachReply && code != awaiting_) return;  // not asked for (any more)
  const std::optional<InfoReply> info = code == CMD_GET_INFO ? DecodeInfoReply(data) : std::nullopt;
  const std::optional<TDriverStatus> status =
      code == CMD_GET_STATUS ? DecodeStatusReply(data) : std::nullopt;
  // The count ends up in the NoReply problem, telling a silent driver from one that sent
  // unreadable replies.
  if (!info && !status) {
    ++shortReplies_;  // too short to be read: no reply to the request
    return;
  }
  if (settings_.awaitEachReply) {
    awaiting_ = 0;
    writeFailed_ = false;
    deadline_.stop();
  } else {
    deadline_.start(settings_.replyTimeoutMs);  // the silence is timed afresh
  }
  // The session was silent only in the every-tick mode; OnDeadline clears answering_ only there.
  const bool wasSilent = !answering_;
  answering_ = true;

  if (info) {
    // Back is told if any problem had been told, such as a NoReply before re-identification.
    const bool back = problem_.has_value();
    problem_.reset();
    identified_ = true;
    if (handlers_.identified) handlers_.identified({info->info, info->limits, path_});
    // The identified handler may have detached the session.
    if (attached_ == nullptr) return;
    if (back || wasSilent) Tell({.kind = LinkEvent::Kind::Back, .path = path_});
    if (!settings_.pollStatus || attached_ == nullptr) return;
    if (!settings_.awaitEachReply) {
      if (!pollTimer_.isActive()) pollTimer_.start();  // a poll running keeps its rhythm
    } else {
      // A delay of 0 sends the first status request from the event loop, not nested inside this
      // reply.
      nextRequest_.start(0);
    }
    return;
  }

  if (wasSilent) {
    problem_.reset();
    Tell({.kind = LinkEvent::Kind::Back, .path = path_});
    if (attached_ == nullptr) return;
  }
  if (handlers_.status) handlers_.status(*status);
  if (settings_.awaitEachReply && attached_ != nullptr && settings_.pollStatus) {
    // The next request an interval after the last went out.
    const auto elapsed = static_cast<int>(lastRequest_.elapsed());
    // With an interval of 40 ms and a reply after 15 ms, the next request goes out in 25 ms. A
    // reply after 60 ms gives 0, so the next request goes at once.
    nextRequest_.start(std::max(0, settings_.pollIntervalMs - elapsed));
  }
}

void DriverSession::OnDeadline() {
  if (attached_ == nullptr) return;
  if (!settings_.awaitEachReply) {
    // Every tick: no reply at all for the time-out. The driver stays attached and asked.
    if (!answering_) return;
    answering_ = false;
    Tell({.kind = LinkEvent::Kind::NoReply,
          .path = path_,
          .problem = NoReplyTo(identified_ ? CMD_GET_STATUS : CMD_GET_INFO)});
    return;
  }
  // Each reply awaited: the request failed; the driver is taken and identified afresh, at once
  // after a status request, a retry interval later after an identification.
  const bool identifying = awaiting_ == CMD_GET_INFO;
  LinkProblem problem = writeFailed_ ? LinkProblem{.fault = LinkFault::WriteFailed, .path = path_}
                                     : NoReplyTo(awaiting_);
  const LinkEvent::Kind kind = writeFailed_ ? LinkEvent::Kind::Lost : LinkEvent::Kind::NoReply;
  Detach();
  Tell({.kind = kind, .problem = std::move(problem)});
  // A status request that failed is retried at once; an identification that failed waits retryMs.
  if (attached_ == nullptr) lookAgain_.start(identifying ? settings_.retryMs : 0);
}

// The problem carries the path, the request, the time-out and the short-reply count.
LinkProblem DriverSession::NoReplyTo(std::uint8_t command) const {
  return {.fault = LinkFault::NoReply,
          .path = path_,
          .request = command,
          .timeoutMs = settings_.replyTimeoutMs,
          .shortReplies = shortReplies_};
}

}  // namespace vmd
