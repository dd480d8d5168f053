// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A group box that paints its frame and caption from a picture drawn once. The values inside it
// change every tick, and every repaint of a transparent control repaints what lies behind it; from
// the picture that is a copy of a few pixels instead of the style's drawing of the whole frame
// and, behind that, the window's background.

#include <QGroupBox>
#include <QImage>

namespace vmd {

class CachedFrame : public QGroupBox {
 public:
  CachedFrame(const QString& caption, QWidget* parent);

  // The frame as it paints, background included; null until drawn.
  const QImage* Picture() const { return picture_.isNull() ? nullptr : &picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void DrawPicture();
  void ForgetPicture();

  QImage::Format PaintFormat() const;

  QImage picture_;  // the window's background under the frame, and the frame; null: to draw
  bool pictureQueued_ = false;
  bool painting_ = false;  // the frame is painting itself into the picture
};

}  // namespace vmd
