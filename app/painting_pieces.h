// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's painting shortcuts, each of which can be left out: the program uses all of them;
// the measuring script (tools/measure/measure-monitor.sh --pieces) leaves out one at a time to
// weigh what each saves. Leaving one out changes no pixel, only the work. Each one's header says
// what it saved when last measured; a piece that no longer saves a tenth of a per cent of a core
// with values changing is not worth the code.

namespace vmd {

struct PaintingPieces {
  bool cachedFrames = true;  // frames paint from a picture drawn once (cached_frame.h)
  bool cachedBars = true;    // bars copy looks painted once (cached_bar.h)
  bool fittedLabels = true;  // labels remember the size of each text (fitted_label.h)
  bool glyphLines = true;    // fitted labels lay out plain text from glyphs (glyph_line.h)
};

// What the controls made from now on use.
const PaintingPieces& CurrentPaintingPieces();
void SetPaintingPieces(const PaintingPieces& pieces);

}  // namespace vmd
