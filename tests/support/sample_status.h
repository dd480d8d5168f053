// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One status of the driver for tests that need one whose every field shows: the status panel's
// worked example, with S1 and S2 on, an error and negative values.

#include "protocol/driver_protocol.h"

namespace vmd::testing {

inline TDriverStatus SampleStatus() {
  TDriverStatus s;
  s.inputs = 0b0101;
  s.outputs = 0b01000;
  s.switches = 0b000011;
  s.potentiometer = 1650;
  s.analogInput = 2500;
  s.errorCode = 2;
  s.driverState = 2;
  s.temperature = 70;
  s.currentAct = -1500;
  s.currentLimit = 1500;
  s.supplyVoltage = 24123;
  s.pwmAct = -300;
  s.pwmLimit = 1000;
  return s;
}

}  // namespace vmd::testing
