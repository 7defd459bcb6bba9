// PNG reading and writing on libpng. Bilevel and palette images keep their depth (2-bit
// samples widen to 4 bpp), grey becomes 8-bpp grey, colour 24 bpp; alpha and tRNS become
// a transparent index where one palette entry is fully transparent and the rest opaque,
// and an alpha channel otherwise. pHYs gives the resolution. Indices beyond a short PLTE
// (a damaged file; PNG leaves their colour undefined) read as black, as in BMP.
// A header is refused before the rows are allocated when its size is over the kit's limits
// or when the IDAT chunks are too short to inflate to that many pixels.
//
// libpng reports errors by longjmp. The functions that call it keep no object with a
// destructor alive across a libpng call; everything they fill lives in the caller.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <utility>

#include "codec.h"
#include "compressed_size_bounds.h"

namespace imaging {
namespace {

constexpr size_t kSignatureSize = 8;
constexpr size_t kMaxChunkBytes = size_t{64} << 20;  // ancillary chunks (text, ICC, ...)
// Ancillary chunks libpng keeps in memory (sPLT, unknown ones) before it refuses more: a file
// of many small chunks would otherwise grow the decoder's memory with each.
constexpr png_uint_32 kMaxCachedChunks = 1000;

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t position;
};

struct PngMessages {
  char error[200];
};

bool recognise_png(const uint8_t* head, size_t size) {
  return size >= kSignatureSize && png_sig_cmp(head, 0, kSignatureSize) == 0;
}

void read_data(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->size - source->position) png_error(png, "truncated PNG file");
  std::memcpy(out, source->data + source->position, length);
  source->position += length;
}

void on_error(png_structp png, png_const_charp message) {
  auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
  std::snprintf(messages->error, sizeof messages->error, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Everything decode_rows fills, owned by the caller so that a longjmp leaks nothing.
struct PngDecodeState {
  std::vector<uint8_t> samples;       // all rows after libpng's transformations
  std::vector<png_bytep> row_pointers;
  std::vector<Rgb> palette;
  std::vector<uint8_t> palette_alpha;  // tRNS of palette images, one byte an entry
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  int channels = 0;          // after transformations
  int grey_transparent = -1;  // tRNS grey level of grey images, in output levels
  png_uint_32 x_ppm = 0;
  png_uint_32 y_ppm = 0;
  uint64_t image_data_bytes = 0;  // all IDAT chunks, as the file holds them
  std::string size_error;
};

// Reads header and rows. Returns false on any libpng error (its text is in the error
// pointer given to libpng).
bool decode_rows(png_structp png, png_infop info, PngDecodeState* state) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  int interlace = 0;
  png_get_IHDR(png, info, &state->width, &state->height, &state->bit_depth, &state->color_type,
               &interlace, nullptr, nullptr);
  int unit = 0;
  if (png_get_pHYs(png, info, &state->x_ppm, &state->y_ppm, &unit) && unit != PNG_RESOLUTION_METER) {
    state->x_ppm = state->y_ppm = 0;
  }
  const int stored_bits = state->bit_depth * png_get_channels(png, info);  // before transformations
  const int type = state->color_type;
  if (type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count)) {
      for (int i = 0; i < count; ++i) {
        state->palette.push_back(Rgb{colours[i].red, colours[i].green, colours[i].blue});
      }
    }
    png_bytep alpha = nullptr;
    int alpha_count = 0;
    if (png_get_tRNS(png, info, &alpha, &alpha_count, nullptr) && alpha != nullptr) {
      state->palette_alpha.assign(alpha, alpha + alpha_count);
    }
  } else if (type == PNG_COLOR_TYPE_GRAY) {
    png_color_16p grey = nullptr;
    if (png_get_tRNS(png, info, nullptr, nullptr, &grey) && grey != nullptr) {
      state->grey_transparent = state->bit_depth == 16 ? grey->gray >> 8 : grey->gray;
    }
  } else if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);  // one transparent RGB colour becomes an alpha channel
  }
  if (state->bit_depth == 16) png_set_strip_16(png);
  // 1- and 4-bit rows are already the kit's packing; 2-bit samples are spread to a byte
  // each (values unscaled) and widened to nibbles below.
  if (state->bit_depth == 2) png_set_packing(png);
  if (type & PNG_COLOR_MASK_COLOR) png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  state->channels = png_get_channels(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  // Refuse oversized images before the rows are allocated.
  if (!check_image_size(state->width, state->height, 24, &state->size_error)) return true;
  // A header may claim far more pixels than the image data can hold: refuse that before
  // libpng allocates its rows and this function the image.
  if (!png_data_can_fill(state->image_data_bytes, state->width, state->height, stored_bits,
                         &state->size_error)) {
    return true;
  }
  const int bits_per_pixel = state->bit_depth == 2 ? 8 : std::min(state->bit_depth, 8) * state->channels;
  if (row_bytes != (static_cast<size_t>(state->width) * bits_per_pixel + 7) / 8) {
    png_error(png, "unexpected PNG row layout");
  }
  if (static_cast<uint64_t>(row_bytes) * state->height > static_cast<uint64_t>(decode_limits().max_bytes)) {
    state->size_error = "image too large: " + std::to_string(state->width) + " x " +
                        std::to_string(state->height);
    return true;
  }
  state->samples.resize(row_bytes * state->height);
  state->row_pointers.resize(state->height);
  for (png_uint_32 y = 0; y < state->height; ++y) {
    state->row_pointers[y] = state->samples.data() + y * row_bytes;
  }
  png_read_image(png, state->row_pointers.data());
  png_read_end(png, nullptr);
  return true;
}

