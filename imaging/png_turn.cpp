/*
 * Turns a PNG by its stored samples: libpng reads the file from memory with no transform but
 * interlace handling, turn_samples rotates the raw rows, and libpng writes them back with the same
 * bit depth, colour type, interlacing, palette and transparency. One PngSamples is shared with the
 * callbacks through the error and I/O pointers. Each libpng phase sits in its own function with
 * its own setjmp, so a libpng error returns false from that phase. The order is header, size
 * check, row pointers, rows, destroy the reader, turn, new row pointers, write.
 */
#include "png_turn.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "codecs/tiff_page_turn.h"
#include "image_io.h"

namespace imaging {
namespace {

// libpng reports errors by longjmp: everything the calls fill lives here, in the caller,
// and no object with a destructor is made between setjmp and the calls.
struct PngSamples {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  // Filled by on_error and put into the caller's error text; cleared between the read and the
  // write.
  char error[200] = "";
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  int interlace = 0;
  int channels = 0;
  // Bytes per row as stored; after the turn, recomputed for the new width.
  size_t row_bytes = 0;
  std::vector<png_color> palette;
  // Alpha per palette entry from tRNS; it is written back with its own length as the entry count.
  std::vector<uint8_t> palette_alpha;
  bool has_trns_colour = false;
  png_color_16 trns_colour{};
  // All rows in one block; rows points into it at row_bytes apart.
  std::vector<uint8_t> samples;
  std::vector<png_bytep> rows;
  // Where write_data appends the encoded bytes.
  std::vector<uint8_t>* out = nullptr;
};

void on_error(png_structp png, png_const_charp message) {
  auto* s = static_cast<PngSamples*>(png_get_error_ptr(png));
  // The message is cut to fit the buffer; png_longjmp then returns to the setjmp of the current
  // phase.
  std::snprintf(s->error, sizeof s->error, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are ignored and do not stop the read or write.
void on_warning(png_structp, png_const_charp) {}

void read_data(png_structp png, png_bytep out, png_size_t length) {
  auto* s = static_cast<PngSamples*>(png_get_io_ptr(png));
  // position never passes size, so the subtraction cannot wrap; png_error goes through on_error
  // and does not return.
  if (length > s->size - s->position) png_error(png, "truncated PNG file");
  std::memcpy(out, s->data + s->position, length);
  s->position += length;
}

void write_data(png_structp png, png_bytep data, png_size_t length) {
  auto* s = static_cast<PngSamples*>(png_get_io_ptr(png));
  s->out->insert(s->out->end(), data, data + length);
}

void flush_data(png_structp) {}

bool read_header(png_structp png, png_infop info, PngSamples* s) {
  // setjmp returns nonzero when on_error jumps back, which makes this phase fail.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, s, read_data);
  png_read_info(png, info);
  png_get_IHDR(png, info, &s->width, &s->height, &s->bit_depth, &s->color_type, &s->interlace,
               nullptr, nullptr);
  // Taken before any transform, so it counts the channels as stored.
  s->channels = png_get_channels(png, info);
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &palette, &entries) && palette != nullptr) {
    s->palette.assign(palette, palette + entries);
  }
  png_bytep alpha = nullptr;
  int alpha_entries = 0;
  png_color_16p colour = nullptr;
  if (png_get_tRNS(png, info, &alpha, &alpha_entries, &colour)) {
    if (alpha != nullptr && alpha_entries > 0) s->palette_alpha.assign(alpha, alpha + alpha_entries);
    // A transparent colour is kept only for non-palette images; palettes keep their per-entry
    // alpha.
    if (colour != nullptr && s->color_type != PNG_COLOR_TYPE_PALETTE) {
      s->has_trns_colour = true;
      s->trns_colour = *colour;
    }
  }
  // The samples as stored: interlaced passes put together, nothing else changed.
  if (s->interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  // With interlace handling as the only transform, the row size here is that of a full, stored
  // row.
  png_read_update_info(png, info);
  s->row_bytes = png_get_rowbytes(png, info);
  return true;
}

bool read_rows(png_structp png, png_infop info, PngSamples* s) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, s->rows.data());
  png_read_end(png, info);
  return true;
}

bool write_rows(png_structp png, png_infop info, PngSamples* s) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, s, write_data, flush_data);
  png_set_IHDR(png, info, s->width, s->height, s->bit_depth, s->color_type, s->interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s->palette.empty()) {
    png_set_PLTE(png, info, s->palette.data(), static_cast<int>(s->palette.size()));
  }
  // tRNS is written only when the source had either kind.
  if (!s->palette_alpha.empty() || s->has_trns_colour) {
    png_set_tRNS(png, info, s->palette_alpha.empty() ? nullptr : s->palette_alpha.data(),
                 static_cast<int>(s->palette_alpha.size()),
                 s->has_trns_colour ? &s->trns_colour : nullptr);
  }
  png_write_info(png, info);
  // Needed again for writing so that png_write_image emits every pass of an interlaced image.
  if (s->interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_write_image(png, s->rows.data());
  png_write_end(png, info);
  return true;
}

}  // namespace

