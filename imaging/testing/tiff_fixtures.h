// TIFF files made by libtiff itself for the tests of the kit's TIFF rewriting: pages of any
// sample layout libtiff writes, each carrying descriptive tags, XMP, IPTC and an ICC
// profile; an EXIF directory and a private tag added byte for byte; and the stored samples
// of a page read back raw, for comparisons that no conversion can blur.
#ifndef ORVANE_IMAGING_TESTING_TIFF_FIXTURES_H
#define ORVANE_IMAGING_TESTING_TIFF_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace imaging::testing {

struct TiffFixturePage {
  uint32_t width = 40;
  uint32_t height = 24;
  uint16_t bits = 8;
  uint16_t samples = 1;
  uint16_t photometric = 1;  // min-is-black
  uint16_t compression = 1;  // none
  uint16_t planar = 1;       // contiguous
  uint16_t fill_order = 0;   // 0: no FillOrder tag
  uint16_t predictor = 0;    // 0: no Predictor tag
  uint16_t extra_sample = 0xFFFF;  // ExtraSamples value of the last sample, 0xFFFF: none
  uint32_t tile = 0;         // tile width and height (a multiple of 16), 0: strips
  uint32_t rows_per_strip = 7;
  uint16_t orientation = 0;  // 0: no Orientation tag
  float x_resolution = 300;
  float y_resolution = 150;
  uint32_t seed = 1;         // of the samples, which are noise
};

// A file of the pages given, each with ImageDescription, DocumentName, Make, Software,
// DateTime, Artist, PageNumber, XMP, IPTC and ICC profile tags, big-endian or BigTIFF as
// asked. Palette pages get a colour map.
std::vector<uint8_t> make_tiff(const std::vector<TiffFixturePage>& pages, bool big_endian = false,
                               bool big_tiff = false);

// The same file with every page given an EXIF directory (DateTimeOriginal and a MakerNote)
// and a private tag 65000 of undefined bytes, written through the kit's structure writer.
std::vector<uint8_t> with_exif_and_private_tag(const std::vector<uint8_t>& file);

// The stored samples of a page as libtiff decodes them: planes one after the other, rows
// of (width × bits per pixel of the plane + 7) / 8 bytes.
struct RawPage {
  uint32_t width = 0;
  uint32_t height = 0;
  int pixel_bits = 0;  // of one plane
  int planes = 1;
  std::vector<uint8_t> samples;
  uint64_t row_bytes() const { return (uint64_t{width} * static_cast<uint64_t>(pixel_bits) + 7) / 8; }
  // The bits of pixel (x, y) of a plane.
  uint64_t pixel(int plane, uint32_t x, uint32_t y) const;
};
RawPage read_raw_page(const std::vector<uint8_t>& file, int page);

}  // namespace imaging::testing

#endif  // ORVANE_IMAGING_TESTING_TIFF_FIXTURES_H
