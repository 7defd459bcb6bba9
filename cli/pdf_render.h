// Rendering a PDF page with Poppler, for pages that are not one scanned image (several
// images, vector drawing, born-digital text).
#ifndef ORVANE_CLI_PDF_RENDER_H
#define ORVANE_CLI_PDF_RENDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace cli {

// The resolution pages are rendered at for the decision: enough for the letters of body
// text to keep their shapes (11 pt text is about 23 pixels high), a ninth of the pixels of
// 450 dpi.
constexpr int kPdfRenderDpi = 150;

// Renders page index (from 0) of the PDF in bytes as Poppler displays it (its /Rotate
// applied) into an 8-bit grey image at dpi. A page whose rendering would exceed the kit's
// size limits is refused before rendering. Returns false with error on failure. Renders
// one page at a time across threads (Poppler's global state is shared).
bool render_pdf_page(const std::vector<uint8_t>& bytes, int index, int dpi,
                     imaging::Image* image, std::string* error);

}  // namespace cli

#endif  // ORVANE_CLI_PDF_RENDER_H
