/*
 * Builds metadata test fixtures with libjpeg and libpng directly rather than with the kit's own
 * writers. Byte helpers lay out an EXIF block and a minimal ICC profile, which
 * every_kind_of_marker puts together with XMP, IPTC, private and comment data as JPEG markers.
 * make_jpeg writes a page with those markers, and jpeg_frame_type reads back which start-of-frame
 * kind a file has. make_png_with_metadata writes a 1-bit palette or 16-bit grey PNG with ancillary
 * chunks placed before and after its image data. Both writers turn library errors into exceptions.
 */
#include "metadata_fixtures.h"

#include <png.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace imaging::testing {
namespace {

// Writes the low 16 bits of v in the byte order asked.
void put16(std::vector<uint8_t>* out, uint32_t v, bool big_endian) {
  if (big_endian) {
    out->push_back(static_cast<uint8_t>(v >> 8));
    out->push_back(static_cast<uint8_t>(v));
  } else {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
  }
}

// Splits v into halves and puts the half that comes first in that byte order first. For example, 8
// big-endian gives 00 00 00 08.
void put32(std::vector<uint8_t>* out, uint32_t v, bool big_endian) {
  put16(out, big_endian ? v >> 16 : v & 0xFFFF, big_endian);
  put16(out, big_endian ? v & 0xFFFF : v >> 16, big_endian);
}

// Takes an explicit size, so embedded NUL bytes are kept rather than ending the text.
std::vector<uint8_t> bytes_of(const char* text, size_t size) {
  return std::vector<uint8_t>(text, text + size);
}

// A minimal ICC profile: a 128-byte header and an empty tag table.
std::vector<uint8_t> tiny_icc_profile(const char colour_space[5]) {
  // 132 bytes: the 128-byte header followed by a tag count of zero. The size field is big-endian
  // in bytes 0 to 3, and since 132 is below 256 only byte 3 is set.
  std::vector<uint8_t> profile(132, 0);
  profile[3] = 132;                                  // size
  std::memcpy(&profile[8], "\x02\x10\x00\x00", 4);   // version 2.1
  std::memcpy(&profile[12], "mntr", 4);
  std::memcpy(&profile[16], colour_space, 4);
  std::memcpy(&profile[20], "XYZ ", 4);
  std::memcpy(&profile[36], "acsp", 4);
  // D50, as s15Fixed16 numbers
  const uint8_t d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
  std::memcpy(&profile[68], d50, sizeof d50);
  return profile;
}

}  // namespace

std::vector<uint8_t> exif_with_orientation(int orientation, bool big_endian) {
  // The TIFF data starts at byte 6, and offsets inside it count from there.
  std::vector<uint8_t> data = bytes_of("Exif\0\0", 6);
  data.push_back(big_endian ? 'M' : 'I');
  data.push_back(big_endian ? 'M' : 'I');
  put16(&data, 42, big_endian);
  // 8 is the length of the TIFF header: two bytes of byte order, 42, and this offset.
  put32(&data, 8, big_endian);  // the first directory right after the header
  put16(&data, 2, big_endian);  // two entries
  // ImageDescription, ASCII, 4 bytes "scan" in place
  put16(&data, 0x010E, big_endian);
  // Type 2 is ASCII; four bytes fit in the 4-byte value field, so no offset is needed.
  put16(&data, 2, big_endian);
  put32(&data, 4, big_endian);
  data.insert(data.end(), {'s', 'c', 'a', 'n'});
  // Orientation, SHORT, one, left-justified in the value field
  put16(&data, 0x0112, big_endian);
  put16(&data, 3, big_endian);
  put32(&data, 1, big_endian);
  // A SHORT fills only the first two bytes of the value field; the other two are zero. The whole
  // block is 6 + 8 + 2 + 2 * 12 + 4 = 44 bytes.
  put16(&data, static_cast<uint32_t>(orientation), big_endian);
  put16(&data, 0, big_endian);
  put32(&data, 0, big_endian);  // no second directory
  return data;
}

std::vector<JpegMarker> every_kind_of_marker(int orientation) {
  // The 12-byte name with its NUL is followed by the chunk number and chunk count, 1 of 1, so the
  // whole profile sits in one marker.
  std::vector<uint8_t> icc = bytes_of("ICC_PROFILE\0\x01\x01", 14);
  const std::vector<uint8_t> profile = tiny_icc_profile("RGB ");
  icc.insert(icc.end(), profile.begin(), profile.end());
  // 28 characters plus the NUL that ends the name, 29 in all.
  std::vector<uint8_t> xmp = bytes_of("http://ns.adobe.com/xap/1.0/\0", 29);
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><dc:title>scan</dc:title></x:xmpmeta>";
  xmp.insert(xmp.end(), packet.begin(), packet.end());
  // The two literals join into one, and the explicit size of 34 keeps the embedded NULs.
  std::vector<uint8_t> iptc = bytes_of("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\x07\x1c\x02\x05\0\x02OK\0", 34);
  return {
      {kJpegApp0 + 1, exif_with_orientation(orientation, false)},
      {kJpegApp0 + 1, xmp},
      {kJpegApp0 + 2, icc},
      {kJpegApp0 + 13, iptc},
      {kJpegApp0 + 15, bytes_of("private\0\x01\x02\x03", 11)},
      {kJpegComment, bytes_of("scanned 1931, box 7", 19)},
  };
}

