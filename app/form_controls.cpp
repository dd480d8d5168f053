// SPDX-License-Identifier: GPL-3.0-or-later
// The window's controls at their places: frames in the client area, controls inside their frame,
// all in pixels of a 96-dpi screen (the toolkit scales them on other screens).

#include <QWidget>

#include "app/controls.h"
#include "app/fonts.h"
#include "app/main.h"
#include "display/driver_texts.h"

namespace vmd {
namespace {

// The text every ON/OFF box starts with, until the first panel refresh writes its state.
const QString kOff = QStringLiteral("OFF");
constexpr int kRowPitch = 27;  // vertical distance of the ON/OFF rows

// Takes the view's length explicitly, so the bytes need no terminating zero; each byte becomes one
// character.
QString Latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A column of ON/OFF boxes with their captions beside them.
void MakeOnOffRows(QWidget* frame, int boxX,
                   std::initializer_list<std::pair<QLineEdit**, const char*>> boxes,
                   std::initializer_list<const char*> captions) {
  // Rows count from 0, so the first box sits at top 24 and each next one 27 pixels lower: row 2 is
  // at 24 + 54 = 78.
  int row = 0;
  for (const auto& [box, name] : boxes) {
    *box = MakeEditBox(frame, name, boxX, 24 + kRowPitch * row, 36, 21, true, kOff);
    ++row;
  }
  // Captions are numbered afresh and paired with boxes only by position; the caption of row n sits
  // at x 55, one pixel below its box.
  row = 0;
  for (const char* caption : captions) {
    MakeLabel(frame, QString::fromLatin1(caption), 55, 25 + kRowPitch * row);
    ++row;
  }
}

}  // namespace

void TForm1::CreateControls() {
  // Set before any control exists, so each control made below takes this 11-pixel font unless its
  // label is given its own height (13 or 19).
  setFont(WindowFont(11));

  // The connection and driver frames get no caption.
  QGroupBox* top = MakeFrame(this, {}, 8, 2, 646, 36);
  MakeLabel(top, QStringLiteral("Connection status"), 8, 8);
  ConnectionStatus = MakeEditBox(top, "ConnectionStatus", 115, 5, 349, 21, false, {});
  MakeLabel(top, QStringLiteral("Hardware version:"), 478, 6);
  // Shows "0" until ShowHardwareVersion writes the version the driver reports.
  Label_HardwareVer = MakeLabel(top, QStringLiteral("0"), 590, 6, 13, "Label_HardwareVer");

  QGroupBox* driver = MakeFrame(this, {}, 8, 44, 646, 72);
  MakeLabel(driver, QStringLiteral("Driver status:"), 26, 12);
  // Both driver captions use the 19-pixel font; the error caption sits to the right of the state
  // caption at x 181.
  Label_DriverStatus =
      MakeLabel(driver, Latin1(kInitialDriverStateCaption), 122, 6, 19, "Label_DriverStatus");
  Label_DriverError =
      MakeLabel(driver, Latin1(kInitialDriverErrorCaption), 181, 6, 19, "Label_DriverError");
  SetTextColour(Label_DriverError, Qt::red);
  MakeLabel(driver, QStringLiteral("Work mode: "), 26, 45);
  Lab_WorkMode = MakeLabel(driver, QStringLiteral("---"), 122, 45, 13, "Lab_WorkMode");

  // 241 pixels high for six rows: the last box is at 24 + 27 × 5 = 159.
  QGroupBox* switches = MakeFrame(this, QStringLiteral("Config switches "), 8, 122, 169, 241);
  MakeOnOffRows(
      switches, 11,
      {{&SW1, "SW1"}, {&SW2, "SW2"}, {&SW3, "SW3"}, {&SW4, "SW4"}, {&SW5, "SW5"}, {&SW6, "SW6"}},
      {"S1- Pot. internal", "S2- Pot. cur. limit", "S3- Soft start", "S4- Brake on",
       "S5- Limit in. level", "S6- Auto reverse"});

  // The Outputs frame below starts at 265 = 122 + 137 + 6, and its boxes sit at x 13 instead of
  // 11.
  QGroupBox* inputs = MakeFrame(this, QStringLiteral("Inputs"), 184, 122, 161, 137);
  MakeOnOffRows(inputs, 11, {{&IN1, "IN1"}, {&IN2, "IN2"}, {&IN3, "IN3"}, {&IN4, "IN4"}},
                {"IN Enable", "IN Direction", "IN Limit positive", "IN Limit negative"});

  QGroupBox* outputs = MakeFrame(this, QStringLiteral("Outputs"), 184, 265, 161, 98);
  MakeOnOffRows(outputs, 13, {{&OUT1, "OUT1"}, {&OUT2, "OUT2"}}, {"OUT Error", "OUT Curr. limit"});

  QGroupBox* values = MakeFrame(this, QStringLiteral("Actual values"), 351, 122, 303, 241);
  // Each value row's caption, value label and bar; the bar's top may differ from the labels' by a
  // pixel or two.
  struct Row {
    const char* caption;
    int labelTop;
    int barTop;
    QLabel** value;
    const char* valueName;
    const char* initialText;
    QProgressBar** bar;
    const char* barName;
  };
  const Row rows[] = {
      {"Power supply:", 25, 24, &LabVal_PowerSupply, "LabVal_PowerSupply", "0V", &Pb_PowerSupply,
       "Pb_PowerSupply"},
      {"Temperature: ", 47, 47, &LabVal_Temperature, "LabVal_Temperature", "0 st. C",
       &Pb_Temperature, "Pb_Temperature"},
      {"Potentiometer: ", 79, 80, &LabVal_Potentiometer, "LabVal_Potentiometer", "0 %",
       &Pb_Potentiometer, "Pb_Potentiometer"},
      {"Analog  input: ", 101, 103, &LabVal_Ain, "LabVal_Ain", "0 V", &Pb_AnalogInput,
       "Pb_AnalogInput"},
      {"Current limit:", 131, 130, &LabVal_CurLim, "LabVal_CurLim", "0 A", &Pb_CurrentLimit,
       "Pb_CurrentLimit"},
      {"Current act:", 153, 152, &LabVal_CurAct, "LabVal_CurAct", "0 A", &Pb_CurrentAct,
       "Pb_CurrentAct"},
      {"PWM limit: ", 186, 185, &LabVal_PwmLim, "LabVal_PwmLim", "0 %", &Pb_PwmLimit,
       "Pb_PwmLimit"},
      {"PWM act: ", 208, 207, &LabVal_PwmAct, "LabVal_PwmAct", "0 %", &Pb_PwmAct, "Pb_PwmAct"},
  };
  // Captions go at x 10, values at x 106 in the 13-pixel font, bars at x 168.
  for (const Row& row : rows) {
    QLabel* caption = MakeLabel(values, QString::fromLatin1(row.caption), 10, row.labelTop);
    // Only the PWM act row gets a tooltip, picked out by the address of its bar.
    if (row.bar == &Pb_PwmAct)
      caption->setToolTip(QStringLiteral("Actual % value of power supply that supply motor "));
    *row.value = MakeLabel(values, QString::fromLatin1(row.initialText), 106, row.labelTop, 13,
                           row.valueName);
    *row.bar = MakeBar(values, row.barName, 168, row.barTop);
  }

  // Fills the 25 pixels below the frames: 374 + 25 = 399 and 662 are the client height and width.
  auto* bottomStrip = new QWidget(this);
  bottomStrip->setObjectName(QStringLiteral("BottomStrip"));
  bottomStrip->setGeometry(0, 374, 662, 25);

  // Hidden and kept out of focus; ShowDeviceList still fills it with the devices found.
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setSortingEnabled(false);
  ListBox1->setFocusPolicy(Qt::NoFocus);
  ListBox1->hide();

  // Tab order: the inputs, the switches, the outputs, the connection status, and round again.
  QWidget* const chain[] = {
      IN1, IN2, IN3, IN4, SW1, SW2, SW3, SW4, SW5, SW6, OUT1, OUT2, ConnectionStatus};
  // Links each entry to the next one; stopping at i + 1 keeps the last index inside the array, so
  // 13 entries give 12 links.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) setTabOrder(chain[i], chain[i + 1]);
  // Focus starts on IN1, the head of the chain.
  IN1->setFocus();
}

}  // namespace vmd
