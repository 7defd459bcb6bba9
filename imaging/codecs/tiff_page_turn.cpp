/*
 * Turns one TIFF page by rotating its stored samples. read_sample_layout first reads the page's
 * layout and coding fields into a SampleLayout. unturnable then refuses layouts that cannot be
 * re-encoded unchanged. read_planes decodes every strip or tile into one buffer per plane, and
 * turn_samples rotates each plane. set_layout and TIFFWriteEncodedStrip write the result as a
 * one-page TIFF in memory. turn_tiff_page runs these steps in that order, and every later step
 * reads the same SampleLayout; the turned page is written in strips even when the source was
 * tiled.
 */
#include "tiff_page_turn.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "image_io.h"

namespace imaging {
namespace {

// The size a strip aims for when strips are cut anew; turned_rows_per_strip divides it by the row
// length, so rows of 3000 bytes give 65536 / 3000 = 21 rows.
constexpr uint64_t kTargetStripBytes = 64 * 1024;

// The fields of a page that say how its samples are laid out and coded; those it has not
// are left unset in the turned page too.
struct SampleLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t planar = PLANARCONFIG_CONTIG;
  // True only when the page stored Photometric; when it is false, photometric holds the value
  // read_sample_layout guessed, and set_layout still writes that value.
  bool has_photometric = false;
  // Each has_ flag records whether the source page carried that tag, so set_layout writes fill
  // order, predictor, sample format and T4/T6 options only when they were present.
  bool has_fill_order = false;
  uint16_t fill_order = FILLORDER_MSB2LSB;
  bool has_predictor = false;
  uint16_t predictor = PREDICTOR_NONE;
  bool has_sample_format = false;
  uint16_t sample_format = SAMPLEFORMAT_UINT;
  // Empty extra_samples means no ExtraSamples tag. The three map vectors are filled only for
  // palette pages, with 2^bits entries each, and set_layout writes a colour map only when they are
  // non-empty.
  std::vector<uint16_t> extra_samples;
  std::vector<uint16_t> map_red, map_green, map_blue;
  bool has_t4 = false;
  uint32_t t4_options = 0;
  bool has_t6 = false;
  uint32_t t6_options = 0;
  uint16_t subsampling_h = 1;
  uint16_t subsampling_v = 1;
  bool tiled = false;
  // read_sample_layout clamps this to [1, height], so the strip loops always advance by at least
  // one row.
  uint32_t rows_per_strip = 0;

