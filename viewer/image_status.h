// The texts of the status bar's image panes: what the active window shows.
#ifndef ORVANE_VIEWER_IMAGE_STATUS_H
#define ORVANE_VIEWER_IMAGE_STATUS_H

#include <QString>

namespace imaging {
class Image;
}

namespace viewer {

// "2480 x 3508, 300 dpi, 1 bit, page 2 of 3": size in pixels, resolution ("300 x 150 dpi"
// when the two differ), bit depth and the page of the file shown (page_index from 0). Empty
// without an image.
QString image_status_text(const imaging::Image* image, int page_index, int page_count);

// "25 %", "100 %", "800 %"; fractions of a per cent below 10 % ("2.5 %").
QString zoom_status_text(double zoom);

}  // namespace viewer

#endif  // ORVANE_VIEWER_IMAGE_STATUS_H
