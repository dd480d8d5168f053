// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A label whose width follows its text, like one sized by adjustSize() after every change, but
// cheaper: a text it has shown before keeps the size it had, and a new one is measured once.
// (QLabel lays a new text out three times for its size hints, and once more to paint it.) A value
// label shows a new text up to 25 times a second, so a plain one-line text is laid out from its
// glyphs (GlyphLine) for both its size and its paint, to the same pixels as QLabel's.
//
// What it saves (measure-monitor.sh --pieces, 2 cores under Xvfb): with values changing every
// tick the window takes 1.3 % of a core with it and 2.3 % without it (+0.9 %; plain labels use
// no glyph lines either, which alone make +0.8 %); nothing with values unchanged. Kept; it
// remembers at most 4,096 sizes per label.

#include <optional>

#include <QHash>
#include <QLabel>
#include <QMargins>
#include <QPainter>
#include <QSize>
#include <QString>

#include "app/glyph_line.h"

namespace vmd {

class FittedLabel : public QLabel {
 public:
  FittedLabel(const QString& text, QWidget* parent);

  // Shows `text` and takes the size that fits it.
  void ShowText(const QString& text);
  // Whether the current text is laid out from glyphs rather than by QLabel.
  bool TextLaidFromGlyphs() const { return laid_.has_value() && laidText_ == text(); }

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Everything besides font and style that the size of a text depends on.
  struct Surroundings {
    int margin = 0;
    int indent = 0;
    QMargins contents;
    int frame = 0;
    Qt::Alignment alignment;
    Qt::TextFormat format = Qt::AutoText;
    bool wordWrap = false;
    QSize minimum;
    bool operator==(const Surroundings&) const = default;
  };
  Surroundings CurrentSurroundings() const;

  // Takes the size that fits `text`, the text shown.
  void Fit(const QString& text);
  // The label keeps the size it takes fixed while nothing else constrains its size: a widget
  // whose size may change asks its parent for a new layout on every new text, an event and a
  // wake-up of the event loop per label and tick. Within constraints set by others it resizes.
  void TakeSize(QSize fitted);
  bool OwnFixedSize() const;
  // Lifts the label's own fixed size, leaving constraints set by others.
  void ReleaseFixedSize();
  QSize MinimumSetByOthers() const;
  // Repaints where the text shown now, laid out from glyphs, differs from `before`. Only while
  // the label paints from glyphs.
  void RepaintChange(const GlyphLine::Laid& before, QSize sizeBefore);

  // The size adjustSize() would give `text`. A plain one-line text's is its bounding box plus
  // what the label puts around it, which the first text's size hint tells.
  QSize FittingSize(const QString& text);
  QSize TextBox(const QString& text);
  // Whether QLabel would paint the text as one line at the left of the contents, the way
  // GlyphLine lays it out; otherwise QLabel paints it.
  bool PaintsFromGlyphs() const;
  // The current text laid out from glyphs, or nullopt when it needs QLabel's way.
  const std::optional<GlyphLine::Laid>& LaidText();
  // Paints the glyphs that reach into `exposed`.
  void PaintLaidText(QPainter& painter, const QRect& exposed);

  static constexpr qsizetype kMaxRemembered = 4096;
  // Room the text is measured in, as QLabel does: wider than any one-line text it shows.
  static constexpr int kMeasureWidth = 2000;

  // Sizes of the texts shown so far; forgotten when font, style or surroundings change, or when
  // full.
  QHash<QString, QSize> fittedSizes_;
  // Label size minus text box; unknown until measured, and again after any change above.
  std::optional<QSize> around_;
  Surroundings measuredWith_;
  // Made for the current font on first use; the text it last laid out, and how.
  std::shared_ptr<GlyphLine> glyphLine_;
  QString laidText_;
  std::optional<GlyphLine::Laid> laid_;
  std::optional<QSize> fixedSize_;  // the size the label fixed itself at, if it did
};

}  // namespace vmd
