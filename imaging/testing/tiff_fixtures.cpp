/*
 * Builds TIFF test files in memory with libtiff and reads back the samples they store. make_tiff
 * opens a writer on a TiffMemory. For each page, write_page sets the layout tags, adds the
 * metadata from write_metadata, encodes the noise samples strip by strip or tile by tile, and then
 * ends the directory. with_exif_and_private_tag goes instead through the kit's structure reader
 * and writer. read_raw_page decodes a page into the same plane-after-plane row layout that noise
 * produces, so a RawPage can be compared byte for byte with what was written.
 */
#include "tiff_fixtures.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/tiff_memory.h"
#include "codecs/tiff_structure.h"

namespace imaging::testing {
namespace {

// Samples form separate planes only for the separate planar layout with more than one sample. A
// one-sample page is a single plane either way. Its pixel then holds one sample's bits per plane,
// or else all the samples' bits: 3 samples of 8 bits give 8 bits per pixel when separate and 24
// when contiguous.
bool separate(const TiffFixturePage& p) { return p.planar == PLANARCONFIG_SEPARATE && p.samples > 1; }
int planes_of(const TiffFixturePage& p) { return separate(p) ? p.samples : 1; }
int pixel_bits_of(const TiffFixturePage& p) { return separate(p) ? p.bits : p.bits * p.samples; }

// Noise samples of a page, plane after plane, the padding bits of each row zero.
std::vector<uint8_t> noise(const TiffFixturePage& p) {
  // Rows are rounded up to whole bytes: a width of 5 at 1 bit per pixel gives (5 + 7) / 8 = 1
  // byte.
  const uint64_t row = (uint64_t{p.width} * static_cast<uint64_t>(pixel_bits_of(p)) + 7) / 8;
  std::vector<uint8_t> samples(row * p.height * static_cast<uint64_t>(planes_of(p)));
  // The state depends only on the seed, so the same page settings always give the same bytes.
  uint32_t state = p.seed * 2654435761u + 12345u;
  for (uint8_t& b : samples) {
    state = state * 1664525u + 1013904223u;
    // Each byte is the top 8 bits of the state after one more step.
    b = static_cast<uint8_t>(state >> 24);
  }
  const uint64_t used = uint64_t{p.width} * static_cast<uint64_t>(pixel_bits_of(p));
  // Only the last byte of a row can hold padding, and the mask keeps its used high bits. For
  // example, width 5 at 1 bit gives used 5, and 0xFF00 >> 5 cut to 8 bits is 0xF8, which keeps the
  // top five bits.
  if (used % 8 != 0) {
    const auto mask = static_cast<uint8_t>(0xFF00u >> (used % 8));
    // The rows of every plane are masked, and each row's last byte sits at r * row + row - 1.
    for (uint64_t r = 0; r < p.height * static_cast<uint64_t>(planes_of(p)); ++r) {
      samples[r * row + row - 1] &= mask;
    }
  }
  return samples;
}

// Every page gets the same tags apart from the description, PageNumber and XMP, which carry the
// page index. The description counts pages from 1, while PageNumber and XMP count from 0.
void write_metadata(TIFF* tif, int page, int pages) {
  const std::string description = "page " + std::to_string(page + 1) + " of a test file";
  TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
  TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, "register of 1887");
  TIFFSetField(tif, TIFFTAG_MAKE, "Test scanner");
  TIFFSetField(tif, TIFFTAG_SOFTWARE, "scanning station 4");
  TIFFSetField(tif, TIFFTAG_DATETIME, "2026:12:15 09:30:00");
  TIFFSetField(tif, TIFFTAG_ARTIST, "archive staff");
  // PageNumber takes two values: this page's index and the number of pages.
  TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page), static_cast<uint16_t>(pages));
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>page " + std::to_string(page) +
                          "</x:xmpmeta>";
  // XMLPACKET and ICCPROFILE take a byte count followed by a pointer, and RICHTIFFIPTC takes a
  // count of 32-bit values followed by a pointer.
  TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(xmp.size()), xmp.data());
  const uint32_t iptc[4] = {0x1c020500u, 0x74657374u, 0x11223344u, 0x55667788u};
  TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, 4u, iptc);
  // The profile is 132 zero bytes whose header holds only its size (big-endian in the first four
  // bytes, so byte 3 is 132) and the profile signature at offset 36.
  std::vector<uint8_t> icc(132, 0);
  icc[3] = 132;
  std::memcpy(icc.data() + 36, "acsp", 4);
  TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
}

