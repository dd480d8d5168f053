// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/glyph_line.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vmd {
namespace {

// Room a line is laid out in: wider than any one-line text a label shows.
constexpr qreal kLayoutWidth = 2000;
// A pair's advance beyond this (in 1/64 pixels) is no text a label lays out this way.
constexpr qreal kMaxFixedAdvance = 1 << 20;

struct Shaped {
  QList<QGlyphRun> runs;
  qreal naturalWidth = 0;
  qreal lineHeight = 0;
  qreal ascent = 0;
};

// `text` laid out as one left-to-right line, as drawText lays out a line of a label.
Shaped ShapeLine(const QFont& font, const QString& text) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(QTextOption::ManualWrap);
  option.setFlags(QTextOption::IncludeTrailingSpaces);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (!line.isValid()) {
    layout.endLayout();
    return {};
  }
  line.setLineWidth(kLayoutWidth);
  layout.endLayout();
  return {layout.glyphRuns(), line.naturalTextWidth(), line.height(), line.ascent()};
}

// Characters whose glyph and place in a line depend on nothing but their neighbours: no
// controls, marks, format characters, surrogates, right-to-left or special spaces.
bool PlainCharacter(char16_t c) {
  if (c == u' ') return true;
  if (c < 0x21 || (c >= 0x7F && c <= 0xA0)) return false;
  const QChar ch(c);
  if (ch.isSurrogate() || ch.isMark() || ch.isSpace()) return false;
  switch (ch.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
      return false;
    default:
      break;
  }
  switch (ch.direction()) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS:
    case QChar::DirON:
      return true;
    default:
      return false;
  }
}

}  // namespace

GlyphLine::GlyphLine(const QFont& font) : font_(font), raw_(QRawFont::fromFont(font)) {
  if (!raw_.isValid()) return;
  const QString reference = QStringLiteral("0");
  const Shaped shaped = ShapeLine(font_, reference);
  if (shaped.runs.size() != 1 || shaped.runs.front().rawFont() != raw_) return;
  // The box drawText lays a line out in: its height, and the baseline in it.
  height_ = QFontMetricsF(font_)
                .boundingRect(QRectF(0, 0, kLayoutWidth, kLayoutWidth), Qt::AlignLeft, reference)
                .height();
  baseline_ = height_ - shaped.lineHeight + shaped.ascent;
  leftOverhang_ = std::max<qreal>(0, -QFontMetricsF(font_).minLeftBearing());
  usable_ = true;
}

std::shared_ptr<GlyphLine> GlyphLine::For(const QFont& font) {
  // Main thread only, like the labels; a window uses a handful of fonts.
  static std::vector<std::shared_ptr<GlyphLine>> lines;
  for (const auto& line : lines)
    if (line->font_ == font) return line;
  if (lines.size() >= kMaxFonts) lines.clear();
  return lines.emplace_back(std::make_shared<GlyphLine>(font));
}

qreal GlyphLine::InkRight(quint32 glyph) {
  auto known = inkRights_.constFind(glyph);
  if (known != inkRights_.constEnd()) return *known;
  if (inkRights_.size() >= kMaxInkRights) inkRights_.clear();
  // The outline's box; the smoothing of its edges is the caller's to allow for.
  return *inkRights_.insert(glyph, raw_.boundingRect(glyph).right());
}

GlyphLine::Glyph GlyphLine::GlyphOf(char16_t c) {
  Glyph* slot = nullptr;
  if (c < kTableSize) {
    if (glyphTable_.empty()) glyphTable_.resize(kTableSize);
    slot = &glyphTable_[c];
  } else {
    slot = &glyphs_[c];
  }
  if (slot->known) return *slot;
  Glyph glyph;
  glyph.known = true;
  if (PlainCharacter(c)) {
    const Shaped shaped = ShapeLine(font_, QString(QChar(c)));
    if (shaped.runs.size() == 1 && shaped.runs.front().rawFont() == raw_ &&
        shaped.runs.front().glyphIndexes().size() == 1) {
      glyph.index = shaped.runs.front().glyphIndexes().front();
      glyph.endAdvance = shaped.naturalWidth;
      glyph.usable = true;
    }
  }
  *slot = glyph;
  return glyph;
}

std::optional<qreal> GlyphLine::PairAdvance(char16_t a, char16_t b) {
  // Advances are whole 1/64 pixels (the text layout's fixed point), kept as such.
  qint32* slot = nullptr;
  if (a < kTableSize && b < kTableSize) {
    if (pairRows_.empty()) pairRows_.resize(kTableSize);
    auto& row = pairRows_[a];
    if (!row) {
      row = std::make_unique<PairRow>();
      row->fill(kUnknown);
    }
    slot = &(*row)[b];
  } else {
    if (pairs_.size() >= kMaxPairs) pairs_.clear();
    const quint32 key = (quint32{a} << 16) | b;
    auto found = pairs_.find(key);
    if (found == pairs_.end()) found = pairs_.insert(key, kUnknown);
    slot = &found.value();
  }
  if (*slot == kUnknown) *slot = ShapePair(a, b);
  if (*slot == kRefused) return std::nullopt;
  return *slot / qreal(64);
}

qint32 GlyphLine::ShapePair(char16_t a, char16_t b) {
  const Glyph first = GlyphOf(a);
  const Glyph second = GlyphOf(b);
  if (!first.usable || !second.usable) return kRefused;
  const QChar pair[] = {QChar(a), QChar(b)};
  const Shaped shaped = ShapeLine(font_, QString(pair, 2));
  if (shaped.runs.size() != 1 || shaped.runs.front().rawFont() != raw_) return kRefused;
  const QGlyphRun& run = shaped.runs.front();
  const QList<quint32> indexes = run.glyphIndexes();
  const QList<QPointF> positions = run.positions();
  if (indexes.size() != 2 || positions.size() != 2 || indexes[0] != first.index ||
      indexes[1] != second.index || positions[0].x() != 0)
    return kRefused;
  const qreal fixed = positions[1].x() * 64;
  if (fixed != std::round(fixed) || std::abs(fixed) > kMaxFixedAdvance) return kRefused;
  return static_cast<qint32>(fixed);
}

std::optional<GlyphLine::Laid> GlyphLine::Lay(const QString& text) {
  if (!usable_ || text.isEmpty()) return std::nullopt;
  const qsizetype count = text.size();

  QList<quint32> indexes(count);
  QList<QPointF> positions(count);
  qreal x = 0;
  for (qsizetype i = 0; i < count; ++i) {
    const char16_t c = text[i].unicode();
    const Glyph glyph = GlyphOf(c);
    if (!glyph.usable) return std::nullopt;
    indexes[i] = glyph.index;
    positions[i] = QPointF(x, baseline_);
    qreal advance = glyph.endAdvance;
    if (i + 1 < count) {
      const std::optional<qreal> pair = PairAdvance(c, text[i + 1].unicode());
      if (!pair) return std::nullopt;
      advance = *pair;
    }
    x += advance;
  }
  Laid laid{QGlyphRun(), x};
  laid.run.setRawFont(raw_);
  laid.run.setGlyphIndexes(indexes);
  laid.run.setPositions(positions);
  return laid;
}

}  // namespace vmd
