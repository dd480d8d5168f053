// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cached_bar.h"

#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QTimer>

#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>

#include "app/cached_frame.h"

namespace vmd {

// Everything a look depends on.
struct CachedBar::LookKey {
  int value;
  int width;
  int height;
  qreal ratio;
  std::size_t background;
  qint64 palette;
  bool active;
  bool enabled;
  const void* style;
  friend auto operator<=>(const LookKey&, const LookKey&) = default;
};

namespace {

// The looks of every bar, main thread only; a handful of sizes and backgrounds at most.
std::map<CachedBar::LookKey, QImage>& Looks() {
  static std::map<CachedBar::LookKey, QImage> looks;
  return looks;
}
constexpr std::size_t kMaxLooks = 1024;
constexpr qsizetype kMaxDifferences = 8192;

// The first and the last byte in which `a` and `b` differ, of `size` bytes that differ somewhere.
// Eight bytes at a time: a bar's rows are hundreds of bytes long and differ in a few pixels.
std::size_t FirstDifference(const uchar* a, const uchar* b, std::size_t size) {
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t wordA = 0;
    std::uint64_t wordB = 0;
    std::memcpy(&wordA, a + at, 8);
    std::memcpy(&wordB, b + at, 8);
    if (wordA != wordB) break;
  }
  while (a[at] == b[at]) ++at;
  return at;
}
std::size_t LastDifference(const uchar* a, const uchar* b, std::size_t size) {
  std::size_t end = size;
  for (; end >= 8; end -= 8) {
    std::uint64_t wordA = 0;
    std::uint64_t wordB = 0;
    std::memcpy(&wordA, a + end - 8, 8);
    std::memcpy(&wordB, b + end - 8, 8);
    if (wordA != wordB) break;
  }
  do --end;
  while (a[end] == b[end]);
  return end;
}

// The box around the pixels in which two images of one size and format differ (in the images'
// pixels); null when none do. Null images, or images that cannot be compared, differ all over.
QRect DifferingPixels(const QImage& a, const QImage& b) {
  const QRect all(QPoint(0, 0), a.size().expandedTo(b.size()));
  if (a.isNull() || a.size() != b.size() || a.format() != b.format() || a.depth() % 8 != 0)
    return all;
  const auto bytesPerPixel = static_cast<std::size_t>(a.depth() / 8);
  const auto rowBytes = static_cast<std::size_t>(a.width()) * bytesPerPixel;
  QRect box;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* rowA = a.constScanLine(y);
    const uchar* rowB = b.constScanLine(y);
    if (std::memcmp(rowA, rowB, rowBytes) == 0) continue;
    const auto first = FirstDifference(rowA, rowB, rowBytes) / bytesPerPixel;
    const auto last = LastDifference(rowA, rowB, rowBytes) / bytesPerPixel;
    box |= QRect(QPoint(static_cast<int>(first), y), QPoint(static_cast<int>(last), y));
  }
  return box;
}

// DifferingPixels of two kept looks, remembered by the looks' cache keys (which no other image
// takes): bars move between the same values again and again.
QRect KeptLooksDiffer(const QImage& a, const QImage& b) {
  static QHash<std::pair<qint64, qint64>, QRect> known;
  const std::pair key(a.cacheKey(), b.cacheKey());
  const auto found = known.constFind(key);
  if (found != known.constEnd()) return *found;
  if (known.size() >= kMaxDifferences) known.clear();
  return *known.insert(key, DifferingPixels(a, b));
}

}  // namespace

CachedBar::CachedBar(QWidget* parent) : QProgressBar(parent) {}

void CachedBar::initStyleOption(QStyleOptionProgressBar* option) const {
  if (option == nullptr) return;
  if (isTextVisible()) {
    QProgressBar::initStyleOption(option);
    return;
  }
  // As QProgressBar fills it in, less the text, which the style does not draw while it is hidden.
  // QProgressBar formats the text in its locale every time it takes a new value, to decide whether
  // to repaint, and for the bars of a changing panel that was most of the cost of a new value.
  option->initFrom(this);
  if (orientation() == Qt::Horizontal) option->state |= QStyle::State_Horizontal;
  option->minimum = minimum();
  option->maximum = maximum();
  option->progress = value();
  option->textAlignment = alignment();
  option->textVisible = false;
  option->invertedAppearance = invertedAppearance();
  option->bottomToTop = textDirection() == QProgressBar::BottomToTop;
}

