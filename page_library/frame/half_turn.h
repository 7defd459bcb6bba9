// Turning a page by half a turn (180 degrees): pixel (x, y) of a page of width w and r rows
// becomes pixel (w - 1 - x, r - 1 - y).
#ifndef ORVANE_FRAME_HALF_TURN_H
#define ORVANE_FRAME_HALF_TURN_H

#include <cstdint>

#include "frame/page_bitmap.h"

// Size of the bounding box of a width × rows page turned by angle_degrees:
// ceil(w |cos| + r |sin|) by ceil(r |cos| + w |sin|). Multiples of 90 degrees are exact
// (a half-turn keeps width and rows); no rounding residue adds a row or a column.
void turned_size(int32_t width, int32_t rows, double angle_degrees, int32_t* turned_width,
                 int32_t* turned_rows);

// Writes source turned by half a turn into target.
//   source: read only; non-negative stride.
//   target: initialised with page_bitmap_init to the source's width and rows, the stride
//           of page_bitmap_stride and the source's ink_is_zero.
// The data bytes of every target row are written; bits beyond the width in the last data
// byte become 0, and the bytes after the data bytes keep the target's fill. The padding of
// the source never reaches the target. Returns 0.
int32_t turn_half(const PageBitmap* source, PageBitmap* target);

#endif  // ORVANE_FRAME_HALF_TURN_H
