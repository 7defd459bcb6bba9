// JPEG reading and writing on libjpeg-turbo.
//
// Reading: baseline and progressive, grey (8 bpp with a grey ramp) and colour (24 bpp);
// CMYK and YCCK are converted to RGB. The JFIF density becomes the resolution. libjpeg's
// fatal errors return here through longjmp and their text becomes the image's last error;
// nothing is printed. A stream that ends early is an error ("truncated JPEG file"), not
// a picture filled with grey. Other warnings (corrupt data) are counted and the decode is abandoned
// after kMaxWarnings of them, and a progressive stream may hold at most kMaxScans scans,
// so that a hostile stream cannot keep the decoder busy for long.
//
// Writing: 8-bpp images with a grey palette and 1/4-bpp images with a grey palette are
// written as grey, everything else as colour; quality from WriteOptions; resolution as a
// JFIF density in dots per inch. Alpha is dropped (JPEG has none).
//
// The EXIF Orientation is applied when it is a half turn (3); the others are left to the
// caller (SourceInfo::exif_orientation).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "codec.h"
#include "compressed_size_bounds.h"
#include "jpeg_markers.h"

namespace imaging {
namespace {

constexpr int kMaxWarnings = 1000;
constexpr int kMaxScans = 500;
constexpr int kExifTurnedHalf = 3;  // EXIF Orientation: stored upside down

// The error manager: libjpeg's own fields first, so that a j_common_ptr's err can be cast
// back to it.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int warnings;
};

void on_error_exit(j_common_ptr cinfo) {
  ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void on_emit_message(j_common_ptr cinfo, int level) {
  ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (level >= 0) return;  // trace messages
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
    std::snprintf(err->message, sizeof err->message, "truncated JPEG file");
    std::longjmp(err->jump, 1);
  }
  if (err->warnings == 0) (*cinfo->err->format_message)(cinfo, err->message);
  if (++err->warnings > kMaxWarnings) {
    std::snprintf(err->message, sizeof err->message, "too many errors in JPEG data");
    std::longjmp(err->jump, 1);
  }
}

void on_output_message(j_common_ptr) {}

void install_error_manager(ErrorManager* err) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = on_error_exit;
  err->pub.emit_message = on_emit_message;
  err->pub.output_message = on_output_message;
  err->message[0] = '\0';
  err->warnings = 0;
}

// Counts the scans of a progressive stream while it is read.
struct ScanLimit {
  jpeg_progress_mgr pub;
  ErrorManager* err;
};

void on_progress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  j_decompress_ptr dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->input_scan_number > kMaxScans) {
    ScanLimit* limit = reinterpret_cast<ScanLimit*>(cinfo->progress);
    std::snprintf(limit->err->message, sizeof limit->err->message,
                  "JPEG stream has more than %d scans", kMaxScans);
    std::longjmp(limit->err->jump, 1);
  }
}

