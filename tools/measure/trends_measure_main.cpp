// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220-trends-measure: vmd220-trends with both plotting libraries it was measured with
// (--plot qcustomplot, the program's, or --plot charts), for tools/measure/measure-trends.sh.
// Not installed.
#include "tools/measure/charts_plot_view.h"
#include "trends/window/trends_program.h"

int main(int argc, char** argv) {
  return vmd::trends::RunTrends(argc, argv,
                                {{"qcustomplot", vmd::trends::CreateCustomPlotView},
                                 {"charts", vmd::measure::CreateChartsPlotView}});
}
