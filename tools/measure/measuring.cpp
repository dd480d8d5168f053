// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/measure/measuring.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QWidget>

#include <chrono>
#include <span>

#include "protocol/driver_protocol.h"
#include "sim/simulated_driver.h"

namespace vmd::measure {
namespace {

using sim::kReadStampOffset;
using sim::kSentStampOffset;
using sim::kStampedReportLength;
using sim::ReadStamp;
using sim::SteadyNowNs;
using sim::WriteStamp;

class StampingConnection : public HidConnection {
 public:
  // Takes ownership of the wrapped connection; every call below passes straight through to it, and
  // only Read adds anything.
  explicit StampingConnection(std::unique_ptr<HidConnection> inner) : inner_(std::move(inner)) {}
  int Read(std::span<std::uint8_t> buffer, int timeoutMs) override {
    // The stamp is written after the inner read has returned, so it marks when the data reached
    // the read thread, not when the driver sent it.
    const int count = inner_->Read(buffer, timeoutMs);
    // Reads shorter than a stamped report (including 0 for a timeout and negative results) are
    // passed on untouched, so the stamp offset is only written where the buffer holds a
    // full-length report.
    if (count >= static_cast<int>(kStampedReportLength))
      WriteStamp(buffer, kReadStampOffset, SteadyNowNs());
    return count;
  }
  int Write(std::span<const std::uint8_t> report) override { return inner_->Write(report); }
  bool CanInterrupt() const override { return inner_->CanInterrupt(); }
  void Interrupt() override { inner_->Interrupt(); }
  bool CanAbandonWrites() const override { return inner_->CanAbandonWrites(); }
  void AbandonWrites() override { inner_->AbandonWrites(); }

 private:
  std::unique_ptr<HidConnection> inner_;
};

class StampingBackend : public HidBackend {
 public:
  explicit StampingBackend(std::unique_ptr<HidBackend> inner) : inner_(std::move(inner)) {}
  std::vector<HidDeviceInfo> Scan() override { return inner_->Scan(); }
  // A failed open stays a null result; only a real connection gets wrapped, so every connection
  // this backend hands out stamps its reads.
  std::unique_ptr<HidConnection> OpenReadWrite(const std::string& path) override {
    auto connection = inner_->OpenReadWrite(path);
    if (!connection) return nullptr;
    return std::make_unique<StampingConnection>(std::move(connection));
  }
  HidCaps ReadCaps(const std::string& path) override { return inner_->ReadCaps(path); }
  void WatchChanges(Announcement announce) override { inner_->WatchChanges(std::move(announce)); }

 private:
  std::unique_ptr<HidBackend> inner_;
};

// A device as the controller hands it out, passed through, with its data handler timed.
class TimedDevice : public HidDevice {
 public:
  TimedDevice(HidDevice& inner, HandoffLog& log) : inner_(inner), log_(log) {}
  const std::u16string& ProductString() override { return inner_.ProductString(); }
  std::uint16_t VendorId() const override { return inner_.VendorId(); }
  std::uint16_t ProductId() const override { return inner_.ProductId(); }
  const std::string& Path() const override { return inner_.Path(); }
  const std::u16string& SerialNumber() const override { return inner_.SerialNumber(); }
  const std::string& Container() const override { return inner_.Container(); }
  bool HasReadWriteAccess() const override { return inner_.HasReadWriteAccess(); }
  HidCaps Caps() override { return inner_.Caps(); }
  bool WriteReport(std::span<const std::uint8_t> report, WriteDone done = nullptr) override {
    return inner_.WriteReport(report, std::move(done));
  }
  void DropRepeats(RepeatPrefix prefix) override { inner_.DropRepeats(prefix); }
  // A null handler is passed on as null rather than wrapped, so clearing the handler really clears
  // it on the inner device.
  void SetDataHandler(DataHandler handler) override {
    if (!handler) {
      inner_.SetDataHandler(nullptr);
      return;
    }
    // The wrapper captures `this` and hands itself, not the inner device, to `handler`, so
    // discovery keeps seeing the same object that CheckOutByIndex and Enumerate returned and that
    // CheckIn looks up.
    inner_.SetDataHandler([this, handler](HidDevice&, std::uint8_t reportId,
                                          std::span<const std::uint8_t> data) {
      // The handler runs first so that `done` is taken after the record has been updated; swapping
      // the order would leave the record update out of both latencies.
      handler(*this, reportId, data);
      const std::int64_t done = SteadyNowNs();
      // `data` follows the report ID: the stamps sit one byte earlier than in the report.
      if (!log_.collecting || data.size() + 1 < kStampedReportLength || data[0] != CMD_GET_STATUS)
        return;
      const std::int64_t read = ReadStamp(data, kReadStampOffset - 1);
      const std::int64_t sent = ReadStamp(data, kSentStampOffset - 1);
      // A stamp of 0 or less counts as no stamp, so reports that were never stamped add no sample
      // instead of a latency of roughly `done` itself.
      if (read > 0) log_.readToRecord.push_back(done - read);
      if (sent > 0) log_.sentToRecord.push_back(done - sent);
    });
  }

  HidDevice& Inner() { return inner_; }

 private:
  HidDevice& inner_;
  HandoffLog& log_;
};

class TimingController : public HidController {
 public:
  TimingController(std::unique_ptr<HidController> inner, HandoffLog& log)
      : inner_(std::move(inner)), log_(log) {}
  // Members are destroyed in reverse order, so `wrappers_` would otherwise go before `inner_`;
  // resetting `inner_` here reverses that, and the change handler is cleared first.
  ~TimingController() override {
    inner_->SetDeviceChangeHandler(nullptr);
    inner_.reset();  // read threads end before the wrappers go
  }
  TimingController(const TimingController&) = delete;
  TimingController& operator=(const TimingController&) = delete;

