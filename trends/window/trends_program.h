// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The start-up of vmd220-trends: its command line, the application, the window on the system's
// HID devices or (--demo) on a simulated driver, and the options that make pictures and
// measurements of it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trends/window/plot_view.h"

namespace vmd::trends {

struct ProgramOptions {
  bool demo = false;                      // --demo: a simulated driver instead of the USB devices
  std::size_t span = 2;                   // --span: index into kSpans
  std::optional<std::string> screenshot;  // --screenshot FILE: the window as PNG, then quit
  double seconds = 0;                // --seconds S: quit after S seconds (screenshot taken then)
  double prefill = 0;                // --prefill S: start with S seconds of simulated reports
  std::string plot = "qcustomplot";  // --plot: the plotting library (measuring builds offer more)
  bool help = false;
};

struct ParsedOptions {
  std::optional<ProgramOptions> options;
  std::string error;
};

// Takes the program's options out of `args` (without the program name); the rest stays there
// for Qt.
ParsedOptions ParseProgramOptions(std::vector<std::string>& args);
std::string ProgramUsage();

// The plotting libraries this build can draw with, by the --plot name.
using PlotChoices = std::vector<std::pair<std::string, PlotViewFactory>>;

int RunTrends(int argc, char** argv, const PlotChoices& plots);

}  // namespace vmd::trends