bool recognise_jpeg(const uint8_t* head, size_t size) {
  return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// Resolution in dots per inch from the JFIF density; 0 when the file gives none.
void density_to_dpi(const jpeg_decompress_struct& cinfo, int* x_dpi, int* y_dpi) {
  *x_dpi = 0;
  *y_dpi = 0;
  if (cinfo.density_unit == 1) {
    *x_dpi = cinfo.X_density;
    *y_dpi = cinfo.Y_density;
  } else if (cinfo.density_unit == 2) {  // dots per centimetre
    *x_dpi = static_cast<int>(cinfo.X_density * 2.54 + 0.5);
    *y_dpi = static_cast<int>(cinfo.Y_density * 2.54 + 0.5);
  }
}

// Every name that the longjmp may cross lives in this plain record, allocated by the
// caller before setjmp, so that no C++ object is skipped by the jump.
struct DecodeState {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  ScanLimit scan_limit;
  JSAMPLE* cmyk_row;  // malloc'ed scratch row for CMYK/YCCK, freed by the caller
};

// Returns an empty string on success, else the error text. image is filled on success.
// Kept free of C++ objects with destructors between setjmp and every longjmp.
const char* decode_into(const std::vector<uint8_t>& file, DecodeState* s, Image* image,
                        char* text, size_t text_size) {
  jpeg_decompress_struct& cinfo = s->cinfo;
  install_error_manager(&s->err);
  cinfo.err = &s->err.pub;
  s->scan_limit.pub.progress_monitor = on_progress;
  s->scan_limit.err = &s->err;
  if (setjmp(s->err.jump)) {
    if (std::strncmp(s->err.message, "truncated", 9) == 0) {
      std::snprintf(text, text_size, "%s", s->err.message);
    } else {
      std::snprintf(text, text_size, "damaged JPEG file: %s", s->err.message);
    }
    return text;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &s->scan_limit.pub;
  const DecodeLimits& limits = decode_limits();
  cinfo.mem->max_memory_to_use = static_cast<long>(limits.max_bytes);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    std::snprintf(text, text_size, "not a JPEG file");
    return text;
  }
  const int64_t width = cinfo.image_width;
  const int64_t height = cinfo.image_height;
  const int channels = cinfo.jpeg_color_space == JCS_GRAYSCALE ? 1 : 3;
  if (width < 1 || height < 1 || width > limits.max_dimension || height > limits.max_dimension ||
      width * height > limits.max_pixels || width * height * channels > limits.max_bytes) {
    std::snprintf(text, text_size, "image too large: %lld x %lld", static_cast<long long>(width),
                  static_cast<long long>(height));
    return text;
  }
  // Before jpeg_start_decompress, which allocates for the claimed size.
  if (!jpeg_data_can_fill(file.size(), width, height, cinfo.arith_code != 0)) {
    std::snprintf(text, text_size, "JPEG data too short for %lld x %lld: %zu bytes",
                  static_cast<long long>(width), static_cast<long long>(height), file.size());
    return text;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (channels == 1) {
    cinfo.out_color_space = JCS_GRAYSCALE;
  } else if (cmyk) {
    cinfo.out_color_space = JCS_CMYK;
  } else {
    cinfo.out_color_space = JCS_EXT_BGR;
  }
  jpeg_start_decompress(&cinfo);
  if (!image->create(static_cast<int>(width), static_cast<int>(height), channels == 1 ? 8 : 24)) {
    std::snprintf(text, text_size, "%s", image->last_error().c_str());
    return text;
  }
  if (cmyk) {
    s->cmyk_row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(width) * 4));
    if (s->cmyk_row == nullptr) {
      std::snprintf(text, text_size, "out of memory");
      return text;
    }
  }
  // Adobe writes CMYK inverted (0 = full ink); files without the Adobe marker are taken
  // as plain CMYK.
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    if (!cmyk) {
      JSAMPROW target = image->row(y);
      jpeg_read_scanlines(&cinfo, &target, 1);
      continue;
    }
    JSAMPROW source = s->cmyk_row;
    jpeg_read_scanlines(&cinfo, &source, 1);
    uint8_t* out = image->row(y);
    for (int64_t x = 0; x < width; ++x) {
      int c = source[x * 4], m = source[x * 4 + 1], yellow = source[x * 4 + 2], k = source[x * 4 + 3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        yellow = 255 - yellow;
        k = 255 - k;
      }
      // Values are now "amount of paper left": colour = c * k / 255.
      out[x * 3] = static_cast<uint8_t>((yellow * k + 127) / 255);
      out[x * 3 + 1] = static_cast<uint8_t>((m * k + 127) / 255);
      out[x * 3 + 2] = static_cast<uint8_t>((c * k + 127) / 255);
    }
  }
  jpeg_finish_decompress(&cinfo);
  int x_dpi = 0;
  int y_dpi = 0;
  density_to_dpi(cinfo, &x_dpi, &y_dpi);
  image->set_resolution(x_dpi, y_dpi);
  return nullptr;
}

bool decode_jpeg(const std::vector<uint8_t>& file, int page_index, Image* image) {
  if (page_index != 0) {
    image->destroy();
    image->set_last_error("JPEG file has only one page");
    return false;
  }
  if (!recognise_jpeg(file.data(), file.size())) {
    image->destroy();
    image->set_last_error("not a JPEG file");
    return false;
  }
  DecodeState* state = static_cast<DecodeState*>(std::calloc(1, sizeof(DecodeState)));
  if (state == nullptr) {
    image->set_last_error("out of memory");
    return false;
  }
  char text[JMSG_LENGTH_MAX + 64];
  const char* failure = decode_into(file, state, image, text, sizeof text);
  jpeg_destroy_decompress(&state->cinfo);
  std::free(state->cmyk_row);
  std::free(state);
  if (failure != nullptr) {
    image->destroy();
    image->set_last_error(failure);
    return false;
  }
  if (image->bits_per_pixel() == 8) {
    std::vector<Rgb> grey(256);
    for (int i = 0; i < 256; ++i) {
      grey[i] = Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    }
    image->set_palette(std::move(grey));
  }
  SourceInfo source;
  source.format = kFormatJpeg;
  // Viewers show the page as the EXIF Orientation says; the page is read as shown, so that
  // a page stored upside down and shown upright counts as upright.
  std::vector<JpegMarker> markers;
  std::string marker_error;
  if (read_jpeg_markers(file, &markers, &marker_error)) {
    source.exif_orientation = exif_orientation(markers);
  }
  if (source.exif_orientation == kExifTurnedHalf) image->turn_half();
  image->set_source(source);
  image->set_last_error("");
  return true;
}

