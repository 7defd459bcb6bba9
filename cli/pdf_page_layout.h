// What a PDF page shows and how: its rotation (/Rotate, inherited through the page tree),
// whether it is one scanned image, and how that image is placed, so that a verdict can be
// about the page as a viewer displays it.
#ifndef ORVANE_CLI_PDF_PAGE_LAYOUT_H
#define ORVANE_CLI_PDF_PAGE_LAYOUT_H

#include <qpdf/QPDFObjectHandle.hh>

#include <string>

#include "image.h"

namespace cli {

// An affine map in PDF's order: a point (x, y) goes to (a x + c y + e, b x + d y + f).
struct PdfMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// `first` applied, then `then` (PDF's "first x then").
PdfMatrix concat(const PdfMatrix& first, const PdfMatrix& then);

// Where an image's pixels go on the screen: the screen directions (x right, y down) of one
// step along an image row (column index) and of one step down its rows, each one of
// (+1, 0), (-1, 0), (0, +1), (0, -1).
struct ScreenPlacement {
  int column_dx = 1, column_dy = 0;
  int row_dx = 0, row_dy = 1;
  // Spelled out: this header is also compiled as C++17 (see cli/CMakeLists.txt).
  bool operator==(const ScreenPlacement& o) const {
    return column_dx == o.column_dx && column_dy == o.column_dy && row_dx == o.row_dx &&
           row_dy == o.row_dy;
  }
};

// The placement on the screen of an image drawn with the matrix ctm (the unit square to
// the page, PDF's image space) on a page shown turned clockwise by rotate degrees (a
// multiple of 90). False when the matrix is degenerate (both image axes along one screen
// axis, or zero).
bool screen_placement(const PdfMatrix& ctm, int rotate, ScreenPlacement* placement);

// The image as the screen shows it with placement. Any depth; the result has the depth of
// the reduction the decision makes anyway (one bit) unless the placement is upright or
// turned by half a turn, which keep the depth. False when memory is short.
bool displayed_image(const imaging::Image& source, const ScreenPlacement& placement,
                     imaging::Image* shown);

// The page's /Rotate as a viewer applies it: the page's own or the nearest ancestor's in
// the page tree, 0 when none says, brought into 0, 90, 180 or 270 (values that are not a
// multiple of 90 read as 0, as viewers show them).
int effective_rotation(QPDFObjectHandle page);

// What the page's content draws.
struct PageContent {
  int images = 0;          // image XObjects drawn (also inside form XObjects)
  int inline_images = 0;
  int visible_text = 0;    // text-showing operators not in render mode 3 (invisible)
  int paintings = 0;       // path fills and strokes, shadings
  bool complete = true;    // false when the content was too long or could not be parsed
  QPDFObjectHandle image;  // the last image XObject drawn
  PdfMatrix image_matrix;  // and the matrix it was drawn with
  double image_cover = 0;  // the share of the page's crop box its bounding box covers
};

// Walks the page's content streams (and the form XObjects they draw). Never throws.
PageContent read_page_content(QPDFObjectHandle page);

// A page read from its one image: it draws one image XObject that covers at least
// kMinScanCover of the page, no inline image, no visible text and at most
// kMaxScanPaintings other paintings (a white background, a frame).
constexpr double kMinScanCover = 0.5;
constexpr int kMaxScanPaintings = 4;
bool is_scanned_page(const PageContent& content);

}  // namespace cli

#endif  // ORVANE_CLI_PDF_PAGE_LAYOUT_H
