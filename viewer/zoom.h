// How much of a page a view shows: the zoom modes, their limits and steps, and the screen
// image of a page drawn smaller than its pixels. Only the display is scaled; the document's
// image is never touched.
#ifndef ORVANE_VIEWER_ZOOM_H
#define ORVANE_VIEWER_ZOOM_H

#include <QImage>
#include <QSize>

namespace viewer {

enum class ZoomMode {
  kFixed,     // a factor the user chose (100 % at first, as the original viewer showed pages)
  kFitPage,   // the whole page in the window, re-fitted when the window changes size
  kFitWidth,  // the page's width in the window, scrolled vertically
};

// 2 % shows an A0 page at 600 dpi within a screen; 800 % makes a pixel of a 600 dpi scan
// large enough to see its edge.
constexpr double kMinZoom = 0.02;
constexpr double kMaxZoom = 8.0;

double clamp_zoom(double zoom);

// The next step of Zoom In (larger) and Zoom Out (smaller) from zoom: the steps users know
// from other viewers (..., 50 %, 67 %, 75 %, 100 %, 150 %, 200 %, ...), within the limits. A
// zoom between two steps goes to the nearer one in that direction; at a limit it stays.
double zoom_in_step(double zoom);
double zoom_out_step(double zoom);

// The factor that shows the whole image within room, or its whole width (scroll_bar is the
// width a vertical scroll bar takes when the page at that width is taller than room). Within
// the limits; 1 for an empty image or room.
double fit_page_zoom(QSize image, QSize room);
double fit_width_zoom(QSize image, QSize room, int scroll_bar);

// The size of the image at zoom: each side rounded, at least 1 pixel.
QSize zoomed_size(QSize image, double zoom);

// The screen image of a page drawn at size, smaller than its own: averaged, so that thin
// strokes of a 1-bit page stay visible as grey instead of dropping out. A 1-bit image is
// averaged as grey; others keep their colours and alpha.
QImage reduced_for_display(const QImage& image, QSize size);

}  // namespace viewer

#endif  // ORVANE_VIEWER_ZOOM_H
