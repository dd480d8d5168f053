// SPDX-License-Identifier: GPL-3.0-or-later
// The whole monitor on the in-memory HID component: the driver is plugged in, identifies itself,
// is polled, and its status is drawn; then it goes away and comes back.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/main.h"
#include "common/colours.h"
#include "link/hid/fake/fake_hid.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_driver.h"

namespace vmd {
namespace {

using testing::SpinUntil;
using testing::WritesAre;

// Counts the written reports whose byte 1 equals command. It also checks every write against the
// padded command report for its own byte 1, so a report carrying anything besides a command fails
// the test. A report of one byte or less is compared with CommandReport(0) and is never counted.
std::size_t CountWrites(const fake::FakeHidDevice& device, std::uint8_t command) {
  std::size_t count = 0;
  for (const auto& report : device.Writes()) {
    EXPECT_EQ(report, testing::CommandReport(report.size() > 1 ? report[1] : 0))
        << "every write is a padded command";
    if (report.size() > 1 && report[1] == command) ++count;
  }
  return count;
}

// The fake HID system is made before the form and shared with its controller. Devices plugged
// before Start are already there at the first scan; devices plugged later arrive while the window
// runs.
class MonitorEndToEndTest : public ::testing::Test {
 protected:
  std::shared_ptr<fake::FakeHidSystem> system = std::make_shared<fake::FakeHidSystem>();
  // Built only by Start, so a test can plug devices before the window exists.
  std::unique_ptr<TForm1> form;

