// The chunks of a PNG file, read from its bytes, and the ancillary ones carried from a
// PNG into the PNG written from its pixels. The writer (png_codec.cpp) stores pixels,
// palette, transparency and resolution; text (tEXt, zTXt, iTXt with XMP), colour (iCCP,
// gAMA, cHRM, sRGB, sBIT), bKGD, tIME, eXIf and chunks no library knows live only in the
// file, so fix copies them byte for byte, CRC included, to the same place relative to PLTE
// and IDAT.
#ifndef ORVANE_IMAGING_PNG_CHUNKS_H
#define ORVANE_IMAGING_PNG_CHUNKS_H

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

struct PngChunk {
  std::string type;               // four letters: "IHDR", "tEXt"
  std::vector<uint8_t> data;
  uint32_t crc = 0;               // as stored
  bool after_image_data = false;  // comes after the IDAT chunks
  bool operator==(const PngChunk&) const = default;
};

// Every chunk of a PNG file, in order, up to IEND. Returns false with error when the
// file is not a PNG or a chunk runs past the end of the file.
bool read_png_chunks(const std::vector<uint8_t>& file, std::vector<PngChunk>* chunks,
                     std::string* error);

// Whether two PNGs store their samples alike: the same bit depth, colour type and PLTE.
bool same_png_layout(const std::vector<PngChunk>& a, const std::vector<PngChunk>& b);

// The chunks that describe the image beyond its samples: the ancillary chunks but tRNS
// (the transparency of the samples, which the writer stores itself), in order. Without
// same_layout, also without bKGD, sBIT and hIST, whose values are given in terms of the
// stored samples or palette and do not hold for samples stored another way.
std::vector<PngChunk> png_metadata_chunks(const std::vector<PngChunk>& chunks, bool same_layout);

// Writes `encoded` (a PNG of the turned pixels from the kit's writer) with the ancillary
// chunks of `source` in their places: those before PLTE before it, those between PLTE and
// IDAT after it, those after IDAT after it, each byte for byte. The writer's own pHYs
// gives way to the source's (or to none); its tRNS gives way to the source's when the
// layout is the same. When the writer stored the samples another way (a 16-bit or grey
// and alpha source, one with a transparent colour), bKGD, sBIT, hIST and tRNS of the
// source are dropped (see png_metadata_chunks) and the writer's tRNS stays.
// Unknown chunks are kept whether or not they are marked safe to copy: on an archive's
// only copy a chunk a reader may ignore does less harm than a chunk lost.
bool carry_png_metadata(const std::vector<uint8_t>& source, const std::vector<uint8_t>& encoded,
                        std::vector<uint8_t>* out, std::string* error);

// Swaps the horizontal and vertical resolution of the pHYs chunk of a PNG file's bytes, CRC
// and all, for a page turned by a quarter, whose width was its height. Returns false with
// error when the file's chunks cannot be read; a file without pHYs, or with pixels as wide
// as they are high, comes back as it was.
bool swap_png_resolution(std::vector<uint8_t>* file, std::string* error);

}  // namespace imaging

#endif  // ORVANE_IMAGING_PNG_CHUNKS_H