// The layout tags must be set before TIFFTileRowSize64 and TIFFTileSize64 are called, because
// libtiff computes those sizes from the fields set so far.
void write_page(TIFF* tif, const TiffFixturePage& p, int page, int pages) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.x_resolution);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.y_resolution);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // A zero leaves the tag out, so libtiff's default applies.
  if (p.fill_order != 0) TIFFSetField(tif, TIFFTAG_FILLORDER, p.fill_order);
  if (p.predictor != 0) TIFFSetField(tif, TIFFTAG_PREDICTOR, p.predictor);
  if (p.orientation != 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, p.orientation);
  // 0xFFFF means no ExtraSamples tag. Otherwise one extra sample is declared, which is the last
  // sample of the pixel.
  if (p.extra_sample != 0xFFFF) {
    const uint16_t extra[1] = {p.extra_sample};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  std::vector<uint16_t> red, green, blue;
  if (p.photometric == PHOTOMETRIC_PALETTE) {
    // A colour map needs 1 << bits entries per channel, for example 256 for 8 bits. The products
    // wrap to 16 bits.
    for (int i = 0; i < (1 << p.bits); ++i) {
      red.push_back(static_cast<uint16_t>(i * 997));
      green.push_back(static_cast<uint16_t>(65535 - i * 601));
      blue.push_back(static_cast<uint16_t>(i * 4099));
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }
  write_metadata(tif, page, pages);
  const std::vector<uint8_t> samples = noise(p);
  const uint64_t row = (uint64_t{p.width} * static_cast<uint64_t>(pixel_bits_of(p)) + 7) / 8;
  if (p.tile != 0) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tile);
    const uint64_t tile_row = TIFFTileRowSize64(tif);
    std::vector<uint8_t> tile(TIFFTileSize64(tif));
    for (int s = 0; s < planes_of(p); ++s) {
      for (uint32_t y0 = 0; y0 < p.height; y0 += p.tile) {
        for (uint32_t x0 = 0; x0 < p.width; x0 += p.tile) {
          std::fill(tile.begin(), tile.end(), 0);
          // This is the byte offset of the tile's left edge within a row. x0 is a multiple of the
          // tile size, so x0 * bits is a whole number of bytes. For example, x0 16 at 24 bits
          // gives 48.
          const uint64_t offset = uint64_t{x0} * static_cast<uint64_t>(pixel_bits_of(p)) / 8;
          // Rows below the image's last row stay zero from the fill.
          for (uint32_t r = 0; r < p.tile && y0 + r < p.height; ++r) {
            const uint8_t* from = samples.data() + (uint64_t{static_cast<uint32_t>(s)} * p.height + y0 + r) * row;
            // A right-edge tile copies only what remains of the row. At width 40, 8 bits and tile
            // 16, x0 32 gives offset 32, and min(16, 8) copies 8 bytes.
            std::memcpy(tile.data() + r * tile_row, from + offset, std::min(tile_row, row - offset));
          }
          // TIFFComputeTile maps the tile's corner and plane to its index, and a negative write
          // result is a failure. ASSERT_GE returns from write_page only, so make_tiff goes on to
          // the next page.
          ASSERT_GE(TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, static_cast<uint16_t>(s)),
                                         tile.data(), static_cast<tmsize_t>(tile.size())), 0);
        }
      }
    }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rows_per_strip);
    // This is a ceiling division: height 24 at 7 rows per strip gives 4 strips, and the last holds
    // 3 rows.
    const uint32_t strips = (p.height + p.rows_per_strip - 1) / p.rows_per_strip;
    for (int s = 0; s < planes_of(p); ++s) {
      for (uint32_t k = 0; k < strips; ++k) {
        const uint32_t rows = std::min(p.rows_per_strip, p.height - k * p.rows_per_strip);
        // A strip is a contiguous run of whole rows from plane s.
        std::vector<uint8_t> strip(samples.begin() + static_cast<std::ptrdiff_t>((uint64_t{static_cast<uint32_t>(s)} * p.height + k * p.rows_per_strip) * row),
                                   samples.begin() + static_cast<std::ptrdiff_t>((uint64_t{static_cast<uint32_t>(s)} * p.height + k * p.rows_per_strip + rows) * row));
        // Separate planes number their strips plane after plane, so strip k of plane s has index s
        // * strips + k.
        ASSERT_GE(TIFFWriteEncodedStrip(tif, static_cast<uint32_t>(s) * strips + k, strip.data(),
                                        static_cast<tmsize_t>(strip.size())), 0);
      }
    }
  }
  // Ending the directory here lets the next page's TIFFSetField calls start a new one.
  ASSERT_TRUE(TIFFWriteDirectory(tif));
}

}  // namespace

