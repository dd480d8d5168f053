// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cached_frame.h"

#include <QBackingStore>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

namespace vmd {

CachedFrame::CachedFrame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

QImage::Format CachedFrame::PaintFormat() const {
  if (QBackingStore* store = window()->backingStore()) {
    if (auto* image = dynamic_cast<QImage*>(store->paintDevice())) return image->format();
  }
  return QImage::Format_ARGB32_Premultiplied;
}

void CachedFrame::DrawPicture() {
  pictureQueued_ = false;
  if (!isVisible()) return;
  // The frame paints itself the usual way, background included, into the picture.
  const qreal ratio = devicePixelRatioF();
  QImage picture(size() * ratio, PaintFormat());
  picture.setDevicePixelRatio(ratio);
  render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  picture_ = std::move(picture);
  // From now on the picture covers every pixel of the frame: nothing behind it needs painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CachedFrame::ForgetPicture() {
  picture_ = QImage();
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void CachedFrame::paintEvent(QPaintEvent* event) {
  if (!picture_.isNull() && picture_.devicePixelRatio() == devicePixelRatioF()) {
    // One copy per rectangle of the region to repaint. The whole picture under a clip of several
    // rectangles is filled in as a texture, and Qt hands fills over 95 rows to its thread pool.
    QPainter painter(this);
    const qreal ratio = picture_.devicePixelRatio();
    for (const QRect& rect : event->region()) {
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
  ForgetPicture();
  QGroupBox::resizeEvent(event);
}

}  // namespace vmd