  void SetDeviceChangeHandler(DeviceChangeHandler handler) override {
    inner_->SetDeviceChangeHandler(std::move(handler));
  }
  void Enumerate(const EnumerateHandler& handler) override {
    // The handler's own return value is passed back to the inner enumeration, so a handler that
    // stops the walk still stops it.
    inner_->Enumerate([&](HidDevice& device, int index) { return handler(Wrap(&device), index); });
  }
  HidDevice* CheckOutByIndex(int index) override {
    HidDevice* device = inner_->CheckOutByIndex(index);
    // The same inner device always maps to the same wrapper, so repeated check-outs return one
    // address.
    return device ? &Wrap(device) : nullptr;
  }
  void CheckIn(HidDevice* device) override {
    // CheckIn finds the inner device by a linear search over the wrappers; a pointer that is not
    // one of them is ignored.
    for (auto& [inner, wrapper] : wrappers_) {
      if (wrapper.get() == device) {
        inner_->CheckIn(inner);
        return;
      }
    }
  }

 private:
  // One wrapper per device object, for the run (a demo sees few devices).
  TimedDevice& Wrap(HidDevice* device) {
    // operator[] inserts a null entry for a new device, and the wrapper is built in the next step;
    // wrappers are never removed.
    auto& wrapper = wrappers_[device];
    if (!wrapper) wrapper = std::make_unique<TimedDevice>(*device, log_);
    return *wrapper;
  }

  std::unique_ptr<HidController> inner_;
  HandoffLog& log_;
  std::map<HidDevice*, std::unique_ptr<TimedDevice>> wrappers_;
};

// This is wall-clock time from system_clock, unlike the steady clock used for the report stamps,
// so it can be compared with times taken outside this process.
std::int64_t UnixNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// What a control shows, to tell a repaint of unchanged content; kept cheap, as it is taken on
// every paint of the measured program.
PaintCounter::Content PaintCounter::ContentOf(const QWidget& widget) {
  Content content;
  const QPalette& palette = widget.palette();
  // Colours are read by the widget's roles, so a palette change alone makes the content differ.
  content.background = palette.color(widget.backgroundRole()).rgba();
  content.foreground = palette.color(widget.foregroundRole()).rgba();
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
    content.kind = Content::kLabel;
    content.text = label->text();
  } else if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
    content.kind = Content::kEdit;
    content.text = edit->text();
    // Focus is kept as the number, so an edit box that gains or loses focus with the same text
    // does not count as unchanged.
    content.number = edit->hasFocus() ? 1 : 0;
  } else if (const auto* bar = qobject_cast<const QProgressBar*>(&widget)) {
    content.kind = Content::kBar;
    content.number = bar->value();
  }
  return content;
}

std::unique_ptr<HidBackend> CreateStampingBackend(std::unique_ptr<HidBackend> inner) {
  return std::make_unique<StampingBackend>(std::move(inner));
}

std::unique_ptr<HidController> CreateTimingController(std::unique_ptr<HidController> inner,
                                                      HandoffLog& log) {
  return std::make_unique<TimingController>(std::move(inner), log);
}

bool PaintCounter::eventFilter(QObject* watched, QEvent* event) {
  // Always returning false lets every paint go on; the filter only watches.
  if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
  const auto* widget = static_cast<const QWidget*>(watched);
  // Only the first paint of a top-level window sets the time, and it is taken whether or not
  // `counting` is set.
  if (firstPaintUnixNs == 0 && widget->isWindow()) {
    firstPaintUnixNs = UnixNowNs();
    // The queued call runs only once the event loop is back after the current paint, which gives
    // the first-frame time.
    QMetaObject::invokeMethod(
        this, [this] { firstFrameUnixNs = UnixNowNs(); }, Qt::QueuedConnection);
  }
  Content content = ContentOf(*widget);
  if (content.kind == Content::kNone) {
    if (counting) ++counts.containers;
    return false;
  }
  // The entry is created even while not counting, so the first counted paint already has a
  // previous content to compare against.
  Seen& seen = seen_[widget];
  if (counting) {
    ++counts.controls;
    ++seen.paints;
    // A widget's first paint never counts as unchanged, since `hasContent` is still false.
    if (seen.hasContent && seen.content == content) {
      ++counts.unchangedControls;
      ++seen.unchangedPaints;
    }
  }
  // The content is stored whether or not counting runs, so a later counted paint compares with the
  // latest paint seen.
  seen.content = std::move(content);
  seen.hasContent = true;
  return false;
}

void PaintCounter::CountPerControl() {
  // Both maps are cleared first, so calling this again does not add the same paints twice.
  counts.perControl.clear();
  counts.unchangedPerControl.clear();
  for (auto it = seen_.cbegin(); it != seen_.cend(); ++it) {
    const QWidget* widget = it.key();
    std::string name = widget->objectName().toStdString();
    // Widgets without an object name fall back to their class name, and widgets that share a name
    // add into one entry.
    if (name.empty()) name = widget->metaObject()->className();
    if (it->paints > 0) counts.perControl[name] += it->paints;
    if (it->unchangedPaints > 0) counts.unchangedPerControl[name] += it->unchangedPaints;
  }
}

}  // namespace vmd::measure