  // With a single sample, a separate planar configuration stores the same bytes as a contiguous
  // one, so only several samples give several planes. pixel_bits is the width of one pixel within
  // a plane's row: 8-bit RGB gives 24 bits when contiguous and 8 when separate.
  bool separate() const { return planar == PLANARCONFIG_SEPARATE && samples > 1; }
  int planes() const { return separate() ? samples : 1; }
  int pixel_bits() const { return separate() ? bits : bits * samples; }
};

// Fills p from the directory the handle is currently on. It fails only when the width or height is
// missing or zero, or when a palette page lacks a colour map or has more than 16 bits; fields read
// through TIFFGetFieldDefaulted take libtiff's defaults when absent.
bool read_sample_layout(TIFF* tif, SampleLayout* p, std::string* error) {
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p->width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p->height) || p->width == 0 || p->height == 0) {
    *error = "TIFF page without a size";
    return false;
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p->bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p->samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p->compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p->planar);
  p->has_photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p->photometric) != 0;
  // The guess: three or more samples means RGB, one bit means min-is-white, and anything else
  // means min-is-black.
  if (!p->has_photometric) {
    p->photometric = p->samples >= 3 ? PHOTOMETRIC_RGB
                     : p->bits == 1  ? PHOTOMETRIC_MINISWHITE
                                     : PHOTOMETRIC_MINISBLACK;
  }
  p->has_fill_order = TIFFGetField(tif, TIFFTAG_FILLORDER, &p->fill_order) != 0;
  p->has_predictor = TIFFGetField(tif, TIFFTAG_PREDICTOR, &p->predictor) != 0;
  p->has_sample_format = TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &p->sample_format) != 0;
  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra != nullptr) {
    // The values are copied into the layout, so they stay usable after the handle reads further.
    p->extra_samples.assign(extra, extra + extra_count);
  }
  if (p->photometric == PHOTOMETRIC_PALETTE) {
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue ||
        p->bits > 16) {
      *error = "TIFF palette page without a colour map";
      return false;
    }
    // A palette holds 2^bits entries per channel, so 4-bit pixels give 16 entries; the bits > 16
    // check above bounds both this shift and the copy.
    const size_t entries = size_t{1} << p->bits;
    p->map_red.assign(red, red + entries);
    p->map_green.assign(green, green + entries);
    p->map_blue.assign(blue, blue + entries);
  }
  p->has_t4 = TIFFGetField(tif, TIFFTAG_T4OPTIONS, &p->t4_options) != 0;
  p->has_t6 = TIFFGetField(tif, TIFFTAG_T6OPTIONS, &p->t6_options) != 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &p->subsampling_h, &p->subsampling_v);
  p->tiled = TIFFIsTiled(tif) != 0;
  // The strip height is seeded with the page height, so a page without the tag reads as one strip.
  // The clamp then bounds any stored value, so an oversized 0xFFFFFFFF becomes the height and a 0
  // becomes 1.
  p->rows_per_strip = p->height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &p->rows_per_strip);
  p->rows_per_strip = std::clamp<uint32_t>(p->rows_per_strip, 1, p->height);
  return true;
}

// Why the samples of a page cannot be turned and written back as they were; "" when they can.
std::string unturnable(const SampleLayout& p) {
  // The checks run in order and the first match is the reason returned; the empty string means the
  // page can be turned.
  if (p.compression == COMPRESSION_OJPEG) {
    return "old-style JPEG compression, which cannot be written again";
  }
  if (p.compression != COMPRESSION_NONE && !TIFFIsCODECConfigured(p.compression)) {
    return "compression " + std::to_string(p.compression) + ", which this build cannot code";
  }
  // Only JPEG pages are decoded with RGB conversion (see turn_tiff_page), so subsampled YCbCr
  // under any other compression is refused.
  if (p.photometric == PHOTOMETRIC_YCBCR && p.compression != COMPRESSION_JPEG &&
      (p.subsampling_h != 1 || p.subsampling_v != 1)) {
    return "subsampled YCbCr samples";
  }
  // A pixel above 64 bits would not fit the uint64_t that bits_at and put_bits carry.
  if (p.bits == 0 || p.bits > 64 || p.samples == 0) return "a sample layout it cannot read";
  return "";
}

