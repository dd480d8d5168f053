// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Looking for a colour in a picture of a window, as a person would look for a trace or a mark.

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>

namespace vmd::testing {

// Pixels of `image` close to `colour` (antialiased lines blend at their edges), within `area`
// (all of it when empty); the topmost one's row in `topmost`.
inline int PixelsOf(const QImage& image, const QColor& colour, QRect area = QRect(),
                    int* topmost = nullptr) {
  if (area.isEmpty()) area = image.rect();
  area = area.intersected(image.rect());
  int count = 0;
  if (topmost) *topmost = image.height();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) >
          30)
        continue;
      ++count;
      if (topmost && y < *topmost) *topmost = y;
    }
  }
  return count;
}

}  // namespace vmd::testing
