// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fixed walk of the monitor's window through the looks it can take: its start, a driver that
// identifies itself, every driver state and error, switches and values from empty to extreme,
// values changing tick after tick, and the driver unplugged. The window is driven exactly as the
// link drives it (the exchange's data handler, the display tick, the connection indicator) and
// each step's look is taken from what the window has on screen, after only the repaints that step
// caused. Used to compare the window's pixels across changes of how it paints.

#include <QImage>
#include <QWidget>

#include <functional>
#include <string>

#include "protocol/driver_protocol.h"

namespace vmd {

// A driver at work: running from the potentiometer, with a current limit from the analog input.
// The start of the walk's value steps and the status of the README's window picture.
inline constexpr TDriverStatus kWorkingDriverStatus{.inputs = 0x03,
                                                    .outputs = 0x10,
                                                    .switches = 0x0B,
                                                    .potentiometer = 2409,
                                                    .analogInput = 3150,
                                                    .errorCode = 0,
                                                    .driverState = 1,
                                                    .temperature = 41,
                                                    .currentAct = 1870,
                                                    .currentLimit = 2500,
                                                    .supplyVoltage = 24310,
                                                    .pwmAct = -640,
                                                    .pwmLimit = 900};

// What `window` shows on screen once it has painted what was changed last.
QImage SettledShown(QWidget& window);

// Runs the walk in a new window and hands over each step's name ("07-state-run") and the window's
// pixels as shown on screen, and as the window paints itself afresh.
void RunPanelSequence(const std::function<void(const std::string& step, const QImage& shown,
                                               const QImage& fresh)>& sink);

}  // namespace vmd
