// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220-trends: the VMD220 driver's values over time, its events, recording, and recordings
// opened again.
#include "trends/window/trends_program.h"

int main(int argc, char** argv) { return vmd::trends::RunTrends(argc, argv); }
