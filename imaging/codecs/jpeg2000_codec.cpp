// JPEG 2000 reading on OpenJPEG: jp2 files and raw code streams (j2k, jpc, j2c), both
// read from memory.
//
// One component gives 8 bpp with a grey ramp, two give grey with alpha, three or more give
// 24 bpp (a fourth component is alpha). Samples deeper than 8 bits are scaled down (signed
// samples shifted to unsigned first), shallower ones scaled up. Sub-sampled components are
// stretched to the full grid by repeating samples; sYCC (and a raw code stream whose
// second and third components are sub-sampled alike) is turned into RGB. The component
// definition box (cdef) is applied by OpenJPEG, so the components come in colour order. Resolution
// comes from the capture (else display) resolution box of a jp2 header. The size in the
// header is checked against the kit's limits before any sample is decoded. OpenJPEG's
// messages are caught and the first error becomes the image's last error text.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <openjpeg.h>

#include "codec.h"

namespace imaging {
namespace {

constexpr int kMaxComponents = 16;
// OpenJPEG sets up every tile while it reads the header, which takes seconds for tens of
// thousands of tiles; real files use few, large tiles (a 16384-pixel square needs tiles of
// 256 × 256 to stay within this).
constexpr int64_t kMaxTiles = 4096;

const uint8_t kJp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
const uint8_t kCodeStreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};  // SOC, then SIZ

bool is_jp2(const uint8_t* head, size_t size) {
  return size >= sizeof kJp2Signature && std::memcmp(head, kJp2Signature, sizeof kJp2Signature) == 0;
}

bool is_code_stream(const uint8_t* head, size_t size) {
  return size >= sizeof kCodeStreamStart &&
         std::memcmp(head, kCodeStreamStart, sizeof kCodeStreamStart) == 0;
}

bool recognise_jpeg2000(const uint8_t* head, size_t size) {
  return is_jp2(head, size) || is_code_stream(head, size);
}

// --- reading from memory -------------------------------------------------------------

struct MemoryStream {
  const uint8_t* data;
  OPJ_UINT64 size;
  OPJ_UINT64 offset;
};

OPJ_SIZE_T stream_read(void* buffer, OPJ_SIZE_T count, void* user) {
  MemoryStream* s = static_cast<MemoryStream*>(user);
  if (s->offset >= s->size) return static_cast<OPJ_SIZE_T>(-1);  // end of stream
  const OPJ_UINT64 n = std::min<OPJ_UINT64>(count, s->size - s->offset);
  std::memcpy(buffer, s->data + s->offset, static_cast<size_t>(n));
  s->offset += n;
  return static_cast<OPJ_SIZE_T>(n);
}

OPJ_OFF_T stream_skip(OPJ_OFF_T count, void* user) {
  MemoryStream* s = static_cast<MemoryStream*>(user);
  if (count < 0) {
    const OPJ_UINT64 back = std::min<OPJ_UINT64>(static_cast<OPJ_UINT64>(-count), s->offset);
    s->offset -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const OPJ_UINT64 n = std::min<OPJ_UINT64>(static_cast<OPJ_UINT64>(count), s->size - s->offset);
  s->offset += n;
  return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL stream_seek(OPJ_OFF_T position, void* user) {
  MemoryStream* s = static_cast<MemoryStream*>(user);
  if (position < 0 || static_cast<OPJ_UINT64>(position) > s->size) return OPJ_FALSE;
  s->offset = static_cast<OPJ_UINT64>(position);
  return OPJ_TRUE;
}

// --- messages --------------------------------------------------------------------------

void keep_first_error(const char* message, void* user) {
  std::string* text = static_cast<std::string*>(user);
  if (!text->empty() || message == nullptr) return;
  *text = message;
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
}

void ignore_message(const char*, void*) {}

// Releases OpenJPEG's objects on every path out of the decoder.
struct Decoder {
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  ~Decoder() {
    if (image != nullptr) opj_image_destroy(image);
    if (stream != nullptr) opj_stream_destroy(stream);
    if (codec != nullptr) opj_destroy_codec(codec);
  }
};

// --- jp2 resolution box ----------------------------------------------------------------

uint32_t read_be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Finds the box of the given type within [begin, end); sets *body and *body_end.
bool find_box(const uint8_t* begin, const uint8_t* end, const char* type, const uint8_t** body,
              const uint8_t** body_end) {
  const uint8_t* p = begin;
  while (end - p >= 8) {
    uint64_t length = read_be32(p);
    size_t header = 8;
    if (length == 1) {
      if (end - p < 16) return false;
      length = (uint64_t{read_be32(p + 8)} << 32) | read_be32(p + 12);
      header = 16;
    } else if (length == 0) {
      length = static_cast<uint64_t>(end - p);
    }
    if (length < header || length > static_cast<uint64_t>(end - p)) return false;
    if (std::memcmp(p + 4, type, 4) == 0) {
      *body = p + header;
      *body_end = p + length;
      return true;
    }
    p += length;
  }
  return false;
}

// Dots per inch from a resc or resd box body: vertical, then horizontal, as
// numerator / denominator × 10^exponent pixels per metre.
bool resolution_from_box(const uint8_t* body, const uint8_t* end, int* x_dpi, int* y_dpi) {
  if (end - body < 10) return false;
  const int vn = (body[0] << 8) | body[1], vd = (body[2] << 8) | body[3];
  const int hn = (body[4] << 8) | body[5], hd = (body[6] << 8) | body[7];
  const int ve = static_cast<int8_t>(body[8]), he = static_cast<int8_t>(body[9]);
  if (vd == 0 || hd == 0) return false;
  const double y = vn / static_cast<double>(vd) * std::pow(10.0, ve) * 0.0254;
  const double x = hn / static_cast<double>(hd) * std::pow(10.0, he) * 0.0254;
  if (!(x >= 1 && x <= 1e6 && y >= 1 && y <= 1e6)) return false;
  *x_dpi = static_cast<int>(std::lround(x));
  *y_dpi = static_cast<int>(std::lround(y));
  return true;
}

void jp2_resolution(const std::vector<uint8_t>& file, int* x_dpi, int* y_dpi) {
  const uint8_t* begin = file.data();
  const uint8_t* end = begin + file.size();
  const uint8_t *header, *header_end, *res, *res_end, *box, *box_end;
  if (!find_box(begin, end, "jp2h", &header, &header_end)) return;
  if (!find_box(header, header_end, "res ", &res, &res_end)) return;
  if (find_box(res, res_end, "resc", &box, &box_end) &&
      resolution_from_box(box, box_end, x_dpi, y_dpi)) {
    return;
  }
  if (find_box(res, res_end, "resd", &box, &box_end)) {
    resolution_from_box(box, box_end, x_dpi, y_dpi);
  }
}

// --- code stream header ---------------------------------------------------------------

// Checks the SIZ marker at the start of a code stream (after SOC) before OpenJPEG reads
// it: image size within the limits, tiles of a sane number, components within reach.
// Returns an empty string when it holds, else the error text. Code streams too short to
// hold a SIZ marker are left to OpenJPEG, which reports them.
std::string check_siz(const uint8_t* p, size_t size) {
  if (size < 4 + 38 + 2 || p[0] != 0xFF || p[1] != 0x4F || p[2] != 0xFF || p[3] != 0x51) return "";
  const uint8_t* siz = p + 6;  // after SOC, SIZ and Lsiz: Rsiz first
  const int64_t xsiz = read_be32(siz + 2), ysiz = read_be32(siz + 6);
  const int64_t xosiz = read_be32(siz + 10), yosiz = read_be32(siz + 14);
  const int64_t xtsiz = read_be32(siz + 18), ytsiz = read_be32(siz + 22);
  const int64_t xtosiz = read_be32(siz + 26), ytosiz = read_be32(siz + 30);
  const int components = (siz[34] << 8) | siz[35];
  const int64_t width = xsiz - xosiz;
  const int64_t height = ysiz - yosiz;
  if (width < 1 || height < 1) return "damaged JPEG 2000 header: no pixels";
  const DecodeLimits& limits = decode_limits();
  if (width > limits.max_dimension || height > limits.max_dimension ||
      width * height > limits.max_pixels) {
    return "image too large: " + std::to_string(width) + " x " + std::to_string(height);
  }
  if (components < 1 || components > kMaxComponents) {
    return "unsupported JPEG 2000 image: " + std::to_string(components) + " components";
  }
  if (xtsiz < 1 || ytsiz < 1 || xtosiz > xosiz || ytosiz > yosiz) {
    return "damaged JPEG 2000 header: bad tiles";
  }
  const int64_t across = (xsiz - xtosiz + xtsiz - 1) / xtsiz;
  const int64_t down = (ysiz - ytosiz + ytsiz - 1) / ytsiz;
  if (across * down > kMaxTiles) {
    return "unsupported JPEG 2000 image: " + std::to_string(across * down) + " tiles";
  }
  return "";
}

// The code stream of a jp2 file: the body of its top-level jp2c box, or null.
const uint8_t* jp2_code_stream(const std::vector<uint8_t>& file, size_t* size) {
  const uint8_t *body, *body_end;
  if (!find_box(file.data(), file.data() + file.size(), "jp2c", &body, &body_end)) return nullptr;
  *size = static_cast<size_t>(body_end - body);
  return body;
}

// --- samples to pixels -----------------------------------------------------------------

// Maps a component's samples to 8 bits.
struct Scale {
  int offset = 0;  // added first (signed samples become unsigned)
  int shift = 0;   // then shifted right (deep samples)
  int max = 255;   // then, for shallow samples, scaled from 0..max to 0..255
  uint8_t operator()(int value) const {
    int64_t v = (static_cast<int64_t>(value) + offset) >> shift;
    v = std::clamp<int64_t>(v, 0, max);
    return static_cast<uint8_t>(max == 255 ? v : (v * 255 + max / 2) / max);
  }
};

Scale scale_for(const opj_image_comp_t& comp) {
  Scale s;
  const int precision = static_cast<int>(comp.prec);
  s.offset = comp.sgnd ? (1 << (precision - 1)) : 0;
  if (precision > 8) {
    s.shift = precision - 8;
  } else {
    s.max = (1 << precision) - 1;
  }
  return s;
}

// The sample of comp under pixel (x, y) of the image, repeating samples of sub-sampled
// components.
int sample_at(const opj_image_t& image, const opj_image_comp_t& comp, int x, int y) {
  const int64_t gx = static_cast<int64_t>(image.x0) + x;
  const int64_t gy = static_cast<int64_t>(image.y0) + y;
  int64_t cx = gx / comp.dx - comp.x0;
  int64_t cy = gy / comp.dy - comp.y0;
  cx = std::clamp<int64_t>(cx, 0, static_cast<int64_t>(comp.w) - 1);
  cy = std::clamp<int64_t>(cy, 0, static_cast<int64_t>(comp.h) - 1);
  return comp.data[cy * comp.w + cx];
}

uint8_t clamp_byte(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

bool fail(Image* image, std::string text) {
  image->destroy();
  image->set_last_error(std::move(text));
  return false;
}

std::string size_text(int64_t width, int64_t height) {
  return "image too large: " + std::to_string(width) + " x " + std::to_string(height);
}

bool decode_jpeg2000(const std::vector<uint8_t>& file, int page_index, Image* image) {
  if (page_index != 0) return fail(image, "JPEG 2000 file has only one page");
  const bool jp2 = is_jp2(file.data(), file.size());
  if (!jp2 && !is_code_stream(file.data(), file.size())) return fail(image, "not a JPEG 2000 file");

  size_t stream_size = file.size();
  const uint8_t* stream = jp2 ? jp2_code_stream(file, &stream_size) : file.data();
  if (stream != nullptr) {
    const std::string problem = check_siz(stream, stream_size);
    if (!problem.empty()) return fail(image, problem);
  }

  std::string error;
  Decoder d;
  d.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (d.codec == nullptr) return fail(image, "JPEG 2000 decoder unavailable");
  opj_set_error_handler(d.codec, keep_first_error, &error);
  opj_set_warning_handler(d.codec, ignore_message, nullptr);
  opj_set_info_handler(d.codec, ignore_message, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(d.codec, &parameters)) return fail(image, "JPEG 2000 decoder unavailable");

  MemoryStream memory{file.data(), file.size(), 0};
  d.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  if (d.stream == nullptr) return fail(image, "out of memory");
  opj_stream_set_user_data(d.stream, &memory, nullptr);
  opj_stream_set_user_data_length(d.stream, memory.size);
  opj_stream_set_read_function(d.stream, stream_read);
  opj_stream_set_skip_function(d.stream, stream_skip);
  opj_stream_set_seek_function(d.stream, stream_seek);

  if (!opj_read_header(d.stream, d.codec, &d.image) || d.image == nullptr) {
    return fail(image, "damaged JPEG 2000 header" + (error.empty() ? "" : ": " + error));
  }

  // Limits, from the header alone.
  const DecodeLimits& limits = decode_limits();
  const int64_t width = static_cast<int64_t>(d.image->x1) - d.image->x0;
  const int64_t height = static_cast<int64_t>(d.image->y1) - d.image->y0;
  if (width < 1 || height < 1) return fail(image, "JPEG 2000 image has no pixels");
  if (width > limits.max_dimension || height > limits.max_dimension ||
      width * height > limits.max_pixels) {
    return fail(image, size_text(width, height));
  }
  const int header_components = static_cast<int>(d.image->numcomps);
  if (header_components < 1 || header_components > kMaxComponents) {
    return fail(image, "unsupported JPEG 2000 image: " + std::to_string(header_components) +
                           " components");
  }
  int64_t sample_bytes = 0;
  for (int i = 0; i < header_components; ++i) {
    const opj_image_comp_t& comp = d.image->comps[i];
    if (comp.dx == 0 || comp.dy == 0 || comp.prec < 1 || comp.prec > 31) {
      return fail(image, "damaged JPEG 2000 header: bad component " + std::to_string(i));
    }
    // OpenJPEG keeps 4 bytes per sample while it decodes.
    sample_bytes += static_cast<int64_t>(comp.w) * comp.h * 4;
  }
  // A palette box turns one component into three after decoding.
  if (sample_bytes * 3 > limits.max_bytes) return fail(image, size_text(width, height));

  if (!opj_decode(d.codec, d.stream, d.image) || !opj_end_decompress(d.codec, d.stream)) {
    return fail(image, "damaged JPEG 2000 data" + (error.empty() ? "" : ": " + error));
  }

  const opj_image_t& decoded = *d.image;
  const int components = static_cast<int>(decoded.numcomps);
  if (components < 1) return fail(image, "JPEG 2000 image has no components");
  // The comps used must be complete, on the image's grid, and of a usable precision.
  const int used = std::min(components, 4);
  for (int i = 0; i < used; ++i) {
    const opj_image_comp_t& comp = decoded.comps[i];
    if (comp.data == nullptr || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0 ||
        comp.prec < 1 || comp.prec > 31) {
      return fail(image, "damaged JPEG 2000 data: component " + std::to_string(i) + " missing");
    }
  }
  const bool colour = components >= 3;
  bool alpha = components == 2 || components >= 4;
  if (!image->create(static_cast<int>(width), static_cast<int>(height), colour ? 24 : 8)) {
    return fail(image, image->last_error());
  }
  // A raw code stream names no colour space; three components whose second and third
  // are sub-sampled alike are luma and colour differences by convention (4:2:2, 4:2:0).
  // Second and third components sampled differently from each other are no such pair.
  const opj_image_comp_t* comps = decoded.comps;
  const bool subsampled_chroma = colour && comps[0].dx == 1 && comps[0].dy == 1 &&
                                 (comps[1].dx > 1 || comps[1].dy > 1) &&
                                 comps[1].dx == comps[2].dx && comps[1].dy == comps[2].dy;
  const bool unnamed = decoded.color_space == OPJ_CLRSPC_UNKNOWN ||
                       decoded.color_space == OPJ_CLRSPC_UNSPECIFIED;
  const bool sycc = colour && (decoded.color_space == OPJ_CLRSPC_SYCC || (unnamed && subsampled_chroma));
  const int iw = static_cast<int>(width);
  const int ih = static_cast<int>(height);
  std::vector<uint8_t> alpha_plane;
  if (alpha) alpha_plane.resize(static_cast<size_t>(width * height));
  Scale scales[4];
  for (int i = 0; i < used; ++i) scales[i] = scale_for(decoded.comps[i]);
  for (int y = 0; y < ih; ++y) {
    uint8_t* row = image->row(y);
    for (int x = 0; x < iw; ++x) {
      if (colour) {
        int c0 = sample_at(decoded, decoded.comps[0], x, y);
        int c1 = sample_at(decoded, decoded.comps[1], x, y);
        int c2 = sample_at(decoded, decoded.comps[2], x, y);
        uint8_t r, g, b;
        if (sycc) {
          // Luma and the two colour differences, centred on half the range.
          const double luma = scales[0](c0);
          const double cb = scales[1](c1) - 128.0;
          const double cr = scales[2](c2) - 128.0;
          r = clamp_byte(luma + 1.402 * cr);
          g = clamp_byte(luma - 0.344136 * cb - 0.714136 * cr);
          b = clamp_byte(luma + 1.772 * cb);
        } else {
          r = scales[0](c0);
          g = scales[1](c1);
          b = scales[2](c2);
        }
        row[x * 3] = b;
        row[x * 3 + 1] = g;
        row[x * 3 + 2] = r;
      } else {
        row[x] = scales[0](sample_at(decoded, decoded.comps[0], x, y));
      }
      if (alpha) {
        const int a = colour ? 3 : 1;
        alpha_plane[static_cast<size_t>(y) * iw + x] =
            scales[a](sample_at(decoded, decoded.comps[a], x, y));
      }
    }
  }
  if (!colour) {
    std::vector<Rgb> grey(256);
    for (int i = 0; i < 256; ++i) {
      grey[i] = Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    }
    image->set_palette(std::move(grey));
  }
  if (alpha) image->set_alpha(std::move(alpha_plane));
  int x_dpi = 0;
  int y_dpi = 0;
  if (jp2) jp2_resolution(file, &x_dpi, &y_dpi);
  image->set_resolution(x_dpi, y_dpi);
  SourceInfo source;
  source.format = jp2 ? kFormatJp2 : kFormatJpc;
  image->set_source(source);
  image->set_last_error("");
  return true;
}

}  // namespace

constexpr CodecExtension kJpeg2000Extensions[] = {
    {"jp2", kFormatJp2, false}, {"j2k", kFormatJp2, false},
    {"jpc", kFormatJpc, false}, {"j2c", kFormatJpc, false}};

const Codec& jpeg2000_codec() {
  static const Codec codec{kFormatJp2, "JPEG 2000", recognise_jpeg2000, decode_jpeg2000, nullptr,
                           nullptr, kJpeg2000Extensions};
  return codec;
}

}  // namespace imaging
