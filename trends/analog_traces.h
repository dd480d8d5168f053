// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The eight analog values of a status report as the plots show them: each in its unit, on one of
// four shared axes.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/driver_protocol.h"

namespace vmd::trends {

enum class Axis { Volts, Amperes, Percent, Degrees };

// Top to bottom as the monitor's value table lists them.
enum TraceIndex : std::size_t {
  kSupplyVoltageTrace,
  kTemperatureTrace,
  kPotentiometerTrace,
  kAnalogInputTrace,
  kCurrentLimitTrace,
  kCurrentActTrace,
  kPwmLimitTrace,
  kPwmActTrace,
  kTraceCount
};

struct TraceInfo {
  std::string_view name;
  std::string_view unit;
  Axis axis;
};

using TraceValues = std::array<float, kTraceCount>;

const std::array<TraceInfo, kTraceCount>& Traces();
std::string_view AxisUnit(Axis axis);

// "24.12 V", "41.0 \u00b0C": a value with its unit, in volts and amperes to two places, in per cent
// and degrees to one; "-" for none (NaN).
std::string TraceValueText(std::size_t trace, float value);

// The values of `status` in their units. The PWM values are per cent of the driver's full scale,
// NaN (no point) while the driver states none.
TraceValues ValuesOf(const TDriverStatus& status, const TDriverLimits& limits);

}  // namespace vmd::trends