// True when every palette entry has red = green = blue, so that indices can be written
// as the grey levels of their entries.
bool palette_is_grey(const Image& image) {
  for (const Rgb& c : image.palette()) {
    if (c.red != c.green || c.green != c.blue) return false;
  }
  return !image.palette().empty();
}

struct EncodeState {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  unsigned char* buffer;
  unsigned long size;
  JSAMPLE* row;
};

const char* encode_into(const Image& image, int quality, const std::vector<JpegMarker>* markers,
                        EncodeState* s, char* text, size_t text_size) {
  jpeg_compress_struct& cinfo = s->cinfo;
  install_error_manager(&s->err);
  cinfo.err = &s->err.pub;
  if (setjmp(s->err.jump)) {
    std::snprintf(text, text_size, "cannot write JPEG: %s", s->err.message);
    return text;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &s->buffer, &s->size);
  const int width = image.width();
  const int height = image.height();
  const int bpp = image.bits_per_pixel();
  const bool grey = bpp != 24 && palette_is_grey(image);
  const Rgb* palette = image.palette().data();
  const int palette_size = static_cast<int>(image.palette().size());
  const int channels = grey ? 1 : 3;
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = channels;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : (bpp == 24 ? JCS_EXT_BGR : JCS_RGB);
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.density_unit = 1;
  cinfo.X_density = static_cast<UINT16>(image.x_resolution());
  cinfo.Y_density = static_cast<UINT16>(image.y_resolution());
  if (markers != nullptr) {
    // The given markers hold the JFIF header (or its absence) of the file they came from.
    cinfo.write_JFIF_header = FALSE;
    cinfo.write_Adobe_marker = FALSE;
  }
  s->row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(width) * channels));
  if (s->row == nullptr) {
    std::snprintf(text, text_size, "out of memory");
    return text;
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (markers != nullptr) {
    for (const JpegMarker& marker : *markers) {
      jpeg_write_marker(&cinfo, marker.code, marker.data.data(),
                        static_cast<unsigned int>(marker.data.size()));
    }
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    JSAMPROW row = s->row;
    if (bpp == 24) {
      std::memcpy(row, image.row(y), static_cast<size_t>(width) * 3);
    } else {
      const uint8_t* source = image.row(y);
      const int mask = (1 << bpp) - 1;
      for (int x = 0; x < width; ++x) {
        const int bit = x * bpp;
        const int index = (source[bit / 8] >> (8 - bpp - bit % 8)) & mask;
        const Rgb c = index < palette_size ? palette[index] : Rgb{};
        if (grey) {
          row[x] = c.red;
        } else {
          row[x * 3] = c.red;
          row[x * 3 + 1] = c.green;
          row[x * 3 + 2] = c.blue;
        }
      }
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return nullptr;
}

bool encode_jpeg(const Image& image, const WriteOptions& options, std::vector<uint8_t>* out,
                 std::string* error) {
  out->clear();
  if (!image.is_valid()) {
    *error = "no image to write";
    return false;
  }
  if (image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION) {
    *error = "image too large for JPEG";
    return false;
  }
  if (options.jpeg_markers != nullptr) {
    for (const JpegMarker& marker : *options.jpeg_markers) {
      if (marker.data.size() > 65533) {
        *error = jpeg_marker_name(marker.code) + " marker too long";
        return false;
      }
    }
  }
  const int quality = options.jpeg_quality < 1 ? 1 : (options.jpeg_quality > 100 ? 100 : options.jpeg_quality);
  EncodeState* state = static_cast<EncodeState*>(std::calloc(1, sizeof(EncodeState)));
  if (state == nullptr) {
    *error = "out of memory";
    return false;
  }
  char text[JMSG_LENGTH_MAX + 64];
  const char* failure = encode_into(image, quality, options.jpeg_markers, state, text, sizeof text);
  jpeg_destroy_compress(&state->cinfo);
  if (failure == nullptr) out->assign(state->buffer, state->buffer + state->size);
  std::free(state->buffer);
  std::free(state->row);
  std::free(state);
  if (failure != nullptr) {
    *error = failure;
    return false;
  }
  return true;
}

}  // namespace

constexpr CodecExtension kJpegExtensions[] = {
    {"jpg", kFormatJpeg, false}, {"jpeg", kFormatJpeg, false}};

const Codec& jpeg_codec() {
  static const Codec codec{kFormatJpeg, "JPEG", recognise_jpeg, decode_jpeg, nullptr, encode_jpeg,
                           kJpegExtensions};
  return codec;
}

}  // namespace imaging
