// Bringing a decoded image into the page library's bilevel form.
#ifndef ORVANE_CLI_PAGE_CONVERSION_H
#define ORVANE_CLI_PAGE_CONVERSION_H

#include "frame/page_bitmap.h"
#include "image.h"

namespace cli {

// Fills page (a zero-filled or cleared record) with the image's pixels as a bottom-up
// bilevel page: page row r is image row height - 1 - r, so row 0 is the bottom line of the
// page, which is what the decision expects. A 1-bit image is taken as it is; any other depth
// is first reduced to 1 bit by the kit's rule (red + green + blue <= 382 is ink). The darker
// of the two palette entries is ink. Padding bits beyond the width are blank paper.
// Returns 0, 1 when memory is short, 3 when the image is empty.
int32_t page_from_image(const imaging::Image& image, PageBitmap* page);

// True when the page holds at least one ink pixel within its width.
bool page_has_ink(const PageBitmap& page);

}  // namespace cli

#endif  // ORVANE_CLI_PAGE_CONVERSION_H