// Builds the image from decoded samples.
bool build_image(const PngDecodeState& s, Image* image) {
  const int type = s.color_type;
  const int width = static_cast<int>(s.width);
  const int height = static_cast<int>(s.height);
  const bool colour = (type & PNG_COLOR_MASK_COLOR) != 0 && type != PNG_COLOR_TYPE_PALETTE;
  const bool palette_type = type == PNG_COLOR_TYPE_PALETTE;
  const int bpp = colour ? 24 : s.bit_depth == 1 ? 1 : s.bit_depth <= 4 ? 4 : 8;
  if (!image->create(width, height, bpp)) return false;
  if (palette_type) {
    image->set_palette(s.palette);
  } else if (!colour) {
    const int levels = 1 << std::min(s.bit_depth, 8);
    std::vector<Rgb> ramp(size_t{1} << bpp);
    for (int i = 0; i < levels; ++i) {
      const auto v = static_cast<uint8_t>(i * 255 / (levels - 1));
      ramp[i] = Rgb{v, v, v};
    }
    image->set_palette(std::move(ramp));
  }
  const bool grey_alpha = type == PNG_COLOR_TYPE_GRAY_ALPHA;
  const bool has_alpha_channel = s.channels == 4 || grey_alpha;
  std::vector<uint8_t> alpha;
  if (has_alpha_channel) alpha.resize(static_cast<size_t>(width) * height);
  // Index of pixel x in a row as libpng gave it.
  const auto index_at = [&s](const uint8_t* in, int x) -> int {
    switch (s.bit_depth) {
      case 1:
        return (in[x >> 3] >> (7 - (x & 7))) & 1;
      case 4:
        return (in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
      default:
        return in[x];
    }
  };
  const bool same_packing = !colour && !grey_alpha && s.bit_depth != 2;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = s.row_pointers[y];
    uint8_t* out = image->row(y);
    if (same_packing) {
      std::memcpy(out, in, (static_cast<size_t>(width) * bpp + 7) / 8);
      continue;
    }
    uint8_t* a = has_alpha_channel ? alpha.data() + static_cast<size_t>(y) * width : nullptr;
    for (int x = 0; x < width; ++x) {
      if (colour) {
        const uint8_t* p = in + static_cast<size_t>(x) * s.channels;
        out[3 * x] = p[0];
        out[3 * x + 1] = p[1];
        out[3 * x + 2] = p[2];
        if (a != nullptr) a[x] = p[3];
      } else {
        const uint8_t v = grey_alpha ? in[2 * x] : in[x];
        if (a != nullptr) a[x] = in[2 * x + 1];
        if (bpp == 1) {
          if (v & 1) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        } else if (bpp == 4) {
          out[x >> 1] |= static_cast<uint8_t>((v & 0x0F) << ((x & 1) ? 0 : 4));
        } else {
          out[x] = v;
        }
      }
    }
  }
  if (has_alpha_channel) image->set_alpha(std::move(alpha));
  if (s.grey_transparent >= 0) image->set_transparent_index(s.grey_transparent);
  if (palette_type && !s.palette_alpha.empty()) {
    // One fully transparent entry and all others opaque: a transparent index. Any other
    // mix of entry alphas: an alpha channel through the palette.
    int transparent = -1;
    bool simple = true;
    for (size_t i = 0; i < s.palette_alpha.size(); ++i) {
      if (s.palette_alpha[i] == 0 && transparent < 0) {
        transparent = static_cast<int>(i);
      } else if (s.palette_alpha[i] != 255) {
        simple = false;
      }
    }
    if (simple) {
      image->set_transparent_index(transparent);
    } else {
      std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const int index = index_at(s.row_pointers[y], x);
          plane[static_cast<size_t>(y) * width + x] =
              static_cast<size_t>(index) < s.palette_alpha.size() ? s.palette_alpha[index] : 255;
        }
      }
      image->set_alpha(std::move(plane));
    }
  }
  image->set_resolution(s.x_ppm ? dpi_from_pixels_per_metre(s.x_ppm) : 0,
                        s.y_ppm ? dpi_from_pixels_per_metre(s.y_ppm) : 0);
  SourceInfo source;
  source.format = kFormatPng;
  image->set_source(source);
  return true;
}

