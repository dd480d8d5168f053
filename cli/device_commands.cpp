// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/device_commands.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/command_output.h"
#include "cli/exit_codes.h"
#include "cli/metrics_export.h"
#include "common/driver_identity.h"
#include "common/eight_bit_text.h"
#include "link/driver_session.h"
#include "records/link_texts.h"
#include "records/report_records.h"
#include "records/text_escape.h"

namespace vmd::cli {
namespace {

constexpr qint64 kWaitSliceMs = 100;  // how often a wait looks at the interrupt flag
// How often a driver not had is looked for again, besides every device change.
constexpr int kLookAgainMs = 500;

int ExitCodeOf(LinkFault fault) {
  switch (fault) {
    case LinkFault::NoDriver:
    case LinkFault::NoSuchPath:
    case LinkFault::NotADriver:
    case LinkFault::OtherInterface:
    case LinkFault::NoSuchIndex:
    case LinkFault::NoSuchSerial:
      return kExitNoDriver;
    case LinkFault::NotHandedOut:
      return kExitInternal;
    case LinkFault::NoPermission:
      return kExitNoPermission;
    case LinkFault::Vanished:
      return kExitVanished;
    case LinkFault::NoReply:
      return kExitTimeout;
    case LinkFault::NoOutputReport:
    case LinkFault::WriteFailed:
      return kExitIo;
  }
  return kExitInternal;
}

// One device command: its driver session and what the session's records become.
class DeviceCommand {
 public:
  DeviceCommand(const Options& options, const Environment& env, std::ostream& out,
                std::ostream& err, OutputFile* file)
      : options_(options),
        env_(env),
        out_(out),
        err_(err),
        file_(file),
        writer_(WriterFor(options, out,
                          options.command == Command::List ? records::Schema::Devices
                                                           : records::Schema::Reports)) {}

  int Run(HidController& hid) {
    DriverSession::Settings settings;
    settings.choice = {options_.path, options_.index, options_.serial};
    settings.awaitEachReply = true;
    settings.pollIntervalMs = options_.intervalMs;
    settings.replyTimeoutMs = options_.timeoutMs;
    settings.takeDriver = options_.command != Command::List;
    settings.pollStatus = options_.command != Command::Info;
    settings.retryMs = kLookAgainMs;
    DriverSession::Handlers handlers;
    handlers.event = [this](const LinkEvent& event) { OnEvent(event); };
    handlers.identified = [this](const Identification& id) { OnIdentified(id); };
    handlers.status = [this](const TDriverStatus& status) { OnStatus(status); };
    // The metrics file says "no driver" before the devices are looked at; a file that cannot be
    // written ends the watch before it starts.
    if (Watching() && options_.metrics) {
      metrics_ = std::make_unique<MetricsExport>(options_, err_);
      if (auto why = metrics_->Start()) {
        return Fail(
            err_, {kExitIo, "cannot write the metrics file " + records::Quoted(*options_.metrics) +
                                ": " + records::EscapeControls(*why)});
      }
    }
    DriverSession session(hid, settings, std::move(handlers));
    session_ = &session;
    const int code = Follow(session);
    // The last metrics: after an interrupt (a service stopped) nothing more is known of the driver.
    if (metrics_) metrics_->Finish(Interrupted());
    session_ = nullptr;
    return code;
  }

 private:
  int Follow(const DriverSession& session) {
    if (!RunUntil([&] { return session.Listed() || result_; },
                  QDeadlineTimer(env_.listingTimeoutMs))) {
      if (Interrupted()) return Fail(err_, {kExitInterrupted, "interrupted"});
      return Fail(err_, {kExitInternal, "the HID layer did not list the devices within " +
                                            std::to_string(env_.listingTimeoutMs) + " ms"});
    }
    if (options_.command == Command::List) return List(session);
    RunUntil([&] { return result_.has_value(); }, QDeadlineTimer(QDeadlineTimer::Forever));
    if (result_) return *result_;
    // Interrupted: a watch ends as asked; info and status say they were not done.
    if (options_.command == Command::Watch) return kExitOk;
    return Fail(err_, {kExitInterrupted, "interrupted"});
  }

  bool Watching() const { return options_.command == Command::Watch; }
  bool Interrupted() const { return hungUp_ || (env_.interrupted && env_.interrupted()); }
  std::string Now() const { return env_.clock ? env_.clock() : std::string(); }

  // Runs the event loop until `done` holds, the deadline passes or an interrupt; returns done().
  bool RunUntil(const std::function<bool()>& done, const QDeadlineTimer& deadline) {
    while (!done()) {
      if (env_.hangup && env_.hangup()) OnHangup();
      if (deadline.hasExpired() || Interrupted()) return done();
      const qint64 remaining = deadline.remainingTime();
      const qint64 slice = remaining < 0 ? kWaitSliceMs : std::min(remaining, kWaitSliceMs);
      QEventLoop loop;
      QTimer timer;
      timer.setSingleShot(true);
      QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
      timer.start(std::chrono::milliseconds(slice));
      waiting_ = &loop;
      loop.exec();
      waiting_ = nullptr;
    }
    return true;
  }

