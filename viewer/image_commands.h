// The two image commands' work, apart from any window: a one-bit copy of an image, and a
// one-bit page put the right way up by the page library. Neither changes its source.
#ifndef ORVANE_VIEWER_IMAGE_COMMANDS_H
#define ORVANE_VIEWER_IMAGE_COMMANDS_H

#include <cstdint>
#include <memory>

#include <QString>

#include "image.h"

namespace viewer {

// "Decrease Color Depth": a copy of source reduced to 1 bit per pixel by the kit's rule
// (palette entry 0 black, entry 1 white; black exactly when red + green + blue <= 382).
// Null when memory is short or the source is empty.
std::unique_ptr<imaging::Image> decrease_color_depth(const imaging::Image& source);

struct PageCorrection {
  int32_t status = 0;                     // what Orvane_Run returned
  std::unique_ptr<imaging::Image> image;  // the page the library handed back; may be empty
};

// "Up side down correction": hands a copy of the 1-bit source to the page library through
// its five exports (open a session, run it on a packed bitmap block, fetch the page, build
// an image from it, release the fetched block and the session) and returns what came back.
// The page is handed over with an exactly black and white palette (the darker entry black),
// which the library's reading of palette entry 0 needs, and comes back in the source's own
// colours. The block handed to the run is freed once the run has returned. The returned
// image keeps the source's resolution: the library turns or copies the page, never rescales
// it, but the bitmap it hands back carries no resolution.
PageCorrection correct_page_orientation(const imaging::Image& source);

// A sentence for a user saying why a page library run failed (status not 0).
QString page_library_status_text(int32_t status);

}  // namespace viewer

#endif  // ORVANE_VIEWER_IMAGE_COMMANDS_H
