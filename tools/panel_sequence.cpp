// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/panel_sequence.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <limits>
#include <vector>

#include "app/main.h"
#include "link/hid/hid_device.h"

namespace vmd {
namespace {

// A device that takes every write and answers nothing: the walk hands the replies over itself.
class SilentDevice : public HidDevice {
 public:
  const std::u16string& ProductString() override { return product_; }
  std::uint16_t VendorId() const override { return 0x1234; }
  std::uint16_t ProductId() const override { return 0x0001; }
  const std::string& Path() const override { return path_; }
  const std::u16string& SerialNumber() const override { return serial_; }
  bool HasReadWriteAccess() const override { return true; }
  // The capabilities are returned as fixed values; nothing is read from a real device.
  HidCaps Caps() override { return {65, 65}; }
  bool WriteReport(std::span<const std::uint8_t>, WriteDone done = nullptr) override {
    // The completion callback runs at once, inside the write call, reporting success.
    if (done) done(true);
    return true;
  }
  // The handler is dropped: the walk feeds replies to the exchange itself through HidDataReceived.
  void SetDataHandler(DataHandler) override {}

 private:
  std::u16string product_ = u"VMD220";
  std::string path_ = "panel-sequence";
  std::u16string serial_;
};

// The data bytes of the driver's 64-byte input reports, as the exchange's data handler gets them.
std::vector<std::uint8_t> InfoData() {
  auto data = EncodeInfoReply({{"SIM", 1.01f, 1.20f}, {48000, 100, 1000, 3000}});
  // resize pads the encoded reply with zero bytes up to 64, and would cut off anything past 64.
  data.resize(64, 0);
  return data;
}

std::vector<std::uint8_t> StatusData(const TDriverStatus& status) {
  auto data = EncodeStatusReply(status);
  data.resize(64, 0);
  return data;
}

struct Step {
  std::string name;
  std::function<void(TForm1&, HidDevice&)> apply;
};

std::vector<Step> Steps() {
  const auto status = [](TDriverStatus s) {
    return [s](TForm1& form, HidDevice& device) {
      // Each status step hands its reply over as report 1 and then runs one display tick by hand,
      // since the display timer is stopped for the walk.
      form.Exchange().HidDataReceived(device, 1, StatusData(s));
      form.DisplayDataTimer();
    };
  };
  std::vector<Step> steps;
  // The first step changes nothing, so it captures the window as it starts.
  steps.push_back({"start", [](TForm1&, HidDevice&) {}});
  steps.push_back({"identified", [](TForm1& form, HidDevice& device) {
                     form.ShowConnected();
                     // The device is attached before its info reply is handed over, so the
                     // exchange has a device to take the reply for; the read timer is then
                     // stopped.
                     form.Exchange().Attach(device);
                     form.Exchange().HidDataReceived(device, 1, InfoData());
                     form.ReadDataTimer.stop();
                     form.DisplayDataTimer();
                   }});
  // `{}` value-initialises every field to zero.
  steps.push_back({"status-zero", status({})});
  steps.push_back({"working", status(kWorkingDriverStatus)});
  const char* const stateNames[] = {"state-idle", "state-run", "state-error", "state-limit",
                                    "state-unknown"};
  // The states pair by index with the names above, e.g. 9 becomes "state-unknown".
  const std::uint8_t states[] = {0, 1, 2, 3, 9};
  for (std::size_t i = 0; i < std::size(states); ++i) {
    TDriverStatus s = kWorkingDriverStatus;
    s.driverState = states[i];
    steps.push_back({stateNames[i], status(s)});
  }
  const char* const errorNames[] = {"error-none",   "error-short", "error-temperature",
                                    "error-under",  "error-over",  "error-internal",
                                    "error-unknown"};
  const std::uint8_t errors[] = {0, 1, 2, 3, 4, 5, 200};
  for (std::size_t i = 0; i < std::size(errors); ++i) {
    TDriverStatus s = kWorkingDriverStatus;
    // State 2 is the value the "state-error" step above uses, so every error code is shown in that
    // state.
    s.driverState = 2;
    s.outputs = 0x08;
    s.errorCode = errors[i];
    steps.push_back({errorNames[i], status(s)});
  }
  TDriverStatus allOn = kWorkingDriverStatus;
  allOn.inputs = 0x0F;
  allOn.outputs = 0x18;
  allOn.switches = 0x3F;
  steps.push_back({"boxes-all-on", status(allOn)});
  // Starts from all zeros, then pushes each field to the limit of its type, unsigned ones to their
  // maximum and signed ones to their minimum or maximum.
  TDriverStatus extreme{};
  extreme.switches = 0x2A;
  extreme.inputs = 0x05;
  extreme.potentiometer = std::numeric_limits<std::uint16_t>::max();
  extreme.analogInput = std::numeric_limits<std::uint16_t>::max();
  extreme.driverState = 1;
  extreme.temperature = std::numeric_limits<std::uint16_t>::max();
  extreme.currentAct = std::numeric_limits<std::int32_t>::min();
  extreme.currentLimit = std::numeric_limits<std::int32_t>::max();
  extreme.supplyVoltage = std::numeric_limits<std::uint32_t>::max();
  extreme.pwmAct = std::numeric_limits<std::int16_t>::min();
  extreme.pwmLimit = std::numeric_limits<std::int16_t>::max();
  steps.push_back({"values-extreme", status(extreme)});
  TDriverStatus small = kWorkingDriverStatus;
  small.potentiometer = 0;
  small.analogInput = 5;
  small.currentAct = -7;
  small.currentLimit = 0;
  small.supplyVoltage = 900;
  small.pwmAct = 0;
  small.pwmLimit = 5;
  small.temperature = 0;
  steps.push_back({"values-small", status(small)});
  // Values changing every tick: texts that grow and shrink, bars that move both ways.
  for (int tick = 0; tick < 12; ++tick) {
    TDriverStatus s = kWorkingDriverStatus;
    s.supplyVoltage = 9000 + 3731u * static_cast<std::uint32_t>(tick);
    s.temperature = static_cast<std::uint16_t>((tick * 37) % 120);
    s.potentiometer = static_cast<std::uint16_t>((tick * 907) % 3301);
    s.analogInput = static_cast<std::uint16_t>((tick * 1213) % 5001);
    s.currentLimit = (tick * 619) % 3001;
    s.currentAct = (tick % 2 == 0 ? 1 : -1) * ((tick * 331) % 3001);
    s.pwmAct = static_cast<std::int16_t>((tick % 3 - 1) * (tick * 97 % 1001));
    s.pwmLimit = static_cast<std::int16_t>(tick * 83 % 1001);
    s.inputs = static_cast<std::uint8_t>(tick & 0x0F);
    s.switches = static_cast<std::uint8_t>((tick * 5) & 0x3F);
    s.driverState = static_cast<std::uint8_t>(tick % 4);
    s.errorCode = static_cast<std::uint8_t>(tick % 6);
    char name[32];
    // The names run from "changing-00" to "changing-11".
    std::snprintf(name, sizeof name, "changing-%02d", tick);
    steps.push_back({name, status(s)});
  }
  steps.push_back({"unplugged", [](TForm1& form, HidDevice&) {
                     // The exchange detaches before the window shows the disconnected look.
                     form.Exchange().Detach();
                     form.ShowDisconnected();
                   }});
  steps.push_back({"no-connection", [](TForm1& form, HidDevice&) { form.ShowNoConnection(); }});
  return steps;
}

QImage Shown(QWidget& window) {
  // The frame is grabbed from the screen and converted to one pixel format, so two grabs compare
  // equal exactly when their pixels do.
  return window.screen()
      ->grabWindow(window.winId())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// What the window shows once it has painted what the step changed (updates are gathered and
// painted a moment later): the same pixels twice in a row, 20 ms apart, however loaded the
// machine is.
QImage SettledShown(QWidget& window) {
  QImage last;
  // At most 250 attempts of at least 20 ms each; if the picture never repeats, the last grab is
  // returned anyway.
  for (int attempt = 0; attempt < 250; ++attempt) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20) {
      // Events are processed in slices of up to 10 ms, with short sleeps, until 20 ms have passed.
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(2);
    }
    QImage now = Shown(window);
    // A result needs at least two grabs: the first only sets `last`.
    if (attempt > 0 && now == last) return now;
    last = std::move(now);
  }
  return last;
}

void RunPanelSequence(const std::function<void(const std::string& step, const QImage& shown,
                                               const QImage& fresh)>& sink) {
  // The device lives on the stack for the whole walk, and the window gets no controller, so only
  // the steps drive it.
  SilentDevice device;
  TForm1 form(nullptr);
  form.DisplayData.stop();  // the walk makes the display ticks itself
  form.show();
  form.windowHandle()->requestActivate();
  int index = 0;
  for (const Step& step : Steps()) {
    step.apply(form, device);
    const QImage shown = SettledShown(form);
    char numbered[64];
    // Steps are numbered from 0 in walk order, giving "00-start", "01-identified" and so on.
    std::snprintf(numbered, sizeof numbered, "%02d-%s", index++, step.name.c_str());
    // `fresh` comes from the widget rendering itself, beside `shown`, which was read back from the
    // screen.
    sink(numbered, shown, form.grab().toImage().convertToFormat(QImage::Format_RGB32));
  }
}

}  // namespace vmd
