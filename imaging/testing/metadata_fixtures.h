// Small files with metadata, made by libpng and libjpeg themselves (not by the kit's
// writers, which the tests check): a PNG with text, colour, time, EXIF and private
// chunks on both sides of its image data, and JPEGs with EXIF, XMP, ICC, IPTC and
// comment markers, progressive or arithmetic coded.
#ifndef ORVANE_IMAGING_TESTING_METADATA_FIXTURES_H
#define ORVANE_IMAGING_TESTING_METADATA_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "jpeg_markers.h"

namespace imaging::testing {

// An APP1 EXIF marker's data: "Exif\0\0", a TIFF header in the byte order asked, and a
// first image directory of two entries (ImageDescription, then Orientation 0x0112 with
// the value given) and an empty second one.
std::vector<uint8_t> exif_with_orientation(int orientation, bool big_endian);

// APP1 EXIF (orientation as given), APP1 XMP, APP2 ICC profile, APP13 IPTC, APP15 of no
// known kind and a comment, in that order.
std::vector<JpegMarker> every_kind_of_marker(int orientation);

struct JpegFixture {
  bool progressive = false;
  bool arithmetic = false;
  bool jfif = true;  // libjpeg's own JFIF APP0 first
  std::vector<JpegMarker> markers;
  int quality = 90;
};

// A JPEG of `page` (8-bit grey or 24-bit colour) written by libjpeg.
std::vector<uint8_t> make_jpeg(const Image& page, const JpegFixture& fixture);

// The start-of-frame marker of a JPEG: 0xC0 baseline, 0xC2 progressive, 0xC9 arithmetic,
// 0xCA progressive arithmetic; 0 when none is found.
int jpeg_frame_type(const std::vector<uint8_t>& file);

enum class PngFixtureLayout {
  kPalette1,  // 1-bit palette, as scans are stored; the kit writes it back alike
  kGrey16,    // 16-bit grey, which the kit writes back as 8-bit grey
};

// A PNG of `page` (1-bit, or 8-bit grey widened to 16 bits) written by libpng with tEXt,
// zTXt, iTXt (XMP), iCCP, gAMA, cHRM, sBIT, bKGD, pHYs, eXIf and a private chunk "orVa"
// before the image data, and tIME, tEXt and a private "orVz" after it.
std::vector<uint8_t> make_png_with_metadata(const Image& page, PngFixtureLayout layout);

}  // namespace imaging::testing

#endif  // ORVANE_IMAGING_TESTING_METADATA_FIXTURES_H
