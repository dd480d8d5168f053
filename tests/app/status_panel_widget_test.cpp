// SPDX-License-Identifier: GPL-3.0-or-later
// The status panel as the window draws it: texts and colours after a refresh, and no repaint when
// a refresh writes what the controls already show.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/main.h"
#include "common/colours.h"
#include "tests/support/recording_device.h"

namespace vmd {
namespace {

// Turns the project's Rgb into a QColor for palette comparisons.
QColor Colour(Rgb rgb) { return {rgb.red, rgb.green, rgb.blue}; }

// Counts paint events of every widget in a window.
class PaintCounter : public QObject {
 public:
  // The filter is installed only on the descendants that exist now; findChildren does not return
  // the window itself. Widgets created later are not watched.
  explicit PaintCounter(QWidget* window) {
    for (QWidget* widget : window->findChildren<QWidget*>()) widget->installEventFilter(this);
  }
  int paints = 0;
  QStringList painted;
  // Returning false lets every event, paints included, still reach its widget. The filter only
  // observes.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      // Object names are kept so a failing test can list which widgets repainted.
      painted << watched->objectName();
    }
    return false;
  }
};

class StatusPanelWidgetTest : public ::testing::Test {
 protected:
  // Built with a null controller, so no device is ever found. Data enters only through Receive.
  TForm1 form{nullptr};
  testing::RecordingDevice device;

  void SetUp() override {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // With the display timer stopped, a refresh happens only when a test calls DisplayDataTimer.
    // Each check therefore follows exactly the refreshes the test asked for.
    form.DisplayData.stop();  // the test drives the refresh itself
    // Every test starts with these limits received. The bar percentages expected later are
    // measured against them.
    Receive(InfoReply({48000, 100, 1000, 3000}));
  }
  void Receive(const std::vector<std::uint8_t>& data) {
    // Hands the bytes to the exchange as if they had been read from device.
    form.Exchange().HidDataReceived(device, 1, data);
  }
  // A 64-byte info reply: the command byte at 0, the encoded limits starting at offset 12, and
  // zeros everywhere else.
  static std::vector<std::uint8_t> InfoReply(const TDriverLimits& limits) {
    std::vector<std::uint8_t> data(64, 0);
    data[0] = CMD_GET_INFO;
    const auto bytes = EncodeLimits(limits);
    std::copy(bytes.begin(), bytes.end(), data.begin() + 12);
    return data;
  }
  // A status reply: the command byte, then the encoded status immediately after it, padded with
  // zeros to 64 bytes.
  static std::vector<std::uint8_t> StatusReply(const TDriverStatus& status) {
    std::vector<std::uint8_t> data{CMD_GET_STATUS};
    const auto bytes = EncodeStatus(status);
    data.insert(data.end(), bytes.begin(), bytes.end());
    data.resize(64, 0);
    return data;
  }
  // Five rounds of processEvents let queued updates and the paints they cause run before anything
  // is checked.
  void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
};

// Without Attach the status is stored but not drawn. The boxes stay "OFF" in the default palette,
// and the labels keep their starting texts.
TEST_F(StatusPanelWidgetTest, NothingIsDrawnWhileNotConnected) {
  Receive(StatusReply({.inputs = 0x0F, .switches = 0x3F, .potentiometer = 1650}));
  form.DisplayDataTimer();
  EXPECT_EQ(form.SW1->text(), QStringLiteral("OFF"));
  EXPECT_EQ(form.SW1->palette().color(QPalette::Base),
            QApplication::palette().color(QPalette::Base));
  EXPECT_EQ(form.LabVal_Potentiometer->text(), QStringLiteral("0 %"));
  EXPECT_EQ(form.Label_DriverStatus->text(), QStringLiteral("Stop"));
}

