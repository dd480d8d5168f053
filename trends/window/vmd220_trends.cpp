// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220-trends: the VMD220 driver's values over time, its events, and recording.
#include "trends/window/trends_program.h"

int main(int argc, char** argv) {
  return vmd::trends::RunTrends(argc, argv, {{"qcustomplot", vmd::trends::CreateCustomPlotView}});
}
