// SPDX-License-Identifier: GPL-3.0-or-later
// Number texts follow the user's decimal separator; this test runs with a German locale
// (LC_ALL=de_DE.UTF-8), whose separator is ",".
#include <gtest/gtest.h>

#ifdef _WIN32
#include <QAbstractEventDispatcher>

#include <array>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "app/main.h"
#include "common/number_text.h"
#include "tests/support/fake_driver.h"
#include "tests/support/recording_device.h"

namespace vmd {
namespace {

TEST(DecimalSeparator, ComesFromTheUsersLocale) {
  TForm1 form{nullptr};
  EXPECT_EQ(DecimalSeparator(), ",");

  testing::RecordingDevice device;
  const auto info = testing::InfoReport(101, "A", 0x96);
  form.Exchange().HidDataReceived(device, info[0], std::span(info).subspan(1));
  EXPECT_EQ(form.ConnectionStatus->text(), QStringLiteral("Connected to VMD220 ver.: 1,01   A"));
  EXPECT_EQ(form.Label_HardwareVer->text(), QStringLiteral("-1,06"));

  form.Exchange().Attach(device);
  const auto status = testing::StatusReport({.potentiometer = 1650, .currentLimit = 1500});
  form.Exchange().HidDataReceived(device, status[0], std::span(status).subspan(1));
  form.DisplayDataTimer();
  EXPECT_EQ(form.LabVal_Potentiometer->text(), QStringLiteral("50,0 % "));
  EXPECT_EQ(form.Lab_WorkMode->text(),
            QStringLiteral("Speed set by 0-5V input (0,0 V )   Current limit max (1,50 A )"));
}

#ifdef _WIN32
// Windows: the user changes the decimal separator in the regional settings while the window is
// open; the system tells every top-level window (WM_SETTINGCHANGE, "intl") and the next texts use
// the new separator.
TEST(DecimalSeparator, FollowsAChangeOfTheRegionalSettings) {
  TForm1 form{nullptr};
  std::array<wchar_t, 8> before{};
  ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, before.data(), 8), 0);
  ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, L";"));
  const auto announce = [](const wchar_t* area) {
    MSG msg{};
    msg.message = WM_SETTINGCHANGE;
    msg.lParam = reinterpret_cast<LPARAM>(area);
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg, &result);
  };
  announce(L"Environment");  // another area: not read again
  const std::string unchanged = DecimalSeparator();
  announce(L"intl");
  const std::string changed = DecimalSeparator();
  SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, before.data());
  announce(L"intl");
  EXPECT_EQ(unchanged, ",");
  EXPECT_EQ(changed, ";");
  EXPECT_EQ(DecimalSeparator(), ",");
}
#endif

}  // namespace
}  // namespace vmd
