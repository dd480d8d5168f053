// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A VMD220 on the in-memory HID devices whose status the test sets while it runs: each status
// reply carries the next supply voltage (so that every report can be told apart), and a fault
// burst makes the next replies report a short circuit with a current spike.

#include <memory>
#include <mutex>

#include "link/hid/fake/fake_hid.h"
#include "tests/support/fake_driver.h"

namespace vmd::testing {

class ScriptedDriver {
 public:
  static constexpr std::uint32_t kFirstSupply_mV = 24000;
  static constexpr std::int32_t kSpike_mA = 4900;

  static constexpr TDriverLimits kLimits{48000, 100, 1000, 5000};

  // The driver's status between faults (the supply voltage aside).
  static TDriverStatus Steady() {
    TDriverStatus s;
    s.driverState = 1;
    s.switches = 0x01;
    s.inputs = 0x01;
    s.potentiometer = 1650;
    s.currentAct = 1200;
    s.currentLimit = 3000;
    s.pwmAct = 500;
    s.pwmLimit = 800;
    s.temperature = 41;
    s.supplyVoltage = kFirstSupply_mV;
    return s;
  }

  std::shared_ptr<fake::FakeHidDevice> PlugInto(fake::FakeHidSystem& system, bool announce = true) {
    device_ = system.Plug(DriverTraits(), announce);
    device_->SetReplier([this](std::span<const std::uint8_t> written) -> std::vector<Bytes> {
      if (written.size() < 2 || written[0] != HID_OUTPUT_REPORT_ID) return {};
      if (written[1] == CMD_GET_INFO) return {InfoReport(101, "A", 100, kLimits)};
      if (written[1] != CMD_GET_STATUS) return {};
      return {StatusReport(Next())};
    });
    return device_;
  }

  // The next `reports` status replies are a short circuit: state Error, error 1, the error
  // output on and the current at kSpike_mA.
  void FaultBurst(int reports) {
    std::lock_guard lock(mutex_);
    faultReports_ = reports;
  }
  // Status replies sent so far.
  std::uint32_t Sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  TDriverStatus Next() {
    std::lock_guard lock(mutex_);
    TDriverStatus s = base_;
    s.supplyVoltage = kFirstSupply_mV + sent_++;
    if (faultReports_ > 0) {
      --faultReports_;
      s.driverState = 2;
      s.errorCode = 1;
      s.outputs = 0x08;
      s.currentAct = kSpike_mA;
    }
    return s;
  }

  std::mutex mutex_;
  TDriverStatus base_ = Steady();
  std::uint32_t sent_ = 0;
  int faultReports_ = 0;
  std::shared_ptr<fake::FakeHidDevice> device_;
};

}  // namespace vmd::testing