// Reads every sample of the page, plane by plane, rows of row_bytes.
bool read_planes(TIFF* tif, const SampleLayout& p, uint64_t row_bytes,
                 std::vector<std::vector<uint8_t>>* planes, std::string* error) {
  const uint64_t plane_bytes = row_bytes * p.height;
  // The total size is checked against decode_limits before anything is allocated; 10000 × 10000
  // pixels at 24 bits needs 300,000,000 bytes.
  if (plane_bytes * static_cast<uint64_t>(p.planes()) >
      static_cast<uint64_t>(decode_limits().max_bytes)) {
    *error = "image too large: " + std::to_string(p.width) + " x " + std::to_string(p.height);
    return false;
  }
  // Every plane starts zero-filled at plane_bytes.
  planes->assign(static_cast<size_t>(p.planes()), std::vector<uint8_t>(plane_bytes));
  if (p.tiled) {
    uint32_t tile_width = 0, tile_height = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_height);
    const uint64_t tile_size = TIFFTileSize64(tif);
    // tile_row is the byte length of one decoded tile row. It is the source stride inside tile,
    // which differs from row_bytes, the stride of the plane.
    const uint64_t tile_row = TIFFTileRowSize64(tif);
    if (tile_width == 0 || tile_height == 0 || tile_size == 0 || tile_row == 0 ||
        tile_size > static_cast<uint64_t>(decode_limits().max_bytes)) {
      *error = "bad TIFF tile size";
      return false;
    }
    std::vector<uint8_t> tile(tile_size);
    for (int s = 0; s < p.planes(); ++s) {
      uint8_t* plane = (*planes)[static_cast<size_t>(s)].data();
      for (uint32_t y0 = 0; y0 < p.height; y0 += tile_height) {
        // The last band of tiles is cut at the image's bottom: with height 100 and tiles 64 rows
        // high, the second band copies 36 rows.
        const uint32_t rows = std::min(tile_height, p.height - y0);
        for (uint32_t x0 = 0; x0 < p.width; x0 += tile_width) {
          // Maps a pixel position and plane to the tile that holds it; for contiguous pages s is
          // only 0.
          const uint32_t index = TIFFComputeTile(tif, x0, y0, 0, static_cast<uint16_t>(s));
          if (TIFFReadEncodedTile(tif, index, tile.data(), static_cast<tmsize_t>(tile_size)) < 0) {
            *error = "damaged TIFF tile " + std::to_string(index);
            return false;
          }
          // Tile widths are multiples of 16, so every tile starts on a byte.
          const uint64_t offset = uint64_t{x0} * static_cast<uint64_t>(p.pixel_bits()) / 8;
          // Each row copies the smaller of a tile row and what remains of the image row, so
          // right-edge tiles drop their padding columns: with row_bytes 300, tile_row 128 and
          // offset 256, 44 bytes are copied.
          const uint64_t bytes = std::min(tile_row, row_bytes - offset);
          for (uint32_t r = 0; r < rows; ++r) {
            std::memcpy(plane + (y0 + r) * row_bytes + offset, tile.data() + r * tile_row, bytes);
          }
        }
      }
    }
    return true;
  }
  for (int s = 0; s < p.planes(); ++s) {
    uint8_t* plane = (*planes)[static_cast<size_t>(s)].data();
    for (uint32_t y0 = 0; y0 < p.height; y0 += p.rows_per_strip) {
      const uint32_t rows = std::min(p.rows_per_strip, p.height - y0);
      const uint32_t index = TIFFComputeStrip(tif, y0, static_cast<uint16_t>(s));
      const auto wanted = static_cast<tmsize_t>(row_bytes * rows);
      // Strips decode straight into their place in the plane. The last strip may hold fewer rows,
      // and a strip that yields any other byte count than rows × row_bytes counts as damage.
      if (TIFFReadEncodedStrip(tif, index, plane + y0 * row_bytes, wanted) != wanted) {
        *error = "damaged TIFF strip " + std::to_string(index);
        return false;
      }
    }
  }
  return true;
}

// Writes p's tags onto the output handle with the turned size and the chosen strip height.
// Orientation is always top-left because the samples themselves are already turned.
void set_layout(TIFF* out, const SampleLayout& p, uint32_t width, uint32_t height,
                uint32_t rows_per_strip, int jpeg_quality) {
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, p.bits);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, p.samples);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, p.planar);
  TIFFSetField(out, TIFFTAG_COMPRESSION, p.compression);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, p.photometric);
  TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (p.has_fill_order) TIFFSetField(out, TIFFTAG_FILLORDER, p.fill_order);
  if (p.has_predictor) TIFFSetField(out, TIFFTAG_PREDICTOR, p.predictor);
  if (p.has_sample_format) TIFFSetField(out, TIFFTAG_SAMPLEFORMAT, p.sample_format);
  if (!p.extra_samples.empty()) {
    TIFFSetField(out, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(p.extra_samples.size()),
                 p.extra_samples.data());
  }
  if (!p.map_red.empty()) {
    TIFFSetField(out, TIFFTAG_COLORMAP, p.map_red.data(), p.map_green.data(), p.map_blue.data());
  }
  if (p.has_t4) TIFFSetField(out, TIFFTAG_T4OPTIONS, p.t4_options);
  if (p.has_t6) TIFFSetField(out, TIFFTAG_T6OPTIONS, p.t6_options);
  // JPEG quality is clamped to 1..100. YCbCr JPEG pages also get RGB colour mode, so libtiff takes
  // the RGB samples it is given and stores them as YCbCr with the source's subsampling.
  if (p.compression == COMPRESSION_JPEG) {
    TIFFSetField(out, TIFFTAG_JPEGQUALITY, std::clamp(jpeg_quality, 1, 100));
    if (p.photometric == PHOTOMETRIC_YCBCR) {
      TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, p.subsampling_h, p.subsampling_v);
      TIFFSetField(out, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
  }
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
}

