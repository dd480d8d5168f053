// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trends plot on Qt Charts, behind the same view as the program's QCustomPlot one: kept for
// measuring the two side by side (vmd220-trends-measure --plot charts, the plot benchmark), not
// part of the product.

#include <memory>

#include "trends/window/plot_view.h"

namespace vmd::measure {

std::unique_ptr<trends::PlotView> CreateChartsPlotView(QWidget* parent);

}  // namespace vmd::measure