// Bits are read most significant first, across byte boundaries. For example, with pixel_bits 4 and
// x 3, reading starts at bit 12, which is the low nibble of byte 1.
uint64_t RawPage::pixel(int plane, uint32_t x, uint32_t y) const {
  const uint8_t* row = samples.data() + (uint64_t{static_cast<uint32_t>(plane)} * height + y) * row_bytes();
  uint64_t v = 0;
  uint64_t bit = uint64_t{x} * static_cast<uint64_t>(pixel_bits);
  for (int i = 0; i < pixel_bits; ++i, ++bit) v = v << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
  return v;
}

std::vector<uint8_t> make_tiff(const std::vector<TiffFixturePage>& pages, bool big_endian,
                               bool big_tiff) {
  std::vector<uint8_t> bytes;
  TiffMemory memory;
  memory.out = &bytes;
  // In libtiff's mode letters, "w" writes, "b" or "l" picks the byte order and "8" asks for
  // BigTIFF, so the mode is for example "wl" or "wb8".
  const std::string mode = std::string("w") + (big_endian ? "b" : "l") + (big_tiff ? "8" : "");
  TiffHandle tif(open_tiff_memory(&memory, mode.c_str()));
  EXPECT_TRUE(tif) << memory.first_error;
  // If opening fails, an empty vector is returned.
  if (!tif) return {};
  for (size_t i = 0; i < pages.size(); ++i) {
    write_page(tif.get(), pages[i], static_cast<int>(i), static_cast<int>(pages.size()));
  }
  // release takes the handle out of tif before TIFFClose frees it. Closing flushes libtiff's last
  // writes before bytes is returned.
  TIFFClose(tif.release());
  EXPECT_EQ(memory.first_error, "");
  return bytes;
}

