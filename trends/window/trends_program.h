// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The start-up of vmd220-trends: its command line, the application, the window on the system's
// HID devices or (--demo) on a simulated driver, a recording named on the command line, and the
// options that make pictures and measurements of it.

#include <optional>
#include <string>
#include <vector>

namespace vmd::trends {

struct ProgramOptions {
  bool demo = false;                      // --demo: a simulated driver instead of the USB devices
  std::size_t span = 2;                   // --span: index into kSpans
  std::optional<std::string> record;      // --record FILE: record the live run from the start
  std::optional<std::string> screenshot;  // --screenshot FILE: the window as PNG, then quit
  double seconds = 0;  // --seconds S: quit after S seconds (screenshot taken then)
  bool secondsGiven = false;
  double prefill = 0;                    // --prefill S: start with S seconds of simulated reports
  std::optional<std::string> recording;  // FILE: a recording to open
  bool help = false;
};

struct ParsedOptions {
  std::optional<ProgramOptions> options;
  std::string error;
};

// Takes the program's options out of `args` (without the program name); the rest stays there
// for Qt.
ParsedOptions ParseProgramOptions(std::vector<std::string>& args);
// What Qt left of the command line (without the program name): at most one recording, and
// nothing that looks like an option. An error text, or none.
std::optional<std::string> TakeRecording(const std::vector<std::string>& left,
                                         ProgramOptions& options);
std::string ProgramUsage();

int RunTrends(int argc, char** argv);

}  // namespace vmd::trends
