// Turning a page by a quarter turn, for the analysis of pages whose text lines run up or
// down the page. Rows of a PageBitmap keep the order of the picture's bottom-up rows (row 0
// is the bottom line of the page as seen), so "clockwise" is meant as the page is seen.
#ifndef ORVANE_DECISION_QUARTER_TURN_H
#define ORVANE_DECISION_QUARTER_TURN_H

#include <cstdint>

#include "frame/page_bitmap.h"

// Writes source turned by a quarter turn clockwise (as seen) into turned: a page of width w
// and r rows becomes a page of width r and w rows; pixel (x, row) of the source becomes
// pixel (row, w - 1 - x).
//   source: read only; its stride may be negative.
//   turned: cleared first (its old pixels are freed), then allocated through the library's
//           allocator with the stride of page_bitmap_stride and the source's ink_is_zero.
// Bits beyond the width of a turned row are blank paper. Returns 0; 3 when an argument is
// missing or the source has no pixels; 1 when memory runs out (turned left cleared).
int32_t turn_page_quarter_clockwise(const PageBitmap* source, PageBitmap* turned);

#endif  // ORVANE_DECISION_QUARTER_TURN_H
