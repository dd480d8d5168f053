// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/status_panel.h"

#include "common/number_text.h"

namespace vmd {
namespace {

// Index 0 is the least significant bit: bits 0b00000110 gives false for index 0 and true for
// indices 1 and 2.
bool Bit(std::uint8_t bits, unsigned index) {
  return ((static_cast<unsigned>(bits) >> index) & 1U) != 0;
}

// A set bit shows "ON" and a clear bit "OFF", with the colours OnOffLookOf picks.
BoxContent Box(std::string_view name, std::uint8_t bits, unsigned index) {
  return {name, OnOffLookOf("ON", Bit(bits, index), "OFF")};
}

// Bar percentages take 32-bit floats: the raw integers become the nearest float first.
float AsFloat(std::int64_t raw) { return static_cast<float>(raw); }

// Codes 0 to 3 map to a caption and a font colour; any other code gives nullopt, so the window
// leaves the state label unchanged.
std::optional<DriverStateLook> DriverStateLookOf(std::uint8_t driverState) {
  switch (driverState) {
    case 0:
      return DriverStateLook{"Idle", clBlack};
    case 1:
      return DriverStateLook{"Run", clGreen};
    case 2:
      return DriverStateLook{"Error: ", clRed};
    case 3:
      return DriverStateLook{"Stop on limit ", clBlue};
    default:
      return std::nullopt;
  }
}

// Code 0 shows a single space rather than a word; codes above 5 give nullopt, leaving the error
// label as it was.
std::optional<std::string> DriverErrorText(std::uint8_t errorCode) {
  switch (errorCode) {
    case 0:
      return " ";
    case 1:
      return "Short circuit";
    case 2:
      return "Over temperature";
    case 3:
      return "Under voltage";
    case 4:
      return "Over voltage";
    case 5:
      return "Internal error";
    default:
      return std::nullopt;
  }
}

// Quotes the captions of the potentiometer, analog-input and current-limit labels.
std::string WorkModeText(std::uint8_t switches,
                         const std::array<ValueRow, kValueRowCount>& values) {
  // The captions are read from the rows already filled, so the caller must pass the finished
  // values array.
  const std::string& potentiometer = values[kPotentiometerRow].caption;
  const std::string& analogInput = values[kAnalogInputRow].caption;
  const std::string& currentLimit = values[kCurrentLimitRow].caption;
  // SW1 (bit 0) chooses the speed source, SW2 (bit 1) the current-limit source.
  const bool internalPotentiometer = Bit(switches, 0);
  const bool potentiometerCurrentLimit = Bit(switches, 1);

  // With switches 0b11, a potentiometer caption "50.0 % " and a current caption "1.20 A ", the
  // text reads "Speed set by potentiometer (50.0 % )   Current limit set by 0-10V input (1.20 A
  // )".
  std::string text = internalPotentiometer ? "Speed set by potentiometer (" + potentiometer + ")"
                                           : "Speed set by 0-5V input (" + analogInput + ")";
  // The current limit follows the 0-10 V input only when the speed comes from the potentiometer.
  if (internalPotentiometer && potentiometerCurrentLimit)
    text += "   Current limit set by 0-10V input (" + currentLimit + ")";
  else
    text += "   Current limit max (" + currentLimit + ")";
  return text;
}

}  // namespace

PanelContent StatusPanelContent(const TDriverStatus& status, const TDriverLimits& limits,
                                std::string_view separator) {
  const TDriverStatus& s = status;
  const TDriverLimits& m = limits;
  // The outputs come from bits 3 and 4 of the outputs byte; values and workMode start empty
  // because the work-mode text quotes the finished value captions.
  PanelContent panel{
      .boxes = {Box("SW1", s.switches, 0), Box("SW2", s.switches, 1), Box("SW3", s.switches, 2),
                Box("SW4", s.switches, 3), Box("SW5", s.switches, 4), Box("SW6", s.switches, 5),
                Box("IN1", s.inputs, 0), Box("IN2", s.inputs, 1), Box("IN3", s.inputs, 2),
                Box("IN4", s.inputs, 3), Box("OUT1", s.outputs, 3), Box("OUT2", s.outputs, 4)},
      .values = {},
      .driverState = DriverStateLookOf(s.driverState),
      .driverError = DriverErrorText(s.errorCode),
      .workMode = {},
  };

  // Each PWM percent is computed once because it feeds both the caption and the bar. With pwmAct
  // -512 against pwmMax 1024 the caption reads "-50 %" and the bar 50; only the actual-PWM bar is
  // made non-negative.
  const std::int32_t pwmLimit = PercentOf(AsFloat(s.pwmLimit), AsFloat(m.pwmMax));
  const std::int32_t pwmAct = PercentOf(AsFloat(s.pwmAct), AsFloat(m.pwmMax));
  // Texts of scaled values see the exact quotients: millivolts / 1000, milliamperes / 1000, and
  // the potentiometer reading / 3300 x 100 = reading / 33.
  panel.values = {{
      {"LabVal_PowerSupply", FixedPointTextOfRatio(s.supplyVoltage, 1000, 0, separator) + " V ",
       "Pb_PowerSupply", PercentOf(AsFloat(s.supplyVoltage), AsFloat(m.supplyMax))},
      {"LabVal_Temperature", IntegerText(s.temperature) + " C", "Pb_Temperature",
       PercentOf(AsFloat(s.temperature), AsFloat(m.temperatureMax))},
      {"LabVal_Potentiometer", FixedPointTextOfRatio(s.potentiometer, 33, 1, separator) + " % ",
       "Pb_Potentiometer", PercentOf(AsFloat(s.potentiometer), 3300.0f)},
      {"LabVal_Ain", FixedPointTextOfRatio(s.analogInput, 1000, 1, separator) + " V ",
       "Pb_AnalogInput", PercentOf(AsFloat(s.analogInput), 5000.0f)},
      {"LabVal_CurLim", FixedPointTextOfRatio(s.currentLimit, 1000, 2, separator) + " A ",
       "Pb_CurrentLimit", PercentOf(AsFloat(s.currentLimit), AsFloat(m.currentMax))},
      {"LabVal_CurAct", FixedPointTextOfRatio(s.currentAct, 1000, 2, separator) + " A ",
       "Pb_CurrentAct", PercentOf(AsFloat(s.currentAct), AsFloat(m.currentMax))},
      {"LabVal_PwmLim", IntegerText(pwmLimit) + " %", "Pb_PwmLimit", pwmLimit},
      {"LabVal_PwmAct", IntegerText(pwmAct) + " %", "Pb_PwmAct", AbsoluteValue(pwmAct)},
  }};
  // This must follow the assignment of panel.values; run earlier, it would quote empty captions.
  panel.workMode = WorkModeText(s.switches, panel.values);
  return panel;
}

}  // namespace vmd