  void Start() {
    form = std::make_unique<TForm1>(fake::CreateFakeHidController(system));
    form->show();
  }
  // The connection indicator's text, which most of the waits below depend on.
  QString Indicator() const { return form->ConnectionStatus->text(); }
};

TEST_F(MonitorEndToEndTest, FromPlugInToTheDrawnPanelAndBack) {
  // A device that is not a driver is present from the start. The window lists it but does not
  // connect to it.
  system->Plug(testing::OtherTraits(u"USB Keyboard"), false);
  Start();
  // Waiting for "Disconnected" is what tells the test that the first scan reached the window. Only
  // then is the list count meaningful.
  ASSERT_TRUE(SpinUntil([&] { return Indicator() == QStringLiteral("Disconnected"); }));
  EXPECT_EQ(form->ListBox1->count(), 1);

  testing::DriverAnswers answers;
  answers.info = testing::DriverInfo(101, "A", 0x96);
  answers.status = {.inputs = 0x01,
                    .outputs = 0x10,
                    .switches = 0x01,
                    .potentiometer = 1650,
                    .analogInput = 2500,
                    .driverState = 1,
                    .temperature = 45,
                    .currentAct = 1200,
                    .currentLimit = 1500,
                    .supplyVoltage = 24123,
                    .pwmAct = 500,
                    .pwmLimit = 800};
  // Plugged after Start, so the driver's arrival has to come through the running window.
  auto driver = system->Plug(testing::DriverTraits());
  driver->SetReplier(testing::DriverReplier(answers));

  // The indicator text is built from the info answer: 101 shows as "ver.: 1.01", followed by "A".
  // Once it appears, identification has finished.
  ASSERT_TRUE(SpinUntil(
      [&] { return Indicator() == QStringLiteral("Connected to VMD220 ver.: 1.01   A"); }));
  EXPECT_EQ(form->ConnectionStatus->palette().color(QPalette::Base),
            QColor(clIndicatorOn.red, clIndicatorOn.green, clIndicatorOn.blue));
  EXPECT_EQ(form->Label_HardwareVer->text(), QStringLiteral("-1.06"));
  // The driver is added after the keyboard, so it is the second entry in the list.
  EXPECT_EQ(form->ListBox1->count(), 2);
  EXPECT_EQ(form->ListBox1->item(1)->text(), QStringLiteral("VMD220"));

  // Polling brings the status, and the display timer draws it.
  ASSERT_TRUE(
      SpinUntil([&] { return form->LabVal_Potentiometer->text() == QStringLiteral("50.0 % "); }));
  // The wait above ends only when the potentiometer label has been drawn. The other labels come
  // from the same status and are checked directly.
  EXPECT_EQ(form->LabVal_PowerSupply->text(), QStringLiteral("24 V "));
  EXPECT_EQ(form->LabVal_CurAct->text(), QStringLiteral("1.20 A "));
  EXPECT_EQ(form->LabVal_PwmAct->text(), QStringLiteral("50 %"));
  EXPECT_EQ(form->Label_DriverStatus->text(), QStringLiteral("Run"));
  EXPECT_EQ(form->IN1->text(), QStringLiteral("ON"));
  EXPECT_EQ(form->OUT2->text(), QStringLiteral("ON"));
  EXPECT_EQ(form->Lab_WorkMode->text(),
            QStringLiteral("Speed set by potentiometer (50.0 % )   Current limit max (1.50 A )"));
  // The bar shows the same reading as the label, as a whole percent.
  EXPECT_EQ(form->Pb_Potentiometer->value(), 50);
  // Identification is asked for exactly once per plug. The number of status polls depends on
  // timing, so only "at least one" is required.
  EXPECT_EQ(CountWrites(*driver, CMD_GET_INFO), 1u);
  EXPECT_GE(CountWrites(*driver, CMD_GET_STATUS), 1u);

  // Unplugged: polling stops, the panel keeps its values.
  system->Unplug(driver);
  ASSERT_TRUE(SpinUntil([&] { return Indicator() == QStringLiteral("Disconnected"); }));
  // ReadDataTimer drives the polling, and it must stop once the device is gone.
  EXPECT_FALSE(form->ReadDataTimer.isActive());
  // The write count is taken, then the test waits 150 ms. An unchanged count shows that nothing
  // more was written to the unplugged device.
  const std::size_t writesAfterUnplug = driver->Writes().size();
  QTest::qWait(150);
  EXPECT_EQ(driver->Writes().size(), writesAfterUnplug);
  EXPECT_EQ(form->LabVal_Potentiometer->text(), QStringLiteral("50.0 % "));

  // Plugged again: identified and polled again.
  auto again = system->Plug(testing::DriverTraits());
  // A new reading makes the wait unambiguous. 1650 was drawn as "50.0 % ", while 3300 must appear
  // as "100.0 % ", so the stale panel cannot satisfy it. Only a poll of the replugged device can.
  answers.status.potentiometer = 3300;
  again->SetReplier(testing::DriverReplier(answers));
  ASSERT_TRUE(
      SpinUntil([&] { return form->LabVal_Potentiometer->text() == QStringLiteral("100.0 % "); }));
  // Polling has restarted for the new device.
  EXPECT_TRUE(form->ReadDataTimer.isActive());
}

// No device at all is plugged in.
TEST_F(MonitorEndToEndTest, NoDeviceAtAllStaysAtNoConnection) {
  Start();
  // Waits for at least one scan, then ProcessPosted delivers what that scan posted. This way the
  // indicator is read after the scan's result has reached the window, not before the first scan.
  ASSERT_TRUE(SpinUntil([&] { return system->Scans() > 0; }));
  testing::ProcessPosted();
  // With no device at all, the indicator stays "No connection" and the list is empty.
  EXPECT_EQ(Indicator(), QStringLiteral("No connection"));
  EXPECT_EQ(form->ListBox1->count(), 0);
}

// A driver the user may not open: "No connection" in the window (nothing more there), and once on
// standard error which device it is and what is missing, however often the devices change.
TEST_F(MonitorEndToEndTest, ARefusedDriverIsNamedOnceOnStandardError) {
  ::testing::internal::CaptureStderr();
  // DriverTraits(false) gives a driver that cannot be opened for reading and writing. It is
  // present before Start, so the very first scan meets it.
  auto driver = system->Plug(testing::DriverTraits(/*readWrite=*/false), false);
  Start();
  // A refused driver leaves the indicator at "No connection", not "Disconnected".
  ASSERT_TRUE(SpinUntil([&] { return Indicator() == QStringLiteral("No connection"); }));
  // Plugging another device causes another device change. The refused driver must not be reported
  // again because of it.
  system->Plug(testing::OtherTraits(u"USB Keyboard"));
  // Both devices are listed, yet the indicator does not change.
  ASSERT_TRUE(SpinUntil([&] { return form->ListBox1->count() == 2; }));
  EXPECT_EQ(Indicator(), QStringLiteral("No connection"));
  // Capture started before Start, so everything written to standard error since then is here.
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string first =
      "vmd220-pc: the VMD220 at " + driver->Path() + " cannot be opened for reading and writing";
  // Position 0 means the message is the very first thing written. Searching again from position 1
  // finds nothing, which proves it appears only once.
  EXPECT_EQ(said.find(first), 0u) << said;
  EXPECT_EQ(said.find(first, 1), std::string::npos) << said;  // once
#ifdef _WIN32
  // The hint that follows the message differs by platform. On Windows it points to the README's
  // troubleshooting section.
  EXPECT_NE(said.find("Windows needs no permission"), std::string::npos) << said;
  EXPECT_NE(said.find("\"Troubleshooting\" in the README"), std::string::npos) << said;
#else
  // On other platforms the hint names the permission rule file.
  EXPECT_NE(said.find("70-vmd220.rules"), std::string::npos) << said;
  EXPECT_NE(said.find("The Linux permission rule"), std::string::npos) << said;
#endif
  // Nothing was ever written to the device that could not be opened.
  EXPECT_TRUE(WritesAre(*driver, {}));
}

}  // namespace
}  // namespace vmd