// The width and height of the IHDR chunk, which a PNG file holds first (the caller has
// seen the signature); 0 x 0 when the file is too short for one.
std::pair<uint32_t, uint32_t> header_size(const std::vector<uint8_t>& file) {
  constexpr size_t kWidthAt = kSignatureSize + 8;
  if (file.size() < kWidthAt + 8) return {0, 0};
  const auto read32 = [&file](size_t at) {
    return (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) | (uint32_t{file[at + 2]} << 8) |
           file[at + 3];
  };
  return {read32(kWidthAt), read32(kWidthAt + 4)};
}

bool decode_png(const std::vector<uint8_t>& file, int /*page_index*/, Image* image) {
  if (!recognise_png(file.data(), file.size())) {
    image->set_last_error("not a PNG file");
    return false;
  }
  PngMessages messages{};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    image->set_last_error("out of memory starting the PNG decoder");
    return false;
  }
  // libpng refuses a side over the kit's limit while it reads the header; the kit's other
  // limits are checked after the header is read, before the rows are allocated.
  const auto max_side = static_cast<png_uint_32>(decode_limits().max_dimension);
  png_set_user_limits(png, max_side, max_side);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kMaxCachedChunks);
  // Skip, without reading them into memory, the ancillary chunks the kit has no use for:
  // libpng would otherwise allocate and clear a text chunk of any stated length.
  static const png_byte kIgnoredChunks[] =
      "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                              static_cast<int>(sizeof kIgnoredChunks / 5));
  PngSource source{file.data(), file.size(), 0};
  png_set_read_fn(png, &source, read_data);
  PngDecodeState state;
  state.image_data_bytes = png_image_data_bytes(file);
  const bool read = decode_rows(png, info, &state);
  png_destroy_read_struct(&png, &info, nullptr);
  // libpng refuses a side over the user limit as invalid IHDR data; the kit names the size.
  const auto [width, height] = header_size(file);
  if (!read && (width > max_side || height > max_side)) {
    image->set_last_error("image too large: " + std::to_string(width) + " x " + std::to_string(height));
    return false;
  }
  if (!read) {
    const std::string text = messages.error;
    image->set_last_error(text.find("PNG") != std::string::npos ? text : "damaged PNG file: " + text);
    return false;
  }
  if (!state.size_error.empty()) {
    image->set_last_error(state.size_error);
    return false;
  }
  return build_image(state, image);
}

