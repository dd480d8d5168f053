// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A progress bar that paints each of its looks once and copies it from then on. The style draws a
// bar with rounded, shaded shapes, and the eight bars of the panel move every tick; a bar shows at
// most 101 looks, the same for every bar of its size on the same background, so the looks are
// kept for all bars together, at most 1,024 of them.
//
// What it saves (measure-monitor.sh --pieces, 2 cores under Xvfb): with values changing every
// tick the window takes 1.3 % of a core with it and 1.9 % without it (+0.6 %); nothing with
// values unchanged. Kept.

#include <QProgressBar>

#include <cstddef>

namespace vmd {

class CachedBar : public QProgressBar {
 public:
  explicit CachedBar(QWidget* parent);

  // Takes `value` (as setValue) and repaints only the pixels in which the bar's look at the new
  // value differs from the one on screen: a bar that moves by a few pixels repaints those, one
  // whose fill ends on the same pixel repaints nothing.
  void ShowValue(int value);

  struct LookKey;  // everything a look depends on

 protected:
  void initStyleOption(QStyleOptionProgressBar* option) const override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  LookKey KeyOfLook() const;
  // The kept look for the bar as it is now, or for `key`; null when none is kept.
  const QImage* CurrentLook() const;
  const QImage* LookAt(const LookKey& key) const;
  // Paints the current look over the background it has on screen (the frame's picture) and keeps
  // it; needs its frame to be a CachedFrame with a picture.
  void DrawLook();

  std::size_t backgroundKey_ = 0;  // the pixels behind the bar; 0: not known yet
  bool lookQueued_ = false;
  bool drawingLook_ = false;
};

}  // namespace vmd