  // A hangup: the --output file is opened afresh (logrotate moved it away); without one the
  // command ends as if interrupted (the terminal has gone).
  void OnHangup() {
    if (file_ == nullptr) {
      hungUp_ = true;
      return;
    }
    if (auto why = file_->Reopen()) return Finish(Fail(err_, {kExitIo, *why}));
    writer_.NewStream(file_->HeldOutput());
  }

  void Finish(int code) {
    if (result_) return;
    result_ = code;
    if (waiting_ != nullptr) waiting_->quit();
  }

  int List(const DriverSession& session) {
    std::vector<records::DeviceListing> devices;
    for (const ListedDevice& device : session.Devices())
      devices.push_back(records::ListingOf(device));
    if (options_.format == records::Format::Text) {
      out_ << records::ListingTable(devices);
    } else {
      writer_.Begin();
      for (const records::DeviceListing& device : devices)
        writer_.Write(records::ListingRecord(device));
    }
    out_.flush();
    return CheckOutput(out_, err_, env_);
  }

  void OnEvent(const LinkEvent& event) {
    switch (event.kind) {
      case LinkEvent::Kind::Found:
        if (metrics_) metrics_->Attached(SerialAt(event.path));
        // Which of several drivers, said once: at the start.
        if (!noted_ && event.drivers > 1 && !options_.path && !options_.index && !options_.serial) {
          err_ << "vmd220ctl: note: " << event.drivers << ' ' << DriverProductName
               << " found; using the last one listed, " << records::Quoted(event.path)
               << " (choose with --path, --index or --serial)\n";
        }
        noted_ = true;
        return;
      case LinkEvent::Kind::Lost:
      case LinkEvent::Kind::NoReply:
        if (metrics_) metrics_->Down(event.problem.fault);
        if (Watching() && Interrupted()) return Finish(kExitOk);
        if (!(Watching() && options_.reconnect)) {
          return Finish(Fail(
              err_, {ExitCodeOf(event.problem.fault), records::LinkProblemText(event.problem)}));
        }
        // --reconnect: the gap is marked with its first cause, and the watch goes on.
        noted_ = true;
        if (gapOpen_) return;
        gapOpen_ = true;
        writer_.Write(records::LinkRecord(records::LinkEvent::Lost, Now(),
                                          records::LinkProblemText(event.problem)));
        if (const int code = CheckOutput(out_, err_, env_); code != kExitOk) Finish(code);
        return;
      case LinkEvent::Kind::Back:
        if (!gapOpen_) return;
        gapOpen_ = false;
        writer_.Write(records::LinkRecord(records::LinkEvent::Back, Now(), event.path));
        if (const int code = CheckOutput(out_, err_, env_); code != kExitOk) Finish(code);
        return;
    }
  }

  void OnIdentified(const Identification& id) {
    limits_ = id.limits;
    if (metrics_) metrics_->Identified(id);
    const records::OutputRecord info = records::InfoRecord(id.info, id.limits, id.path);
    if (options_.command == Command::Info) {
      writer_.Write(info);
      return Finish(CheckOutput(out_, err_, env_));
    }
    // The status rows after it carry its texts and versions.
    writer_.Carry(info);
  }

  void OnStatus(const TDriverStatus& status) {
    if (result_) return;
    if (!Watching()) {
      writer_.Write(statusRecords_.Record(status, limits_, std::nullopt));
      return Finish(CheckOutput(out_, err_, env_));
    }
    if (metrics_) metrics_->Status(status);
    writer_.Write(statusRecords_.Record(status, limits_, Now()));
    if (const int code = CheckOutput(out_, err_, env_); code != kExitOk) return Finish(code);
    if (options_.count && ++rows_ >= *options_.count) Finish(kExitOk);
  }

  // The serial number (UTF-8) of the device at `path`, as last listed; empty when it has none.
  std::string SerialAt(const std::string& path) const {
    if (session_ == nullptr) return {};
    for (const ListedDevice& device : session_->Devices())
      if (device.path == path) return Utf8FromUtf16(device.serialNumber);
    return {};
  }

  const Options& options_;
  const Environment& env_;
  std::ostream& out_;
  std::ostream& err_;
  OutputFile* file_;  // the --output file, or null
  const DriverSession* session_ = nullptr;
  std::unique_ptr<MetricsExport> metrics_;  // watch --metrics
  records::RecordWriter writer_;
  records::StatusRecords statusRecords_;
  TDriverLimits limits_;
  std::optional<int> result_;
  QEventLoop* waiting_ = nullptr;
  bool noted_ = false;    // the start is past: a note on several drivers comes no more
  bool gapOpen_ = false;  // --reconnect: a lost record not yet followed by its back record
  bool hungUp_ = false;   // a hangup without an --output file: the command ends
  std::int64_t rows_ = 0;
};

}  // namespace

int RunDeviceCommand(const Options& options, const Environment& env, std::ostream& out,
                     std::ostream& err, OutputFile* file) {
  if (!env.openHid) return Fail(err, {kExitInternal, "no HID component"});
  const std::unique_ptr<HidController> hid = env.openHid();
  if (!hid) return Fail(err, {kExitInternal, "the HID component cannot be made"});
  DeviceCommand command(options, env, out, err, file);
  return command.Run(*hid);
}

}  // namespace vmd::cli
