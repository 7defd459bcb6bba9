/*
 * Zoom arithmetic for the views. Steps come from one ascending table read forward for zoom in and
 * backward for zoom out, with a small tolerance so a zoom just under a step counts as on it. The
 * fit functions divide the room by the image size and clamp. zoomed_size rounds the result to
 * pixels, and reduced_for_display scales a copy of the page for the screen.
 */
#include "zoom.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace viewer {
namespace {

// Ascending; the first and last entries equal kMinZoom and kMaxZoom.
constexpr double kSteps[] = {0.02, 0.03, 0.05, 0.08, 0.10, 0.125, 0.167, 0.25, 0.333, 0.50,
                             0.667, 0.75, 1.00, 1.25, 1.50, 2.00, 3.00, 4.00, 6.00, 8.00};
// Zooms this close to a step count as on it, so that a fitted 49.99 % goes on to 67 %.
constexpr double kSameStep = 1.001;

}  // namespace

double clamp_zoom(double zoom) {
  // Zero, negative and NaN zooms all fail this test and fall back to 1.
  if (!(zoom > 0.0)) return 1.0;
  return std::clamp(zoom, kMinZoom, kMaxZoom);
}

double zoom_in_step(double zoom) {
  for (double step : kSteps) {
    // 0.4999 * 1.001 = 0.5004, which 0.50 does not exceed, so the result is 0.667. At 8.0 no step
    // exceeds 8.008, so the result stays at kMaxZoom.
    if (step > zoom * kSameStep) return step;
  }
  return kMaxZoom;
}

double zoom_out_step(double zoom) {
  for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it) {
    // 0.75 gives 0.667; at 0.02 no step is below, so kMinZoom.
    if (*it * kSameStep < zoom) return *it;
  }
  return kMinZoom;
}

double fit_page_zoom(QSize image, QSize room) {
  if (image.isEmpty() || room.isEmpty()) return 1.0;
  // The smaller ratio wins: a 1000 by 2000 image in an 800 by 600 room gives min(0.8, 0.3) = 0.3.
  return clamp_zoom(std::min(double(room.width()) / image.width(), double(room.height()) / image.height()));
}

double fit_width_zoom(QSize image, QSize room, int scroll_bar) {
  if (image.isEmpty() || room.isEmpty()) return 1.0;
  const double whole = double(room.width()) / image.width();
  if (image.height() * whole <= room.height()) return clamp_zoom(whole);
  // 1000 by 2000 in 800 by 600 with a 20-pixel bar: 0.8 makes the page 1600 tall, which overflows,
  // so the zoom is 780 / 1000 = 0.78.
  return clamp_zoom(double(std::max(1, room.width() - scroll_bar)) / image.width());
}

QSize zoomed_size(QSize image, double zoom) {
  // A 3-pixel side at 0.1 rounds to 0 and is raised to 1.
  return QSize(std::max(1, int(std::lround(image.width() * zoom))),
               std::max(1, int(std::lround(image.height() * zoom))));
}

QImage reduced_for_display(const QImage& image, QSize size) {
  if (image.isNull() || size.isEmpty()) return QImage();
  QImage source = image;
  // A 1-bit image becomes grey and an indexed one 32-bit before scaling, so averaging yields
  // intermediate shades. The target size is used as given, without keeping the aspect ratio.
  if (image.depth() == 1) {
    source = image.convertToFormat(QImage::Format_Grayscale8);
  } else if (image.format() == QImage::Format_Indexed8) {
    source = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                           : QImage::Format_RGB32);
  }
  // Qt's smooth reduction averages every source pixel a screen pixel covers.
  return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace viewer
