// The packed device-independent bitmap: a DIB header, colour masks where the header asks for
// them, the palette and the pixel rows. The form of the global blocks exchanged with the page
// library and, behind a 14-byte file header, of BMP files.
#ifndef ORVANE_IMAGING_PACKED_DIB_H
#define ORVANE_IMAGING_PACKED_DIB_H

#include <cstddef>
#include <cstdint>

#include "image.h"

namespace imaging {

// Decodes the DIB whose header starts at data[0]; size bytes are readable.
//   pixel_offset: where the pixel rows start, counted from data; 0 means right after the
//                 header, the masks and the palette (a packed DIB).
//   what:         the name used in error texts ("BMP", "DIB").
// Accepts the core, info, v2 to v5 headers; 1, 4, 8, 16, 24 and 32 bits per pixel; RLE8,
// RLE4 and bit fields; bottom-up and top-down rows. 16 and 32 bpp become 24 bpp, with alpha
// when the header gives an alpha mask and some pixel is not fully transparent. Resolution
// from the header's pixels per metre (96 when 0). Every length and offset is checked against
// size. On failure returns false, image empty with its last_error set.
bool read_packed_dib(const uint8_t* data, size_t size, size_t pixel_offset, const char* what,
                     Image* image);

// Bytes of the packed DIB of a valid image: 40-byte header, palette, rows.
size_t packed_dib_size(const Image& image);

// Writes the packed DIB of a valid image into out, packed_dib_size(image) bytes: a 40-byte
// header (resolution in pixels per metre, colours used = palette entries), the palette as
// blue, green, red, 0 and the rows bottom-up, each padded to 4 bytes. Alpha is not written.
void write_packed_dib(const Image& image, uint8_t* out);

}  // namespace imaging

#endif  // ORVANE_IMAGING_PACKED_DIB_H