void CachedBar::ShowValue(int value) {
  // The look on screen, kept only while the bar paints from kept looks (the frame's picture
  // behind it is known); QImage copies share their pixels.
  LookKey key = KeyOfLook();
  const QImage* const shown = isVisible() ? LookAt(key) : nullptr;
  const QImage before = shown != nullptr ? *shown : QImage();
  // QProgressBar's own repaint on a new value is held off: the one below covers what changed.
  const bool updatesWereDisabled = testAttribute(Qt::WA_UpdatesDisabled);
  setAttribute(Qt::WA_UpdatesDisabled, true);
  setValue(value);
  setAttribute(Qt::WA_UpdatesDisabled, updatesWereDisabled);
  key.value = this->value();  // nothing else a look depends on changes with the value
  const QImage* const now = before.isNull() ? nullptr : LookAt(key);
  if (now == nullptr) {
    update();
    return;
  }
  const QRect changed = KeptLooksDiffer(before, *now);
  if (changed.isEmpty()) return;
  const qreal ratio = before.devicePixelRatio();
  update(
      QRectF(QPointF(changed.topLeft()) / ratio, QSizeF(changed.size()) / ratio).toAlignedRect());
}

const QImage* CachedBar::CurrentLook() const { return LookAt(KeyOfLook()); }

const QImage* CachedBar::LookAt(const LookKey& key) const {
  if (backgroundKey_ == 0) return nullptr;
  const auto look = Looks().find(key);
  return look != Looks().end() ? &look->second : nullptr;
}

CachedBar::LookKey CachedBar::KeyOfLook() const {
  return {value(),          width(),
          height(),         devicePixelRatioF(),
          backgroundKey_,   palette().cacheKey(),
          isActiveWindow(), isEnabled(),
          style()};
}

void CachedBar::paintEvent(QPaintEvent* event) {
  if (drawingLook_) {
    QProgressBar::paintEvent(event);
    return;
  }
  if (const QImage* look = CurrentLook()) {
    // The look has the frame's pixels behind the bar in it.
    CachedFrame::PaintBehind(*this, nullptr);
    QPainter painter(this);
    painter.drawImage(0, 0, *look);
    return;
  }
  {
    QPainter painter(this);
    CachedFrame::PaintBehind(*this, &painter);
  }
  QProgressBar::paintEvent(event);
  // Not from inside a paint: the look is drawn once the event loop is back.
  if (!lookQueued_) {
    lookQueued_ = true;
    QTimer::singleShot(0, this, [this] {
      lookQueued_ = false;
      DrawLook();
    });
  }
}

void CachedBar::DrawLook() {
  const auto* frame = dynamic_cast<const CachedFrame*>(parentWidget());
  const QImage* picture = frame != nullptr ? frame->Picture() : nullptr;
  if (picture == nullptr || !isVisible() || !updatesEnabled()) return;
  const qreal ratio = devicePixelRatioF();
  if (picture->devicePixelRatio() != ratio) return;
  QImage look = picture->copy(QRect(pos() * ratio, size() * ratio));
  look.setDevicePixelRatio(ratio);
  backgroundKey_ = qHashBits(look.constBits(), static_cast<std::size_t>(look.sizeInBytes())) | 1U;
  const LookKey key = KeyOfLook();
  if (Looks().contains(key)) return;
  {
    // The bar paints itself the usual way over the pixels it has behind it on screen.
    QPainter painter(&look);
    drawingLook_ = true;
    render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    drawingLook_ = false;
  }
  if (Looks().size() >= kMaxLooks) Looks().clear();
  Looks().emplace(key, std::move(look));
}

void CachedBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange)
    backgroundKey_ = 0;  // the frame behind may look different now
  QProgressBar::changeEvent(event);
}

void CachedBar::moveEvent(QMoveEvent* event) {
  backgroundKey_ = 0;
  QProgressBar::moveEvent(event);
}

void CachedBar::resizeEvent(QResizeEvent* event) {
  backgroundKey_ = 0;
  QProgressBar::resizeEvent(event);
}

}  // namespace vmd