void write_data(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flush_data(png_structp) {}

// What encode_rows writes, prepared by the caller.
struct PngEncodeState {
  int color_type = 0;
  int bit_depth = 8;
  std::vector<png_color> palette;
  std::vector<uint8_t> palette_alpha;
  std::vector<uint8_t> samples;  // packed rows as libpng wants them
  std::vector<png_bytep> row_pointers;
  png_uint_32 x_ppm = 0;
  png_uint_32 y_ppm = 0;
};

bool encode_rows(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height,
                 PngEncodeState* s) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, s->bit_depth, s->color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s->palette.empty()) {
    png_set_PLTE(png, info, s->palette.data(), static_cast<int>(s->palette.size()));
  }
  if (!s->palette_alpha.empty()) {
    png_set_tRNS(png, info, s->palette_alpha.data(), static_cast<int>(s->palette_alpha.size()),
                 nullptr);
  }
  png_set_pHYs(png, info, s->x_ppm, s->y_ppm, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  png_write_image(png, s->row_pointers.data());
  png_write_end(png, info);
  return true;
}

bool exact_grey_ramp(const std::vector<Rgb>& palette) {
  const int n = static_cast<int>(palette.size());
  for (int i = 0; i < n; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / (n - 1));
    if (palette[i] != Rgb{v, v, v}) return false;
  }
  return n > 1;
}

// Palette images as palette PNGs of the same depth (grey when the palette is the plain grey
// ramp), keeping the transparent index as tRNS; 24 bpp as RGB, or RGBA with alpha. Palette
// images with an alpha channel are written as RGBA.
bool encode_png(const Image& image, const WriteOptions& /*options*/, std::vector<uint8_t>* out,
                std::string* error) {
  const png_uint_32 width = static_cast<png_uint_32>(image.width());
  const png_uint_32 height = static_cast<png_uint_32>(image.height());
  const int bpp = image.bits_per_pixel();
  PngEncodeState s;
  size_t row_bytes;
  const bool rgba = image.has_alpha();
  if (bpp == 24 || rgba) {
    s.color_type = rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    const int channels = rgba ? 4 : 3;
    row_bytes = static_cast<size_t>(width) * channels;
    s.samples.resize(row_bytes * height);
    for (png_uint_32 y = 0; y < height; ++y) {
      uint8_t* to = s.samples.data() + y * row_bytes;
      for (png_uint_32 x = 0; x < width; ++x) {
        const Rgb c = image.pixel_color(static_cast<int>(x), static_cast<int>(y));
        to[channels * x] = c.red;
        to[channels * x + 1] = c.green;
        to[channels * x + 2] = c.blue;
        if (rgba) to[4 * x + 3] = image.alpha()[static_cast<size_t>(y) * width + x];
      }
    }
  } else {
    s.bit_depth = bpp;
    const bool grey = exact_grey_ramp(image.palette()) && image.transparent_index() < 0;
    s.color_type = grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
    if (!grey) {
      for (const Rgb& c : image.palette()) s.palette.push_back(png_color{c.red, c.green, c.blue});
      if (image.transparent_index() >= 0) {
        s.palette_alpha.assign(static_cast<size_t>(image.transparent_index()) + 1, 255);
        s.palette_alpha.back() = 0;
      }
    }
    row_bytes = (static_cast<size_t>(width) * bpp + 7) / 8;
    s.samples.resize(row_bytes * height);
    for (png_uint_32 y = 0; y < height; ++y) {
      std::memcpy(s.samples.data() + y * row_bytes, image.row(static_cast<int>(y)), row_bytes);
    }
  }
  s.row_pointers.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) s.row_pointers[y] = s.samples.data() + y * row_bytes;
  s.x_ppm = static_cast<png_uint_32>(pixels_per_metre_from_dpi(image.x_resolution()));
  s.y_ppm = static_cast<png_uint_32>(pixels_per_metre_from_dpi(image.y_resolution()));

  PngMessages messages{};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    *error = "out of memory starting the PNG encoder";
    return false;
  }
  out->clear();
  png_set_write_fn(png, out, write_data, flush_data);
  const bool ok = encode_rows(png, info, width, height, &s);
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    *error = std::string("cannot write PNG: ") + messages.error;
    out->clear();
  }
  return ok;
}

}  // namespace

constexpr CodecExtension kPngExtensions[] = {{"png", kFormatPng, false}};

const Codec& png_codec() {
  static const Codec codec{kFormatPng, "PNG", recognise_png, decode_png, nullptr, encode_png,
                           kPngExtensions};
  return codec;
}

}  // namespace imaging