// Rows a strip of the turned page: the page's own where its rows keep their length, else
// a fax page whole and others in strips of about 64 KiB (JPEG's in whole MCU rows).
uint32_t turned_rows_per_strip(const SampleLayout& p, bool same_rows, uint32_t height,
                               uint64_t row_bytes) {
  // A half turn keeps the row length, so an untiled source can keep its own strip height.
  if (same_rows && !p.tiled) return std::min(p.rows_per_strip, height);
  if (p.compression == COMPRESSION_CCITTFAX3 || p.compression == COMPRESSION_CCITTFAX4 ||
      p.compression == COMPRESSION_CCITTRLE || p.compression == COMPRESSION_CCITTRLEW) {
    return height;
  }
  // The max with 1 keeps the division defined when row_bytes is 0. The clamp keeps the result
  // between 1 and height, so a row over 64 KiB still gets one row per strip.
  auto rows = static_cast<uint32_t>(std::clamp<uint64_t>(kTargetStripBytes / std::max<uint64_t>(row_bytes, 1), 1, height));
  // Rounds up to a multiple of 16: 21 rows become 32, then the min caps the result at the page
  // height.
  if (p.compression == COMPRESSION_JPEG) rows = (rows + 15) / 16 * 16;
  return std::min(rows, height);
}

// Reads count bits starting at bit offset bit, most significant first, and returns them
// right-aligned: from byte 0b10110000, bit 1 and count 3 give 0b011 = 3.
uint64_t bits_at(const uint8_t* row, uint64_t bit, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i, ++bit) v = v << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
  return v;
}

// Writes the low count bits of v from bit offset bit, most significant first. Each bit is set or
// cleared, so the target need not be zero, and bits outside the range are left as they were.
void put_bits(uint8_t* row, uint64_t bit, int count, uint64_t v) {
  for (int i = count - 1; i >= 0; --i, ++bit) {
    const auto mask = static_cast<uint8_t>(0x80u >> (bit & 7));
    if ((v >> i) & 1u) {
      row[bit >> 3] |= mask;
    } else {
      row[bit >> 3] &= static_cast<uint8_t>(~mask);
    }
  }
}

// A half turn of a row of 1-bit pixels: the bytes in reverse order, each byte's bits
// reversed, then shifted left over the padding bits that were at the row's end.
void turn_bilevel_row(const uint8_t* from, uint8_t* to, uint32_t width, uint64_t row_bytes) {
  // The bit-reversal table is built once, on the first call.
  static const auto reversed = [] {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
      int r = 0;
      for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
      table[static_cast<size_t>(b)] = static_cast<uint8_t>(r);
    }
    return table;
  }();
  for (uint64_t i = 0; i < row_bytes; ++i) to[i] = reversed[from[row_bytes - 1 - i]];
  // pad is the number of padding bits at the row's end, from 0 to 7: width 10 with 2-byte rows
  // gives pad 6. After the reversal those bits lead byte 0, and the shift across byte boundaries
  // moves the ten pixels to the front.
  const int pad = static_cast<int>(row_bytes * 8 - width);
  if (pad == 0) return;
  for (uint64_t i = 0; i < row_bytes; ++i) {
    // The last byte shifts in zeros from beyond the row, so the new padding bits are zero.
    const int next = i + 1 < row_bytes ? to[i + 1] : 0;
    to[i] = static_cast<uint8_t>(to[i] << pad | next >> (8 - pad));
  }
}

}  // namespace

