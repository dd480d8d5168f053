// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/analog_traces.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vmd::trends {

const std::array<TraceInfo, kTraceCount>& Traces() {
  // The entries follow TraceIndex order, so an index such as kPwmActTrace selects its own name,
  // unit and axis.
  static const std::array<TraceInfo, kTraceCount> traces{{
      {"Supply voltage", "V", Axis::Volts},
      {"Temperature", "\u00b0C", Axis::Degrees},
      {"Potentiometer", "%", Axis::Percent},
      {"Analog input", "V", Axis::Volts},
      {"Current limit", "A", Axis::Amperes},
      {"Current act", "A", Axis::Amperes},
      {"PWM limit", "%", Axis::Percent},
      {"PWM act", "%", Axis::Percent},
  }};
  return traces;
}

std::string_view AxisUnit(Axis axis) {
  switch (axis) {
    case Axis::Volts:
      return "V";
    case Axis::Amperes:
      return "A";
    case Axis::Percent:
      return "%";
    case Axis::Degrees:
      return "\u00b0C";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

std::string TraceValueText(std::size_t trace, float value) {
  // NaN and an index past the last trace both give "-".
  if (std::isnan(value) || trace >= kTraceCount) return "-";
  const Axis axis = Traces()[trace].axis;
  const int decimals = axis == Axis::Volts || axis == Axis::Amperes ? 2 : 1;
  // "." whatever the locale, as the recordings write numbers.
  char number[48];
  // With two decimals, a supply voltage of 24.31 becomes "24.31", then "24.31 V"; 48 characters
  // hold any float in fixed form.
  const auto written = std::to_chars(number, number + sizeof number, static_cast<double>(value),
                                     std::chars_format::fixed, decimals);
  return std::string(number, written.ptr) + " " + std::string(Traces()[trace].unit);
}

TraceValues ValuesOf(const TDriverStatus& status, const TDriverLimits& limits) {
  const auto thousandths = [](double raw) { return static_cast<float>(raw / 1000.0); };
  const auto pwmPercent = [&limits](double raw) {
    // With a full scale of 0 the percentage is NaN rather than a division by zero.
    if (limits.pwmMax == 0) return std::numeric_limits<float>::quiet_NaN();
    // With pwmMax 1000, a PWM act of -640 gives -64.0.
    return static_cast<float>(raw * 100.0 / limits.pwmMax);
  };
  TraceValues values{};
  values[kSupplyVoltageTrace] = thousandths(status.supplyVoltage);
  values[kTemperatureTrace] = static_cast<float>(status.temperature);
  // A potentiometer reading of 2409 gives 2409 * 100 / 3300 ≈ 73.0.
  values[kPotentiometerTrace] = static_cast<float>(status.potentiometer * 100.0 / 3300.0);
  values[kAnalogInputTrace] = thousandths(status.analogInput);
  values[kCurrentLimitTrace] = thousandths(status.currentLimit);
  values[kCurrentActTrace] = thousandths(status.currentAct);
  values[kPwmLimitTrace] = pwmPercent(status.pwmLimit);
  values[kPwmActTrace] = pwmPercent(status.pwmAct);
  return values;
}

}  // namespace vmd::trends