TEST_F(StatusPanelWidgetTest, RefreshShowsBoxesValuesBarsStateAndWorkMode) {
  // After Attach the form treats the device as connected, so a refresh draws the status.
  form.Exchange().Attach(device);
  Receive(StatusReply({.inputs = 0x05,
                       .outputs = 0x08,
                       .switches = 0x03,
                       .potentiometer = 1650,
                       .analogInput = 2550,
                       .errorCode = 2,
                       .driverState = 2,
                       .temperature = 70,
                       .currentAct = -1500,
                       .currentLimit = 1500,
                       .supplyVoltage = 24123,
                       .pwmAct = -300,
                       .pwmLimit = 1000}));
  form.DisplayDataTimer();

  // Switches 0x03 turns on SW1 and SW2, and inputs 0x05 turns on IN1 and IN3. Outputs 0x08 lights
  // OUT1; in the end-to-end test, 0x10 lights OUT2.
  const QLineEdit* on[] = {form.SW1, form.SW2, form.IN1, form.IN3, form.OUT1};
  const QLineEdit* off[] = {form.SW3, form.SW4, form.SW5, form.SW6, form.IN2, form.IN4, form.OUT2};
  for (const QLineEdit* box : on) {
    EXPECT_EQ(box->text(), QStringLiteral("ON")) << box->objectName().toStdString();
    EXPECT_EQ(box->palette().color(QPalette::Base), Colour(clIndicatorOn));
  }
  for (const QLineEdit* box : off) {
    EXPECT_EQ(box->text(), QStringLiteral("OFF")) << box->objectName().toStdString();
    EXPECT_EQ(box->palette().color(QPalette::Base), Colour(clIndicatorOff));
  }
  const std::pair<QLabel*, const char*> texts[] = {
      {form.LabVal_PowerSupply, "24 V "},     {form.LabVal_Temperature, "70 C"},
      {form.LabVal_Potentiometer, "50.0 % "}, {form.LabVal_Ain, "2.6 V "},
      {form.LabVal_CurLim, "1.50 A "},        {form.LabVal_CurAct, "-1.50 A "},
      {form.LabVal_PwmLim, "100 %"},          {form.LabVal_PwmAct, "-30 %"},
      {form.Label_DriverStatus, "Error: "},   {form.Label_DriverError, "Over temperature"},
  };
  for (const auto& [label, text] : texts) EXPECT_EQ(label->text(), QString::fromLatin1(text));
  EXPECT_EQ(
      form.Lab_WorkMode->text(),
      QStringLiteral(
          "Speed set by potentiometer (50.0 % )   Current limit set by 0-10V input (1.50 A )"));
  // The error state is drawn in red.
  EXPECT_EQ(form.Label_DriverStatus->palette().color(QPalette::WindowText), QColor(255, 0, 0));

  // Negative readings are drawn differently on the two bars. A PWM of -300 still fills its bar to
  // 30, while a current of -1500 leaves its bar at 0.
  const std::pair<QProgressBar*, int> bars[] = {
      {form.Pb_PowerSupply, 50}, {form.Pb_Temperature, 70},  {form.Pb_Potentiometer, 50},
      {form.Pb_AnalogInput, 51}, {form.Pb_CurrentLimit, 50}, {form.Pb_CurrentAct, 0},
      {form.Pb_PwmLimit, 100},   {form.Pb_PwmAct, 30},
  };
  for (const auto& [bar, value] : bars)
    EXPECT_EQ(bar->value(), value) << bar->objectName().toStdString();
  // The labels grow with their texts.
  EXPECT_GE(form.Lab_WorkMode->width(),
            form.Lab_WorkMode->fontMetrics().horizontalAdvance(form.Lab_WorkMode->text()));
}

// A negative current must empty a bar that a full reading had filled, not leave it at 100.
TEST_F(StatusPanelWidgetTest, NegativePositionEmptiesABarThatWasFull) {
  form.Exchange().Attach(device);
  Receive(StatusReply({.currentAct = 3000}));
  form.DisplayDataTimer();
  EXPECT_EQ(form.Pb_CurrentAct->value(), 100);
  Receive(StatusReply({.currentAct = -1500}));
  form.DisplayDataTimer();
  EXPECT_EQ(form.Pb_CurrentAct->value(), 0);
}

// After "Run" and "Over temperature", an unknown state 7 and error 9 change nothing. The texts and
// the green colour stay as they were.
TEST_F(StatusPanelWidgetTest, UnknownStateAndErrorLeaveTheLabels) {
  form.Exchange().Attach(device);
  Receive(StatusReply({.errorCode = 2, .driverState = 1}));
  form.DisplayDataTimer();
  Receive(StatusReply({.errorCode = 9, .driverState = 7}));
  form.DisplayDataTimer();
  EXPECT_EQ(form.Label_DriverStatus->text(), QStringLiteral("Run"));
  EXPECT_EQ(form.Label_DriverStatus->palette().color(QPalette::WindowText), QColor(0, 128, 0));
  EXPECT_EQ(form.Label_DriverError->text(), QStringLiteral("Over temperature"));
}

// Once the first refresh has been drawn and settled, a second refresh with identical data must
// cause no paint at all. Every control is only written the text or value it already shows.
TEST_F(StatusPanelWidgetTest, SteadyValuesRepaintNothing) {
  form.Exchange().Attach(device);
  Receive(StatusReply({.inputs = 0x0A,
                       .switches = 0x15,
                       .potentiometer = 1234,
                       .driverState = 1,
                       .currentAct = 700,
                       .supplyVoltage = 24000,
                       .pwmAct = 400}));
  form.DisplayDataTimer();
  Settle();

  // The counter is installed only after the first draw has settled, so the start-up paints are not
  // counted.
  PaintCounter counter(&form);
  form.DisplayDataTimer();
  Settle();
  EXPECT_EQ(counter.paints, 0) << counter.painted.join(QLatin1Char(' ')).toStdString();

  // A changed value repaints its own controls (and the counter sees it).
  Receive(StatusReply({.inputs = 0x0A,
                       .switches = 0x15,
                       .potentiometer = 1234,
                       .driverState = 1,
                       .currentAct = 1700,
                       .supplyVoltage = 24000,
                       .pwmAct = 400}));
  // Only currentAct changes (700 to 1700). Its label and bar must repaint, while an unrelated box
  // such as SW1 must not.
  form.DisplayDataTimer();
  Settle();
  EXPECT_TRUE(counter.painted.contains(QStringLiteral("LabVal_CurAct")));
  EXPECT_TRUE(counter.painted.contains(QStringLiteral("Pb_CurrentAct")));
  EXPECT_FALSE(counter.painted.contains(QStringLiteral("SW1")));
}

}  // namespace
}  // namespace vmd