// Orientation 0 counts as top-left. A half-turned orientation adds 180 degrees, so rotation 90
// with orientation 3 gives 270; mirrored and transposed orientations give -1.
int stored_turn(int rotation, int orientation) {
  if (orientation == 0 || orientation == ORIENTATION_TOPLEFT) return rotation % 360;
  if (orientation == ORIENTATION_BOTRIGHT) return (rotation + 180) % 360;
  return -1;
}

std::vector<uint8_t> turn_samples(const std::vector<uint8_t>& samples, uint32_t width,
                                  uint32_t height, uint64_t row_bytes, int pixel_bits,
                                  int rotation) {
  const bool quarter = rotation == 90 || rotation == 270;
  const uint32_t out_width = quarter ? height : width;
  const uint32_t out_height = quarter ? width : height;
  const uint64_t out_row = (uint64_t{out_width} * static_cast<uint64_t>(pixel_bits) + 7) / 8;
  std::vector<uint8_t> out(out_row * out_height);
  // This fast path covers 1-bit half turns whose source rows have exactly the minimal length. Rows
  // with extra stride bytes take the general path below.
  if (rotation == 180 && pixel_bits == 1 && out_row == row_bytes) {
    for (uint32_t y = 0; y < height; ++y) {
      turn_bilevel_row(samples.data() + (height - 1 - y) * row_bytes, out.data() + y * out_row,
                       width, row_bytes);
    }
    return out;
  }
  const bool whole_bytes = pixel_bits % 8 == 0;
  const auto bytes = static_cast<size_t>(pixel_bits / 8);
  // The loop walks the output pixels and fetches each one from the source. For a 90-degree turn of
  // a 4 × 3 source, output (0,0) takes source (0,2), the bottom-left pixel. out starts zeroed and
  // put_bits touches only pixel bits, so the padding bits stay zero.
  for (uint32_t y = 0; y < out_height; ++y) {
    uint8_t* to = out.data() + y * out_row;
    for (uint32_t x = 0; x < out_width; ++x) {
      uint32_t sx = 0, sy = 0;
      if (rotation == 90) {
        sx = y;
        sy = height - 1 - x;
      } else if (rotation == 270) {
        sx = width - 1 - y;
        sy = x;
      } else {
        sx = width - 1 - x;
        sy = height - 1 - y;
      }
      // Source rows use the caller's row_bytes as stride, which may exceed the minimal row length.
      const uint8_t* from = samples.data() + sy * row_bytes;
      if (whole_bytes) {
        // Pixels of whole bytes are copied as bytes; depths such as 1, 2, 4 or 12 bits are copied
        // bit by bit.
        std::memcpy(to + x * bytes, from + sx * bytes, bytes);
      } else {
        put_bits(to, uint64_t{x} * static_cast<uint64_t>(pixel_bits), pixel_bits,
                 bits_at(from, uint64_t{sx} * static_cast<uint64_t>(pixel_bits), pixel_bits));
      }
    }
  }
  return out;
}

