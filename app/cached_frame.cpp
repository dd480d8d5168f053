// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cached_frame.h"

#include <QBackingStore>
#include <QChildEvent>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace vmd {

// The frame starts without a picture, so its first paint comes from the style and queues the
// drawing of one.
CachedFrame::CachedFrame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

// The picture takes the pixel format of the window's backing store when that store paints into a
// QImage; otherwise it is premultiplied ARGB32.
QImage::Format CachedFrame::PaintFormat() const {
  if (QBackingStore* store = window()->backingStore()) {
    if (auto* image = dynamic_cast<QImage*>(store->paintDevice())) return image->format();
  }
  return QImage::Format_ARGB32_Premultiplied;
}

// Runs from the single-shot queued in paintEvent. It clears pictureQueued_ first, so a later paint
// can queue again; a hidden frame keeps a null picture and tries again on its next paint.
void CachedFrame::DrawPicture() {
  pictureQueued_ = false;
  if (!isVisible()) return;
  // The frame paints itself the usual way, background included, into the picture.
  const qreal ratio = devicePixelRatioF();
  QImage picture(size() * ratio, PaintFormat());
  picture.setDevicePixelRatio(ratio);
  // Without DrawChildren in the flags, the children stay out of the picture. picture_ is still
  // null during render, so paintEvent takes the style's path, and painting_ stops it from queueing
  // another drawing.
  render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  picture_ = std::move(picture);
  // From now on the picture covers every pixel of the frame: nothing behind it needs painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Children that registered through PaintBehind can turn opaque only now that a picture exists.
  UpdateOpaqueChildren();
}

// With a null picture, the next paint goes back to the style and queues a new picture. Children
// turn transparent again so the frame paints behind them meanwhile.
void CachedFrame::ForgetPicture() {
  picture_ = QImage();
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  UpdateOpaqueChildren();
}

// The first call registers the child. Whether it is opaque is decided only by
// UpdateOpaqueChildren; this reads it back. Example: a child at (10,20), 75 x 17, under ratio 2
// copies the picture's pixels (20,40), 150 x 34.
bool CachedFrame::PaintBehind(QWidget& child, QPainter* painter) {
  auto* frame = dynamic_cast<CachedFrame*>(child.parentWidget());
  if (frame == nullptr) return false;
  const bool known = std::any_of(frame->paintingBehind_.begin(), frame->paintingBehind_.end(),
                                 [&](const QPointer<QWidget>& c) { return c == &child; });
  if (!known) {
    frame->paintingBehind_.emplace_back(&child);
    frame->UpdateOpaqueChildren();
  }
  // A transparent child already has the frame painted behind it, so nothing is copied.
  if (!child.testAttribute(Qt::WA_OpaquePaintEvent)) return false;
  if (painter != nullptr) {
    const qreal ratio = frame->picture_.devicePixelRatio();
    const QRect area = child.geometry();
    painter->drawImage(QPoint(0, 0), frame->picture_,
                       QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
  }
  return true;
}

void CachedFrame::UpdateOpaqueChildren() {
  // QPointer turns null when its widget is destroyed, so destroyed children drop out before any is
  // dereferenced.
  std::erase_if(paintingBehind_, [](const QPointer<QWidget>& c) { return c.isNull(); });
  for (const QPointer<QWidget>& child : paintingBehind_) {
    // A child stays opaque only while the picture exists, the child still belongs to this frame,
    // its pixel ratio matches the picture's and it overlaps no other child.
    const bool opaque = !picture_.isNull() && child->parentWidget() == this &&
                        picture_.devicePixelRatio() == child->devicePixelRatioF() &&
                        !OverlapsAnotherChild(*child);
    // The attribute is set only when it changes.
    if (child->testAttribute(Qt::WA_OpaquePaintEvent) != opaque)
      child->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
  }
}

// Counts every widget child that is not hidden, whether or not it paints behind itself.
bool CachedFrame::OverlapsAnotherChild(const QWidget& child) const {
  const QRect area = child.geometry();
  for (const QObject* object : children()) {
    const auto* other = qobject_cast<const QWidget*>(object);
    if (other != nullptr && other != &child && !other->isHidden() &&
        other->geometry().intersects(area))
      return true;
  }
  return false;
}

void CachedFrame::childEvent(QChildEvent* event) {
  // With the filter, each widget child's moves, resizes, shows and hides reach eventFilter.
  if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
  // A removed child leaves the list, and the others are weighed again: one may have overlapped
  // only the removed child.
  if (event->removed()) {
    event->child()->removeEventFilter(this);
    std::erase_if(paintingBehind_,
                  [&](const QPointer<QWidget>& c) { return c.isNull() || c == event->child(); });
    UpdateOpaqueChildren();
  }
  QGroupBox::childEvent(event);
}

bool CachedFrame::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      // Only current children count, since a filter can still see events while a child leaves.
      if (watched->parent() == this) UpdateOpaqueChildren();
      break;
    default:
      break;
  }
  return QGroupBox::eventFilter(watched, event);
}

void CachedFrame::paintEvent(QPaintEvent* event) {
  // The picture is used only at the frame's current pixel ratio; under any other ratio the style
  // paints until the picture is forgotten.
  if (!picture_.isNull() && picture_.devicePixelRatio() == devicePixelRatioF()) {
    // One copy per rectangle of the region to repaint. The whole picture under a clip of several
    // rectangles is filled in as a texture, and Qt hands fills over 95 rows to its thread pool.
    QPainter painter(this);
    const qreal ratio = picture_.devicePixelRatio();
    for (const QRect& rect : event->region()) {
      // Example: ratio 2 and a region rectangle (5,8), 10 x 4 take the picture's source (10,16),
      // 20 x 8.
      const QRectF source(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio);
      painter.drawImage(rect.topLeft(), picture_, source);
    }
    return;
  }
  QGroupBox::paintEvent(event);
  // Not from inside a paint: the picture is drawn once the event loop is back.
  if (!pictureQueued_ && !painting_) {
    pictureQueued_ = true;
    QTimer::singleShot(0, this, [this] {
      painting_ = true;
      DrawPicture();
      painting_ = false;
    });
  }
}

// Each of these changes how the frame draws, so the picture must be drawn again.
void CachedFrame::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
      ForgetPicture();
      break;
    default:
      break;
  }
  QGroupBox::changeEvent(event);
}

void CachedFrame::resizeEvent(QResizeEvent* event) {
  // The picture was drawn at the old size and no longer covers the frame.
  ForgetPicture();
  QGroupBox::resizeEvent(event);
}

}  // namespace vmd
