// SPDX-License-Identifier: GPL-3.0-or-later
// The window's pixels, step by step through the panel walk, against reference images made with
// `vmd220-window-snapshot --sequence`: how the window paints may change, what it shows may not.
// Each step is also compared with a fresh paint of the whole window, so that an incremental
// repaint that leaves stale pixels behind fails even where the references would be regenerated.
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <string>

#include "app/painting_pieces.h"
#include "tools/panel_sequence.h"

namespace vmd {
namespace {

struct Difference {
  int pixels = 0;
  QRect box;
};

Difference Compare(const QImage& a, const QImage& b) {
  Difference difference;
  if (a.size() != b.size()) {
    difference.pixels = -1;
    return difference;
  }
  for (int y = 0; y < a.height(); ++y) {
    const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      if (qRed(rowA[x]) == qRed(rowB[x]) && qGreen(rowA[x]) == qGreen(rowB[x]) &&
          qBlue(rowA[x]) == qBlue(rowB[x]))
        continue;
      ++difference.pixels;
      difference.box |= QRect(x, y, 1, 1);
    }
  }
  return difference;
}

std::string Describe(const Difference& d) {
  if (d.pixels < 0) return "different sizes";
  return std::to_string(d.pixels) + " pixels differ within (" + std::to_string(d.box.x()) + "," +
         std::to_string(d.box.y()) + " " + std::to_string(d.box.width()) + "x" +
         std::to_string(d.box.height()) + ")";
}

// Runs the panel walk with `pieces`, comparing every step with its reference and a fresh paint.
void CheckEveryStep(const PaintingPieces& pieces, const QString& failedFolder) {
  const QDir references(QStringLiteral(VMD_WINDOW_PIXELS_DIR));
  const QDir failed(QDir::temp().filePath(failedFolder));
  SetPaintingPieces(pieces);
  int steps = 0;
  RunPanelSequence([&](const std::string& step, const QImage& shown, const QImage& fresh) {
    ++steps;
    const QString name = QString::fromStdString(step) + QStringLiteral(".png");
    const QImage reference =
        QImage(references.filePath(name)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << "no reference image " << name.toStdString();
    const Difference againstReference = Compare(shown, reference);
    const Difference againstFresh = Compare(shown, fresh);
    if (againstReference.pixels != 0 || againstFresh.pixels != 0) {
      failed.mkpath(QStringLiteral("."));
      shown.save(failed.filePath(name));
      fresh.save(failed.filePath(QString::fromStdString(step) + QStringLiteral("-fresh.png")));
    }
    EXPECT_EQ(againstReference.pixels, 0)
        << step << " differs from its reference: " << Describe(againstReference) << " (shown in "
        << failed.path().toStdString() << ")";
    EXPECT_EQ(againstFresh.pixels, 0)
        << step << " on screen differs from a fresh paint: " << Describe(againstFresh);
  });
  SetPaintingPieces({});
  EXPECT_EQ(steps, static_cast<int>(references.entryList({QStringLiteral("*.png")}).size()))
      << "every reference image belongs to a step of the walk";
}

TEST(WindowPixelsTest, EveryStepLooksAsTheReferenceAndAsAFreshPaint) {
  CheckEveryStep({}, QStringLiteral("vmd220-window-pixels"));
}

// Each painting shortcut saves work only: without it the window shows the same pixels.
TEST(WindowPixelsTest, EachPaintingShortcutLeftOutChangesNoPixel) {
  struct Case {
    const char* name;
    PaintingPieces pieces;
  };
  for (const Case& c :
       {Case{"frames", {.cachedFrames = false}}, Case{"bars", {.cachedBars = false}},
        Case{"labels", {.fittedLabels = false}}, Case{"glyphs", {.glyphLines = false}}}) {
    SCOPED_TRACE(std::string("without ") + c.name);
    CheckEveryStep(c.pieces,
                   QStringLiteral("vmd220-window-pixels-without-") + QString::fromLatin1(c.name));
  }
}

}  // namespace
}  // namespace vmd