bool turn_tiff_page(TiffPages* pages, int page_index, int stored_rotation, bool little_endian,
                    bool big_tiff, int jpeg_quality, TurnedTiffPage* out, std::string* error) {
  // The handle stays owned by pages; it is not closed here.
  TIFF* tif = pages->page(page_index, error);
  if (tif == nullptr) return false;
  SampleLayout p;
  if (!read_sample_layout(tif, &p, error)) return false;
  if (const std::string why = unturnable(p); !why.empty()) {
    *error = "a TIFF page with " + why + " cannot be turned without changing it";
    return false;
  }
  if (p.compression == COMPRESSION_JPEG && p.photometric == PHOTOMETRIC_YCBCR) {
    // libjpeg gives and takes RGB; the page is stored as YCbCr again.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  // Once colour mode is RGB, libtiff hands back three 8-bit samples per pixel, whatever the stored
  // layout.
  const int pixel_bits = p.compression == COMPRESSION_JPEG && p.photometric == PHOTOMETRIC_YCBCR
                             ? 8 * 3
                             : p.pixel_bits();
  const uint64_t row_bytes = (uint64_t{p.width} * static_cast<uint64_t>(pixel_bits) + 7) / 8;
  // Reading and turning assume rows of exactly row_bytes, so the page is refused when libtiff's
  // scanline size disagrees.
  if (TIFFScanlineSize64(tif) != row_bytes) {
    *error = "a TIFF page whose rows are not " + std::to_string(row_bytes) + " bytes";
    return false;
  }
  TiffMemory& memory = pages->memory();
  // Messages are cleared before decoding, so any message libtiff reports while reading this page
  // makes it refused as not decoding cleanly.
  memory.clear_messages();
  std::vector<std::vector<uint8_t>> planes;
  if (!read_planes(tif, p, row_bytes, &planes, error)) return false;
  if (!memory.first_message().empty()) {
    *error = "the page does not decode cleanly: " + memory.first_message();
    return false;
  }

  const bool quarter = stored_rotation == 90 || stored_rotation == 270;
  const uint32_t width = quarter ? p.height : p.width;
  const uint32_t height = quarter ? p.width : p.height;
  const uint64_t turned_row = (uint64_t{width} * static_cast<uint64_t>(pixel_bits) + 7) / 8;
  for (auto& plane : planes) {
    // Each plane is turned on its own, with the same size and depth, so separate planes stay
    // separate.
    plane = turn_samples(plane, p.width, p.height, row_bytes, pixel_bits, stored_rotation);
  }

  out->file.clear();
  out->lossy = p.compression == COMPRESSION_JPEG;
  TiffMemory written;
  written.out = &out->file;
  // The libtiff open mode is "w" plus "l" or "b" for byte order and "8" for BigTIFF, so "wl8"
  // writes a little-endian BigTIFF.
  const std::string mode = std::string("w") + (little_endian ? "l" : "b") + (big_tiff ? "8" : "");
  TiffHandle writer(open_tiff_memory(&written, mode.c_str()));
  if (!writer) {
    *error = "cannot start a TIFF page: " + written.first_error;
    return false;
  }
  // Only a half turn keeps the row length, so !quarter is passed as same_rows.
  const uint32_t rows_per_strip = turned_rows_per_strip(p, !quarter, height, turned_row);
  set_layout(writer.get(), p, width, height, rows_per_strip, jpeg_quality);
  // The strip count rounds up: height 100 with 21 rows per strip gives 5 strips, the last holding
  // 16 rows.
  const uint32_t strips_per_plane = (height + rows_per_strip - 1) / rows_per_strip;
  for (size_t s = 0; s < planes.size(); ++s) {
    for (uint32_t k = 0; k < strips_per_plane; ++k) {
      const uint32_t y0 = k * rows_per_strip;
      const uint32_t rows = std::min(rows_per_strip, height - y0);
      // Strips of separate planes are numbered plane after plane, with all strips of plane 0
      // first.
      const auto index = static_cast<uint32_t>(s * strips_per_plane + k);
      if (TIFFWriteEncodedStrip(writer.get(), index, planes[s].data() + y0 * turned_row,
                                static_cast<tmsize_t>(rows * turned_row)) < 0) {
        *error = "cannot encode the turned page: " + written.first_message();
        return false;
      }
    }
  }
  if (!TIFFWriteDirectory(writer.get())) {
    *error = "cannot encode the turned page: " + written.first_message();
    return false;
  }
  // Closing flushes the file into out->file. Errors libtiff reports while closing are checked
  // after it.
  TIFFClose(writer.release());
  if (!written.first_error.empty()) {
    *error = "cannot encode the turned page: " + written.first_error;
    return false;
  }
  return true;
}

}  // namespace imaging
