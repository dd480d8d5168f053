// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/driver_metrics.h"

#include <array>
#include <cctype>

#include "display/driver_texts.h"
#include "display/status_panel.h"
#include "records/text_escape.h"

namespace vmd::records {
namespace {

using prometheus::Family;
using prometheus::Label;
using prometheus::MetricType;
using prometheus::Sample;

// The error codes the panel has a text for: their series exist from the start at 0, so that
// increase() sees the first error of each kind.
constexpr std::uint8_t kFirstErrorCode = 1;
constexpr std::uint8_t kLastKnownErrorCode = 5;

// The reasons an answering driver's link is lost; each series exists from the start at 0.
const std::array<const char*, 3> kLossReasons{"unplugged", "no_reply", "write_failed"};

// The label of a link loss. A fault other than the three listed gives "other", which has no series
// from the start and appears only after its first loss.
std::string LossReason(LinkFault fault) {
  switch (fault) {
    case LinkFault::Vanished:
      return kLossReasons[0];
    case LinkFault::NoReply:
      return kLossReasons[1];
    case LinkFault::WriteFailed:
      return kLossReasons[2];
    default:
      return "other";
  }
}

// "over_temperature" for error code 2: the panel's text in lower case, words joined by "_";
// "unknown" for a code the panel has no text for.
std::string ErrorKind(std::uint8_t code) {
  // Builds a status holding only the error code and takes the panel's error text for it. A text
  // such as "Short circuit!" becomes "short_circuit": each run of other characters becomes one
  // "_", and a trailing "_" is dropped.
  TDriverStatus status;
  status.errorCode = code;
  const std::optional<std::string> text = StatusPanelContent(status, {}, ".").driverError;
  std::string kind;
  if (text) {
    for (const char c : *text) {
      if (std::isalnum(static_cast<unsigned char>(c)))
        kind += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      else if (!kind.empty() && kind.back() != '_')
        kind += '_';
    }
  }
  while (!kind.empty() && kind.back() == '_') kind.pop_back();
  // Also "unknown" when the text holds no letters or digits.
  return kind.empty() ? "unknown" : kind;
}

// One bit of the status's inputs, outputs or switches, by the label value of its signal.
struct Signal {
  const char* name;
  // Pointer to member: which of the status's bytes holds the bit.
  std::uint8_t TDriverStatus::*byte;
  unsigned bit;
};
// Bit positions follow the layout of the inputs, outputs and switches bytes in TDriverStatus.
constexpr std::array<Signal, 4> kInputs{{{"enable", &TDriverStatus::inputs, 0},
                                         {"direction", &TDriverStatus::inputs, 1},
                                         {"limit_positive", &TDriverStatus::inputs, 2},
                                         {"limit_negative", &TDriverStatus::inputs, 3}}};
constexpr std::array<Signal, 2> kOutputs{
    {{"error", &TDriverStatus::outputs, 3}, {"current_limit", &TDriverStatus::outputs, 4}}};
constexpr std::array<Signal, 6> kSwitches{{{"pot_internal", &TDriverStatus::switches, 0},
                                           {"pot_current_limit", &TDriverStatus::switches, 1},
                                           {"soft_start", &TDriverStatus::switches, 2},
                                           {"brake_on", &TDriverStatus::switches, 3},
                                           {"limit_input_level", &TDriverStatus::switches, 4},
                                           {"auto_reverse", &TDriverStatus::switches, 5}}};

// The potentiometer's full scale: 3300 for 100 %.
constexpr double kPotentiometerFullScale = 3300;

}  // namespace

// Seeds errors_ for codes 1 to 5 and losses_ for each listed reason at 0, so those counters are
// there from the first scrape. serial_ starts as the chosen serial, or empty until a driver is
// attached.
DriverMetrics::DriverMetrics(std::optional<std::string> chosenSerial)
    : chosenSerial_(std::move(chosenSerial)), serial_(chosenSerial_.value_or("")) {
  for (std::uint8_t code = kFirstErrorCode; code <= kLastKnownErrorCode; ++code) errors_[code] = 0;
  for (const char* reason : kLossReasons) losses_[reason] = 0;
}

void DriverMetrics::Attached(const std::string& serial) {
  // A chosen serial is never replaced by the attached driver's own.
  if (!chosenSerial_) serial_ = serial;
}

void DriverMetrics::Identified(const TDriverInfo& info, const TDriverLimits& limits,
                               const std::string& path) {
  // On a new link the error code of the last link is forgotten, so an error shown by the first
  // report counts as a new one; if a driver identifies again while already up, the code is kept.
  if (!up_) errorBefore_.reset();  // the first report of a link counts an error it shows
  up_ = true;
  identity_ = Identity{info, limits, path};
}

void DriverMetrics::Status(const TDriverStatus& status) {
  if (!up_) return;  // only an identified driver's reports are its values
  ++statusReports_;
  // An error began: the first report of the link shows one, or the code changed to another one.
  if (status.errorCode != 0 && errorBefore_ != status.errorCode) ++errors_[status.errorCode];
  errorBefore_ = status.errorCode;
  latest_ = status;
}

void DriverMetrics::Down(LinkFault fault) {
  // Only a driver that was answering counts a loss; Down while none was found counts nothing.
  if (up_) ++losses_[LossReason(fault)];
  Forget();
}

void DriverMetrics::Stopped() { Forget(); }

// Clears what belongs to one link; counters and serial_ last across links.
void DriverMetrics::Forget() {
  up_ = false;
  identity_.reset();
  latest_.reset();
  errorBefore_.reset();
}

// Builds every family in a fixed order; those left without samples are skipped by Exposition, so
// info and value series vanish while no driver answers.
std::vector<Family> DriverMetrics::Families() const {
  const Label serial{"serial", serial_};
  // One sample labelled only with the serial.
  const auto one = [&](double value) { return std::vector<Sample>{{{serial}, value}}; };
  const auto gauge = [](const char* name, const char* help, std::vector<Sample> samples = {}) {
    return Family{name, help, MetricType::Gauge, std::move(samples)};
  };
  std::vector<Family> families;
  families.push_back(gauge("vmd220_up",
                           "Whether the VMD220 is connected and answering (1) or not (0).",
                           one(up_ ? 1 : 0)));

  Family info = gauge("vmd220_driver_info",
                      "The identification of the VMD220 connected: its versions, info text and "
                      "device path as labels; always 1.");
  Family supplyMax = gauge("vmd220_supply_voltage_max_volts", "Full scale of the supply voltage.");
  Family temperatureMax =
      gauge("vmd220_temperature_max_celsius", "Full scale of the driver temperature.");
  Family currentMax = gauge("vmd220_current_max_amperes", "Full scale of the motor current.");
  if (identity_) {
    const Identity& id = *identity_;
    info.samples.push_back({{serial,
                             {"path", id.path},
                             {"device_version", VersionText(id.info.deviceVersion, ".")},
                             {"hardware_version", VersionText(id.info.hardwareVersion, ".")},
                             {"info_text", Utf8FromWindows1252(id.info.infoText)}},
                            1});
    // Millivolts to volts: 24000 gives 24. The milliamperes of currentMax are turned into amperes
    // the same way.
    supplyMax.samples = one(id.limits.supplyMax / 1000.0);
    temperatureMax.samples = one(id.limits.temperatureMax);
    currentMax.samples = one(id.limits.currentMax / 1000.0);
  }
  families.push_back(std::move(info));

  Family supply = gauge("vmd220_supply_voltage_volts", "Supply voltage.");
  Family temperature = gauge("vmd220_temperature_celsius", "Driver temperature.");
  Family potentiometer =
      gauge("vmd220_potentiometer_ratio", "Potentiometer position, 0 to 1 (100 %).");
  Family analogInput = gauge("vmd220_analog_input_volts", "Voltage at the 0-5 V analog input.");
  Family current = gauge("vmd220_current_amperes", "Actual motor current.");
  Family currentLimit = gauge("vmd220_current_limit_amperes", "Current limit in force.");
  Family pwm =
      gauge("vmd220_pwm_ratio",
            "Actual PWM as a ratio of its full scale, -1 to 1 (the sign is the direction).");
  Family pwmLimit = gauge("vmd220_pwm_limit_ratio", "PWM limit as a ratio of its full scale.");
  Family state =
      gauge("vmd220_driver_state", "Driver state code: 0 idle, 1 run, 2 error, 3 stop on limit.");
  Family errorCode = gauge("vmd220_error_code",
                           "Driver error code: 0 none, 1 short circuit, 2 over temperature, "
                           "3 under voltage, 4 over voltage, 5 internal error.");
  Family inputs = gauge("vmd220_input_active", "Whether each of the four inputs is on (1).");
  Family outputs = gauge("vmd220_output_active", "Whether each of the two outputs is on (1).");
  Family switches =
      gauge("vmd220_switch_on", "Whether each of the six configuration switches is on (1).");
  // Status values are only given together with an identity, whose limits the PWM ratios need.
  if (latest_ && identity_) {
    const TDriverStatus& s = *latest_;
    supply.samples = one(s.supplyVoltage / 1000.0);
    temperature.samples = one(s.temperature);
    // 1650 gives 0.5.
    potentiometer.samples = one(s.potentiometer / kPotentiometerFullScale);
    analogInput.samples = one(s.analogInput / 1000.0);
    current.samples = one(s.currentAct / 1000.0);
    currentLimit.samples = one(s.currentLimit / 1000.0);
    // With pwmMax 1000, a pwmAct of -500 gives -0.5; a pwmMax of 0 would divide by zero, so both
    // PWM series are left out then.
    if (const double pwmMax = identity_->limits.pwmMax; pwmMax > 0) {  // no ratio of no scale
      pwm.samples = one(s.pwmAct / pwmMax);
      pwmLimit.samples = one(s.pwmLimit / pwmMax);
    }
    state.samples = one(s.driverState);
    errorCode.samples = one(s.errorCode);
    // One sample per signal, 1 when its bit is set: an outputs byte of 0x18 gives 1 for both error
    // and current_limit.
    const auto bits = [&](Family& family, const char* label, const auto& signals) {
      for (const Signal& signal : signals) {
        const bool on = ((s.*signal.byte >> signal.bit) & 1U) != 0;
        family.samples.push_back({{serial, {label, signal.name}}, on ? 1.0 : 0.0});
      }
    };
    bits(inputs, "input", kInputs);
    bits(outputs, "output", kOutputs);
    bits(switches, "switch", kSwitches);
  }
  // Live values first, then the full-scale gauges, which were filled earlier.
  for (Family* family : {&supply, &temperature, &potentiometer, &analogInput, &current,
                         &currentLimit, &pwm, &pwmLimit, &state, &errorCode, &inputs, &outputs,
                         &switches, &supplyMax, &temperatureMax, &currentMax})
    families.push_back(std::move(*family));

  const auto counter = [](const char* name, const char* help, std::vector<Sample> samples) {
    return Family{name, help, MetricType::Counter, std::move(samples)};
  };
  // Counts reports of every link since the watch began, not just the current one.
  families.push_back(counter("vmd220_status_reports_total",
                             "Status reports received since the watch started.",
                             one(static_cast<double>(statusReports_))));
  std::vector<Sample> errors;
  // The map is ordered by code, so the series come out in code order, each with its numeric code
  // and its kind.
  for (const auto& [code, count] : errors_) {
    errors.push_back({{serial, {"code", std::to_string(code)}, {"error", ErrorKind(code)}},
                      static_cast<double>(count)});
  }
  families.push_back(counter("vmd220_errors_total",
                             "Times each driver error began (a report showed it after another "
                             "code or after a gap in the link), since the watch started.",
                             std::move(errors)));
  std::vector<Sample> losses;
  // Reasons come out in alphabetical order, "other" included once it occurred.
  for (const auto& [reason, count] : losses_)
    losses.push_back({{serial, {"reason", reason}}, static_cast<double>(count)});
  families.push_back(counter("vmd220_link_losses_total",
                             "Times the link to an answering driver was lost, by reason, since the "
                             "watch started.",
                             std::move(losses)));
  return families;
}

}  // namespace vmd::records