// Reads the file's structure, appends an EXIF pointer and a private tag to each page, and writes
// the structure again. A read or write failure is reported through EXPECT_TRUE and does not stop
// the function.
std::vector<uint8_t> with_exif_and_private_tag(const std::vector<uint8_t>& file) {
  TiffStructure structure;
  std::string error;
  EXPECT_TRUE(read_tiff_structure(file, &structure, &error)) << error;
  for (TiffDirectory& page : structure.pages) {
    TiffDirectory exif;
    const std::string taken = "2026:12:15 09:29:58";
    // For the ASCII type (2), the count includes the terminating NUL.
    exif.entries.push_back(TiffEntry{36867, 2, taken.size() + 1,
                                     std::vector<uint8_t>(taken.c_str(), taken.c_str() + taken.size() + 1), {}});
    // Type 7 is UNDEFINED, and these are 12 bytes.
    exif.entries.push_back(TiffEntry{37500, 7, 12, {'M', 'a', 'k', 'e', 'r', 0, 1, 2, 3, 4, 5, 6}, {}});
    // The pointer is of type 16 in BigTIFF and 4 in classic TIFF. It carries no value bytes, and
    // its directory travels in children.
    TiffEntry pointer{kTagExifIfd, static_cast<uint16_t>(structure.big_tiff ? 16 : 4), 1, {}, {}};
    pointer.children.push_back(std::move(exif));
    page.entries.push_back(std::move(pointer));
    // The private tag holds five UNDEFINED bytes.
    page.entries.push_back(TiffEntry{65000, 7, 5, {'o', 'r', 'v', 'a', 'n'}, {}});
  }
  std::vector<uint8_t> out;
  EXPECT_TRUE(write_tiff_structure(structure, &out, &error)) << error;
  return out;
}

RawPage read_raw_page(const std::vector<uint8_t>& file, int page) {
  RawPage raw;
  TiffMemory memory;
  memory.data = file.data();
  memory.size = file.size();
  // "rm" opens for reading with memory mapping turned off.
  TiffHandle tif(open_tiff_memory(&memory, "rm"));
  EXPECT_TRUE(tif);
  // On failure the RawPage keeps width and height 0 and no samples.
  if (!tif || !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page))) return raw;
  // These initial values apply only where TIFFGetFieldDefaulted finds neither the tag nor a
  // libtiff default.
  uint16_t bits = 1, samples = 1, planar = 1;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &raw.width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &raw.height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  // Planes and pixel bits follow the same rule as planes_of and pixel_bits_of, so the layout
  // matches noise.
  raw.planes = planar == PLANARCONFIG_SEPARATE && samples > 1 ? samples : 1;
  raw.pixel_bits = raw.planes > 1 ? bits : bits * samples;
  const uint64_t row = raw.row_bytes();
  raw.samples.assign(row * raw.height * static_cast<uint64_t>(raw.planes), 0);
  if (TIFFIsTiled(tif.get())) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &th);
    const uint64_t tile_row = TIFFTileRowSize64(tif.get());
    std::vector<uint8_t> tile(TIFFTileSize64(tif.get()));
    for (int s = 0; s < raw.planes; ++s) {
      for (uint32_t y0 = 0; y0 < raw.height; y0 += th) {
        for (uint32_t x0 = 0; x0 < raw.width; x0 += tw) {
          // Each whole tile is read, and edge tiles are copied only in part, mirroring write_page.
          TIFFReadTile(tif.get(), tile.data(), x0, y0, 0, static_cast<uint16_t>(s));
          const uint64_t offset = uint64_t{x0} * static_cast<uint64_t>(raw.pixel_bits) / 8;
          for (uint32_t r = 0; r < th && y0 + r < raw.height; ++r) {
            std::memcpy(raw.samples.data() + (uint64_t{static_cast<uint32_t>(s)} * raw.height + y0 + r) * row + offset,
                        tile.data() + r * tile_row, std::min(tile_row, row - offset));
          }
        }
      }
    }
  } else {
    for (int s = 0; s < raw.planes; ++s) {
      for (uint32_t y = 0; y < raw.height; ++y) {
        // Scanlines are read in increasing y within each plane, the order libtiff needs for
        // compressed strips.
        EXPECT_GE(TIFFReadScanline(tif.get(), raw.samples.data() + (uint64_t{static_cast<uint32_t>(s)} * raw.height + y) * row,
                                   y, static_cast<uint16_t>(s)), 0);
      }
    }
  }
  // libtiff errors arrive through memory.first_error and are checked once at the end.
  EXPECT_EQ(memory.first_error, "");
  return raw;
}

}  // namespace imaging::testing