bool turn_png_samples(const std::vector<uint8_t>& file, int rotation,
                      std::vector<uint8_t>* turned, std::string* error) {
  turned->clear();
  PngSamples s;
  s.data = file.data();
  s.size = file.size();
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = "out of memory";
    return false;
  }
  const DecodeLimits& limits = decode_limits();
  // Bounds width and height while the header is read; the total size is checked once row_bytes is
  // known.
  png_set_user_limits(png, static_cast<png_uint_32>(limits.max_dimension),
                      static_cast<png_uint_32>(limits.max_dimension));
  bool ok = read_header(png, info, &s);
  // The product is taken in 64 bits so that a large height cannot wrap; a zero row size is refused
  // as well.
  if (ok && (s.row_bytes == 0 ||
             static_cast<uint64_t>(s.row_bytes) * s.height > static_cast<uint64_t>(limits.max_bytes))) {
    std::snprintf(s.error, sizeof s.error, "image too large: %u x %u", s.width, s.height);
    ok = false;
  }
  if (ok) {
    s.samples.assign(s.row_bytes * s.height, 0);
    s.rows.resize(s.height);
    for (png_uint_32 y = 0; y < s.height; ++y) s.rows[y] = s.samples.data() + y * s.row_bytes;
    ok = read_rows(png, info, &s);
  }
  // The reader is destroyed on success and on failure alike.
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    *error = std::string("cannot read the PNG's samples: ") + s.error;
    return false;
  }

  // For example 16-bit grey and alpha gives 32 bits, and a 1-bit palette gives 1.
  const int pixel_bits = s.bit_depth * s.channels;
  s.samples = turn_samples(s.samples, s.width, s.height, s.row_bytes, pixel_bits, rotation);
  if (rotation == 90 || rotation == 270) std::swap(s.width, s.height);
  // Rows are rounded up to whole bytes: a 1-bit image 11 pixels wide after the turn needs (11 + 7)
  // / 8 = 2 bytes.
  s.row_bytes = (uint64_t{s.width} * static_cast<uint64_t>(pixel_bits) + 7) / 8;
  s.rows.assign(s.height, nullptr);
  for (png_uint_32 y = 0; y < s.height; ++y) s.rows[y] = s.samples.data() + y * s.row_bytes;

  s.out = turned;
  // Emptied so that a write failure reports only the write's own message.
  s.error[0] = '\0';
  png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
  info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    *error = "out of memory";
    return false;
  }
  ok = write_rows(png, info, &s);
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    // Bytes already appended before a failure are dropped.
    turned->clear();
    *error = std::string("cannot write the turned PNG: ") + s.error;
    return false;
  }
  return true;
}

}  // namespace imaging
