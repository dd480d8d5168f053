// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The measuring script's ceiling: the monitor's window turned into the naive window, which writes
// and repaints every control on every display tick whether its value changed or not, as a window
// without any change detection does.

namespace vmd {
class TForm1;
namespace measure {

// From now on, every display tick of `form` ends by rewriting and repainting all its controls.
void MakeNaive(TForm1& form);

}  // namespace measure
}  // namespace vmd
