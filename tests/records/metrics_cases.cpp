// SPDX-License-Identifier: GPL-3.0-or-later
// metrics_cases DIR: writes the metrics file of vmd220ctl watch --metrics for every case the
// driver can be in, one file a case (DIR/<case>.prom), for promtool to check
// (metrics_promtool_test.sh): no driver, connected, each error code and an unknown one, a driver
// lost and one whose watch stopped, and device texts that try to break out of their labels.
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "records/driver_metrics.h"

namespace {

using vmd::LinkFault;
using vmd::TDriverInfo;
using vmd::TDriverLimits;
using vmd::TDriverStatus;
using vmd::records::DriverMetrics;

const TDriverInfo kInfo{"SIM", 1.01f, 1.0f};
const TDriverLimits kLimits{48000, 100, 1000, 5000};

// Builds a status whose fixed fields sit at or near the edges of their ranges: 4999, -4999, -1000,
// and 47999, one below the first limit of 48000. Only the state and the error vary between cases.
// The outputs byte follows the error, so bit 0x08 is set exactly when the error code is nonzero.
TDriverStatus Status(std::uint8_t state, std::uint8_t error) {
  TDriverStatus s;
  s.inputs = 0b1011;
  s.outputs = error != 0 ? 0x08 : 0x10;
  s.switches = 0b101010;
  s.potentiometer = 3300;
  s.analogInput = 4999;
  s.errorCode = error;
  s.driverState = state;
  s.temperature = 85;
  s.currentAct = -4999;
  s.currentLimit = 3000;
  s.supplyVoltage = 47999;
  s.pwmAct = -1000;
  s.pwmLimit = 800;
  return s;
}

// Walks the metrics through the calls a live watch makes (attach, identify, then status), so the
// text reports a driver that is up.
DriverMetrics Connected(const std::string& serial, const TDriverStatus& status) {
  DriverMetrics metrics(serial);
  metrics.Attached(serial);
  metrics.Identified(kInfo, kLimits, "/dev/hidraw0");
  metrics.Status(status);
  return metrics;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 marks a usage error, apart from 1 for a failed write.
  if (argc != 2) {
    std::fprintf(stderr, "usage: metrics_cases DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<std::pair<std::string, std::function<DriverMetrics()>>> cases{
      {"no-driver", [] { return DriverMetrics("VMD-0042"); }},
      {"no-driver-no-serial-chosen", [] { return DriverMetrics(); }},
      {"connected", [] { return Connected("VMD-0042", Status(1, 0)); }},
      {"no-pwm-full-scale",
       [] {
         // Identified without Attached and with all-zero limits, so the metrics have no PWM full
         // scale to scale by.
         DriverMetrics metrics("VMD-0042");
         metrics.Identified(kInfo, {0, 0, 0, 0}, "/dev/hidraw0");
         metrics.Status(Status(0, 0));
         return metrics;
       }},
      {"unplugged",
       [] {
         // The status carries an error before the driver goes down, so the lost driver still has
         // last values in the text.
         DriverMetrics metrics = Connected("VMD-0042", Status(2, 1));
         metrics.Down(LinkFault::Vanished);
         return metrics;
       }},
      {"stopped",
       [] {
         DriverMetrics metrics = Connected("VMD-0042", Status(1, 0));
         metrics.Stopped();
         return metrics;
       }},
      {"hostile-device-texts",
       [] {
         // The serial, info text and path carry quotes, braces, newlines, backslashes, terminal
         // sequences and invalid UTF-8. Written unescaped, these would end a label or start a fake
         // sample.
         DriverMetrics metrics(std::string("x\"} vmd220_up 1\n# TYPE \\ \x1b[2J\xe2\x80\xae\xff"));
         metrics.Identified({"\"}\n\\\x1b\x9b\xff\x81", 1.27f, -1.28f}, kLimits,
                            "/dev/\"}\nfake_metric 1\n\\\t\x7f\xc3");
         metrics.Status(Status(3, 0));
         return metrics;
       }},
  };
  // Codes 0 through 5 each get their own file, always with state 2.
  for (int code = 0; code <= 5; ++code) {
    cases.push_back({"error-code-" + std::to_string(code), [code] {
                       return Connected("VMD-0042", Status(2, static_cast<std::uint8_t>(code)));
                     }});
  }
  // A state and an error code beyond the known ones.
  cases.push_back({"error-code-unknown", [] { return Connected("VMD-0042", Status(7, 200)); }});
  for (const auto& [name, make] : cases) {
    // Binary mode writes Text() byte for byte, with no newline translation.
    std::ofstream file(dir + "/" + name + ".prom", std::ios::binary);
    file << make().Text();
    // Closing flushes the stream, so a write that fails during the flush also sets the fail state
    // checked next.
    file.close();
    if (!file) {
      std::fprintf(stderr, "metrics_cases: cannot write %s/%s.prom\n", dir.c_str(), name.c_str());
      return 1;
    }
  }
  return 0;
}
