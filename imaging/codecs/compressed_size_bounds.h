// How many pixels a compressed stream of a given length can possibly hold, so that a decoder
// refuses a header claiming more than its file's bytes can fill before it allocates the
// pixels: a 1,367-byte PNG may claim 16384 x 16384 16-bit RGBA, and decoding it as far as
// the missing data would take a gigabyte first.
#ifndef ORVANE_IMAGING_CODECS_COMPRESSED_SIZE_BOUNDS_H
#define ORVANE_IMAGING_CODECS_COMPRESSED_SIZE_BOUNDS_H

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// The total length of the IDAT chunks of a PNG file's bytes, walking the chunks from the
// signature; a chunk running past the end of the file counts up to the end and stops the walk.
uint64_t png_image_data_bytes(const std::vector<uint8_t>& file);

// Whether `image_data_bytes` of zlib stream can inflate to the rows of a width x height
// image of bits_per_pixel (as stored: bit depth times channels). Deflate turns one byte
// into at most about 1032, so anything shorter than the packed pixels over that ratio
// cannot be a whole image. false with error ("PNG image data too short for 16384 x 16384:
// 1240 bytes") otherwise.
bool png_data_can_fill(uint64_t image_data_bytes, uint32_t width, uint32_t height,
                       int bits_per_pixel, std::string* error);

// Whether a JPEG file of file_bytes can hold a width x height picture: Huffman-coded scans
// spend at least one bit on every 8 x 8 block of a full-resolution component; arithmetic
// coding of blank blocks goes far lower, so arithmetic streams are only held to a loose
// bound. Takes no error text: the JPEG decoder builds its own between setjmp and longjmp.
bool jpeg_data_can_fill(uint64_t file_bytes, int64_t width, int64_t height, bool arithmetic);

}  // namespace imaging

#endif  // ORVANE_IMAGING_CODECS_COMPRESSED_SIZE_BOUNDS_H
