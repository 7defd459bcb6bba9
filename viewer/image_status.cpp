/*
 * Builds the status bar's image text from the image's size, resolution, depth and page, and its
 * zoom text from the zoom factor.
 */
#include "image_status.h"

#include <cmath>

#include "image.h"

namespace viewer {

QString image_status_text(const imaging::Image* image, int page_index, int page_count) {
  if (image == nullptr || !image->is_valid()) return QString();
  const QString resolution =
      image->x_resolution() == image->y_resolution()
          ? QStringLiteral("%1 dpi").arg(image->x_resolution())
          : QStringLiteral("%1 x %2 dpi").arg(image->x_resolution()).arg(image->y_resolution());
  const int depth = image->bits_per_pixel();
  return QStringLiteral("%1 x %2, %3, %4 %5, page %6 of %7")
      .arg(image->width())
      .arg(image->height())
      .arg(resolution)
      .arg(depth)
      .arg(depth == 1 ? QStringLiteral("bit") : QStringLiteral("bits"))
      .arg(page_index + 1)
      .arg(page_count);
}

QString zoom_status_text(double zoom) {
  const double percent = zoom * 100.0;
  // One decimal only below 10 % and when the value lies at least 0.05 off a whole number: 0.025
  // gives "2.5 %", 0.0996 gives "10 %", 1.234 gives "123 %".
  if (percent < 10.0 && std::fabs(percent - std::round(percent)) >= 0.05) {
    return QStringLiteral("%1 %").arg(percent, 0, 'f', 1);
  }
  return QStringLiteral("%1 %").arg(std::lround(percent));
}

}  // namespace viewer
