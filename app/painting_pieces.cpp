// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/painting_pieces.h"

namespace vmd {
namespace {

PaintingPieces& Pieces() {
  static PaintingPieces pieces;  // main thread only, like the controls
  return pieces;
}

}  // namespace

const PaintingPieces& CurrentPaintingPieces() { return Pieces(); }

void SetPaintingPieces(const PaintingPieces& pieces) { Pieces() = pieces; }

}  // namespace vmd