namespace {

struct FixtureErrors {
  jpeg_error_mgr pub;
};

// libjpeg's default error_exit ends the process. This one throws libjpeg's formatted message
// instead, so a failed fixture fails only the test.
[[noreturn]] void throw_error(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  throw std::runtime_error(message);
}

}  // namespace

std::vector<uint8_t> make_jpeg(const Image& page, const JpegFixture& fixture) {
  jpeg_compress_struct cinfo{};
  FixtureErrors errors{};
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = throw_error;
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows buffer itself; size holds its final length once compression is
  // finished.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  const bool grey = page.bits_per_pixel() == 8;
  cinfo.image_width = static_cast<JDIMENSION>(page.width());
  // The size and input colour space have to be set before jpeg_set_defaults, which chooses its
  // defaults from in_color_space. Quality and the JFIF, arithmetic and progressive settings can
  // only follow it.
  cinfo.image_height = static_cast<JDIMENSION>(page.height());
  cinfo.input_components = grey ? 1 : 3;
  // A 24-bit page's rows are taken as blue, green, red byte order.
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, fixture.quality, TRUE);
  cinfo.write_JFIF_header = fixture.jfif ? TRUE : FALSE;
  cinfo.arith_code = fixture.arithmetic ? TRUE : FALSE;
  if (fixture.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Markers can only be written after jpeg_start_compress and before the first scanline, so they
  // come after the JFIF APP0 when there is one.
  for (const JpegMarker& marker : fixture.markers) {
    jpeg_write_marker(&cinfo, marker.code, marker.data.data(),
                      static_cast<unsigned int>(marker.data.size()));
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    // The cast only satisfies jpeg_write_scanlines' non-const row type.
    JSAMPROW row = const_cast<JSAMPROW>(page.row(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  // The buffer came from the memory destination, so it is released with free after being copied.
  std::free(buffer);
  return bytes;
}

int jpeg_frame_type(const std::vector<uint8_t>& file) {
  // Starts after the 2-byte SOI and moves from marker to marker by its big-endian length, which
  // counts its own two bytes. For example, an APP0 at 2 with length 16 puts the next marker at 20.
  for (size_t i = 2; i + 3 < file.size();) {
    // Any byte other than 0xFF where a marker should be ends the search with 0.
    if (file[i] != 0xFF) return 0;
    const int code = file[i + 1];
    // 0xC4, 0xC8 and 0xCC fall inside the range but are not frame markers.
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) return code;
    i += 2 + ((size_t{file[i + 2]} << 8) | file[i + 3]);
  }
  return 0;
}

namespace {

// libpng's write callback: appends each piece to the vector set as the io pointer.
void append_png(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Output goes to memory, so flushing has nothing to do.
void flush_png(png_structp) {}

// A libpng error handler must not return; throwing carries the message out to the test.
[[noreturn]] void png_failed(png_structp, png_const_charp message) {
  throw std::runtime_error(message);
}

void png_warned(png_structp, png_const_charp message) {
  // A chunk libpng refuses would be missing from the fixture: fail loudly instead.
  throw std::runtime_error(std::string("libpng warning: ") + message);
}

}  // namespace

std::vector<uint8_t> make_png_with_metadata(const Image& page, PngFixtureLayout layout) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append_png, flush_png);
  // Any layout other than kPalette1 is written as 16-bit grey.
  const bool palette = layout == PngFixtureLayout::kPalette1;
  const png_uint_32 width = static_cast<png_uint_32>(page.width());
  const png_uint_32 height = static_cast<png_uint_32>(page.height());
  png_set_IHDR(png, info, width, height, palette ? 1 : 16,
               palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[2];
  for (int i = 0; i < 2; ++i) {
    const Rgb c = page.palette_color(i);
    colours[i] = png_color{c.red, c.green, c.blue};
  }
  // Only the palette layout gets a PLTE, made from the page's first two palette entries.
  if (palette) png_set_PLTE(png, info, colours, 2);

  // The profile's colour space follows the PNG's colour type.
  const std::vector<uint8_t> profile = tiny_icc_profile(palette ? "RGB " : "GRAY");
  png_set_iCCP(png, info, "scanner", PNG_COMPRESSION_TYPE_BASE, profile.data(),
               static_cast<png_uint_32>(profile.size()));
  png_set_gAMA_fixed(png, info, 45455);
  png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
  png_color_8 bits{};
  // libpng uses the red, green and blue fields for a palette image and gray for a grey one. Each
  // stays within its depth: 1 for the palette, 16 for grey.
  bits.red = bits.green = bits.blue = 1;
  bits.gray = 12;
  png_set_sBIT(png, info, &bits);
  png_color_16 background{};
  // As with sBIT, the index serves the palette image and gray the 16-bit one.
  background.index = 1;
  background.gray = 40000;
  png_set_bKGD(png, info, &background);
  // 11811 per metre is about 300 per inch, since 11811 * 0.0254 is about 300.
  png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);
  std::vector<uint8_t> exif = exif_with_orientation(1, true);
  exif.erase(exif.begin(), exif.begin() + 6);  // eXIf holds the TIFF header itself
  png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
  char title_key[] = "Title", title[] = "Parish register, 1931";
  char note_key[] = "Comment", note[] = "a longer note, compressed: folio 12 recto, water damage at the foot";
  // The arrays are not const because png_text holds non-const pointers.
  char xmp_key[] = "XML:com.adobe.xmp", xmp[] = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  png_text texts[3]{};
  // The lengths leave out the closing NUL. iTXt gives its length in itxt_length and leaves
  // text_length at 0.
  texts[0] = {PNG_TEXT_COMPRESSION_NONE, title_key, title, sizeof title - 1, 0, nullptr, nullptr};
  texts[1] = {PNG_TEXT_COMPRESSION_zTXt, note_key, note, sizeof note - 1, 0, nullptr, nullptr};
  texts[2] = {PNG_ITXT_COMPRESSION_NONE, xmp_key, xmp, 0, sizeof xmp - 1, nullptr, nullptr};
  png_set_text(png, info, texts, 3);
  png_byte before_name[] = "orVa";
  png_byte after_name[] = "orVz";
  png_byte before_data[] = {1, 2, 3, 4};
  png_byte after_data[] = {9, 8, 7};
  png_unknown_chunk unknown[2]{};
  // A png_unknown_chunk name holds 5 bytes, so the copy includes the NUL. A lowercase first and
  // second letter make the chunks ancillary and private.
  std::memcpy(unknown[0].name, before_name, 5);
  unknown[0].data = before_data;
  unknown[0].size = sizeof before_data;
  // PNG_HAVE_PLTE places the chunk after the palette and before the image data.
  unknown[0].location = PNG_HAVE_PLTE;
  // With no chunk list, this sets how every unknown chunk is handled, so libpng keeps the private
  // ones when writing.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
  png_set_unknown_chunks(png, info, unknown, 1);
  png_write_info(png, info);

  // A 1-bit row of 13 pixels takes (13 + 7) / 8 = 2 bytes; a 16-bit grey row takes two bytes a
  // pixel.
  const size_t row_bytes = palette ? (width + 7) / 8 : width * 2;
  std::vector<uint8_t> row(row_bytes);
  for (png_uint_32 y = 0; y < height; ++y) {
    if (palette) {
      // The page's 1-bit rows are copied as they are, so they must be packed first pixel in the
      // top bit, as PNG expects.
      std::memcpy(row.data(), page.row(static_cast<int>(y)), row_bytes);
    } else {
      for (png_uint_32 x = 0; x < width; ++x) {
        const uint8_t level = page.row(static_cast<int>(y))[x];
        // Repeating the byte widens an 8-bit level v to v * 257: 40 becomes 10280 and 255 becomes
        // 65535. The big-endian order of the pair does not matter because both bytes are equal.
        row[2 * x] = level;
        row[2 * x + 1] = level;
      }
    }
    png_write_row(png, row.data());
  }
  // After the image data: the time, one more text and a private chunk.
  png_infop end = png_create_info_struct(png);
  // Fixed values, so the fixture's bytes do not depend on the clock.
  png_time time{2026, 12, 15, 1, 30, 0};
  png_set_tIME(png, end, &time);
  char late_key[] = "Source", late[] = "box 7";
  png_text late_text{PNG_TEXT_COMPRESSION_NONE, late_key, late, sizeof late - 1, 0, nullptr, nullptr};
  png_set_text(png, end, &late_text, 1);
  // Reuses the second slot of unknown for the chunk placed after the image data.
  std::memcpy(unknown[1].name, after_name, 5);
  unknown[1].data = after_data;
  unknown[1].size = sizeof after_data;
  unknown[1].location = PNG_AFTER_IDAT;
  png_set_unknown_chunks(png, end, &unknown[1], 1);
  png_write_end(png, end);
  // The end info is freed by itself first; destroying the write struct then frees the main info.
  png_destroy_info_struct(png, &end);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace imaging::testing
