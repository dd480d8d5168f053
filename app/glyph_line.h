// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One line of plain text laid out from glyphs looked up per character instead of shaped anew. A
// value label shows a new text up to 25 times a second, and shaping each of them (twice: once to
// size the label, once to paint it) would be the largest cost of a changing panel. The glyph of
// each character and the advance of each pair of characters are shaped once, so a line comes out
// where Qt's own layout puts it, pair kerning included. A text Qt would lay out differently (a
// character from a fallback font, a pair that shapes into other glyphs, right-to-left script,
// control characters) is refused, and its label takes Qt's own way.
//
// What it saves (measure-monitor.sh --pieces, 2 cores under Xvfb): with values changing every
// tick the window takes 1.3 % of a core with it and 2.1 % without it (+0.8 %); nothing with
// values unchanged. Kept; its tables of glyphs, pairs and fonts are bounded.

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QString>

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace vmd {

class GlyphLine {
 public:
  explicit GlyphLine(const QFont& font);
  // The line of `font`, shared by every label that shows it (main thread only).
  static std::shared_ptr<GlyphLine> For(const QFont& font);

  struct Laid {
    QGlyphRun run;  // positions relative to the top left of the line's box
    qreal width;    // the line's natural width, trailing spaces included
  };
  // The line `text` as QPainter::drawText lays it out in a top-left aligned box; nullopt when
  // the text needs Qt's own layout.
  std::optional<Laid> Lay(const QString& text);

  // The height of the line's box, as drawText and QFontMetrics::boundingRect take it.
  qreal Height() const { return height_; }
  // How far a glyph may reach left of the place it is drawn at.
  qreal LeftOverhang() const { return leftOverhang_; }
  // How far right of the place it is drawn at the ink of `glyph` (an index in a laid run) ends.
  qreal InkRight(quint32 glyph);

 private:
  struct Glyph {
    quint32 index = 0;
    qreal endAdvance = 0;  // as the last glyph of a line: its natural width alone
    bool usable = false;
    bool known = false;  // shaped already
  };
  Glyph GlyphOf(char16_t c);
  // The advance of `a` followed by `b`; nullopt when the pair does not shape into their glyphs.
  std::optional<qreal> PairAdvance(char16_t a, char16_t b);
  // The pair's advance in 1/64 pixels, or kRefused.
  qint32 ShapePair(char16_t a, char16_t b);

  static constexpr qint32 kUnknown = std::numeric_limits<qint32>::min();
  static constexpr qint32 kRefused = kUnknown + 1;
  // Characters below this are looked up in tables, the rest in hashes.
  static constexpr char16_t kTableSize = 0x100;
  static constexpr qsizetype kMaxPairs = 4096;
  static constexpr qsizetype kMaxInkRights = 4096;  // glyphs whose ink end is kept
  static constexpr std::size_t kMaxFonts = 16;

  QFont font_;
  QRawFont raw_;  // the font's own glyphs; a fallback font's glyph refuses the text
  qreal height_ = 0;
  qreal baseline_ = 0;
  qreal leftOverhang_ = 0;
  bool usable_ = false;
  std::vector<Glyph> glyphTable_;
  // Pairs by their first character, a row made when that character first comes.
  using PairRow = std::array<qint32, kTableSize>;
  std::vector<std::unique_ptr<PairRow>> pairRows_;
  QHash<char16_t, Glyph> glyphs_;
  QHash<quint32, qint32> pairs_;
  QHash<quint32, qreal> inkRights_;
};

}  // namespace vmd
