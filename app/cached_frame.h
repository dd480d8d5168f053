// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A group box that paints its frame and caption from a picture drawn once. The values inside it
// change every tick, and every repaint of a transparent control repaints what lies behind it; from
// the picture that is a copy of a few pixels instead of the style's drawing of the whole frame
// and, behind that, the window's background.
//
// What it saves (measure-monitor.sh --pieces, 2 cores under Xvfb): with values changing every
// tick the window takes 1.3 % of a core with it and 2.8 % without it (+1.5 %); with values
// unchanged nothing is repainted, so it saves nothing there. Kept: the largest of the four.

#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace vmd {

class CachedFrame : public QGroupBox {
 public:
  CachedFrame(const QString& caption, QWidget* parent);

  // The frame as it paints, background included; null until drawn.
  const QImage* Picture() const { return picture_.isNull() ? nullptr : &picture_; }

  // For a child of a frame that paints from its picture: paints what the frame shows behind
  // `child` with `painter` (open on the child), and the child is opaque from then on, so that the
  // frame no longer paints behind it first. Without a painter the child paints those pixels
  // itself (it copies them from the picture). A child that calls this must do so on every paint.
  // False, and nothing painted, when the frame has no picture (the child is transparent again),
  // or while the child overlaps another child of the frame: an opaque child would hide what that
  // one paints in the overlap, where a transparent one lets it show.
  static bool PaintBehind(QWidget& child, QPainter* painter);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void childEvent(QChildEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void DrawPicture();
  void ForgetPicture();
  // Makes each child that paints behind itself opaque when the picture is there and it overlaps
  // no other child; transparent otherwise. Children move and resize between paints (a label
  // takes the width of its text), so this runs whenever one does, before the next paint.
  void UpdateOpaqueChildren();
  bool OverlapsAnotherChild(const QWidget& child) const;

  QImage::Format PaintFormat() const;

  QImage picture_;  // the window's background under the frame, and the frame; null: to draw
  std::vector<QPointer<QWidget>> paintingBehind_;  // children that called PaintBehind
  bool pictureQueued_ = false;
  bool painting_ = false;  // the frame is painting itself into the picture
};

}  // namespace vmd
