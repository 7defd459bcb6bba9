// TGA, PCX, WBMP, ICO, Sun raster and WMF reading through GraphicsMagick.
//
// The format is chosen here from the file's bytes (signature, or for WBMP and TGA, which
// have none, a header that holds together) and GraphicsMagick is told to use that coder
// and no other: its own content sniffing would otherwise hand a file to any of the many
// formats it knows, some of them through external programs. This is why the reading goes
// through GraphicsMagick's C interface (Magick++ cannot pin the coder). EMF has no
// decoder here and is refused by name. A metafile's record chain and picture size are
// checked here before libwmf sees it (libwmf reports malformed records on standard error).
//
// GraphicsMagick is initialised once (thread-safely, without its signal handlers) with
// resource limits taken from the kit's decode limits, one worker thread and no disk cache.
// The result is converted at once: a colour-mapped image to 1, 4 or 8 bpp by the size of
// its map, a black-and-white image to 1 bpp, anything else to 24 bpp; alpha is kept when
// some pixel is not opaque. Only the first image of an ICO file is read.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

// Declares GraphicsMagick's C interface inside namespace MagickLib.
#include <Magick++/Include.h>

#include "codec.h"

namespace imaging {
namespace {

namespace gm = MagickLib;

enum class Kind { kNone, kEmf, kSun, kIco, kWmf, kPcx, kWbmp, kTga };

struct KindName {
  Kind kind;
  const char* coder;  // GraphicsMagick's name of the format
  const char* label;  // name in error texts
  int format;         // FormatCode
};

const KindName kKinds[] = {
    {Kind::kSun, "SUN", "Sun raster", kFormatRas}, {Kind::kIco, "ICO", "ICO", kFormatIco},
    {Kind::kWmf, "WMF", "WMF", kFormatWmf},        {Kind::kPcx, "PCX", "PCX", kFormatPcx},
    {Kind::kWbmp, "WBMP", "WBMP", kFormatWbmp},    {Kind::kTga, "TGA", "TGA", kFormatTga},
};

const KindName* kind_name(Kind kind) {
  for (const KindName& k : kKinds) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Formats with a signature in their first bytes.
Kind kind_by_signature(const uint8_t* head, size_t size) {
  if (size >= 44 && head[0] == 1 && head[1] == 0 && head[2] == 0 && head[3] == 0 &&
      std::memcmp(head + 40, " EMF", 4) == 0) {
    return Kind::kEmf;
  }
  if (size >= 4 && head[0] == 0x59 && head[1] == 0xA6 && head[2] == 0x6A && head[3] == 0x95) {
    return Kind::kSun;
  }
  if (size >= 6 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0 &&
      le16(head + 4) != 0) {
    return Kind::kIco;
  }
  if (size >= 4 && head[0] == 0xD7 && head[1] == 0xCD && head[2] == 0xC6 && head[3] == 0x9A) {
    return Kind::kWmf;  // placeable metafile
  }
  if (size >= 6 && (head[0] == 1 || head[0] == 2) && head[1] == 0 && head[2] == 9 && head[3] == 0 &&
      (le16(head + 4) == 0x0100 || le16(head + 4) == 0x0300)) {
    return Kind::kWmf;  // metafile without the placeable header
  }
  if (size >= 4 && head[0] == 0x0A && head[1] <= 5 && head[1] != 1 && head[2] == 1 &&
      (head[3] == 1 || head[3] == 2 || head[3] == 4 || head[3] == 8)) {
    return Kind::kPcx;
  }
  return Kind::kNone;
}

// WBMP type 0: two zero bytes, width and height as multi-byte integers, then exactly
// ceil(width / 8) × height bytes.
enum class WbmpShape { kNo, kWhole, kShort };

WbmpShape wbmp_shape(const std::vector<uint8_t>& file) {
  if (file.size() < 4 || file[0] != 0 || file[1] != 0) return WbmpShape::kNo;
  size_t p = 2;
  uint64_t side[2] = {0, 0};
  for (uint64_t& value : side) {
    for (int i = 0;; ++i) {
      if (p >= file.size() || i == 4) return WbmpShape::kNo;
      const uint8_t byte = file[p++];
      value = (value << 7) | (byte & 0x7F);
      if ((byte & 0x80) == 0) break;
    }
    if (value == 0) return WbmpShape::kNo;
  }
  const uint64_t data = (side[0] + 7) / 8 * side[1];
  if (file.size() - p == data) return WbmpShape::kWhole;
  return file.size() - p < data ? WbmpShape::kShort : WbmpShape::kNo;
}

// A TGA header that holds together: a known image type, a size, a usual depth.
bool looks_like_tga(const std::vector<uint8_t>& file) {
  if (file.size() < 18) return false;
  const uint8_t* h = file.data();
  const int id_length = h[0], map_type = h[1], type = h[2];
  const int map_entry_bits = h[7], width = le16(h + 12), height = le16(h + 14), depth = h[16];
  if (map_type > 1) return false;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
  const bool mapped = type == 1 || type == 9;
  if (mapped != (map_type == 1)) return false;
  if (map_type == 1 && map_entry_bits != 15 && map_entry_bits != 16 && map_entry_bits != 24 &&
      map_entry_bits != 32) {
    return false;
  }
  if (width == 0 || height == 0) return false;
  if (depth != 1 && depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) {
    return false;
  }
  return file.size() >= static_cast<size_t>(18 + id_length);
}

// Checks a metafile before libwmf sees it: the placeable header's picture size, rendered
// at 72 dpi, within kMaxMetafilePixels, and a chain of records that stays inside the file
// and ends with the end record. Returns an empty string when the file holds together.
constexpr int64_t kMaxMetafilePixels = int64_t{1} << 24;
constexpr int kMetafileDpi = 72;

std::string check_metafile(const std::vector<uint8_t>& file) {
  size_t at = 0;
  if (file.size() >= 4 && file[0] == 0xD7 && file[1] == 0xCD && file[2] == 0xC6 && file[3] == 0x9A) {
    if (file.size() < 22) return "truncated WMF file";
    const auto s16 = [&file](size_t i) { return static_cast<int16_t>(le16(file.data() + i)); };
    const int64_t width = std::abs(int64_t{s16(10)} - s16(6));
    const int64_t height = std::abs(int64_t{s16(12)} - s16(8));
    const int64_t inch = le16(file.data() + 14);
    if (inch == 0) return "damaged WMF file: no units per inch";
    const int64_t pixels_wide = width * kMetafileDpi / inch;
    const int64_t pixels_high = height * kMetafileDpi / inch;
    if (pixels_wide * pixels_high > kMaxMetafilePixels) {
      return "WMF picture too large: " + std::to_string(pixels_wide) + " x " + std::to_string(pixels_high);
    }
    at = 22;
  }
  constexpr size_t kHeaderBytes = 18;
  if (file.size() < at + kHeaderBytes) return "truncated WMF file";
  if (le16(file.data() + at + 2) != 9) return "damaged WMF file: bad header";
  at += kHeaderBytes;
  for (;;) {
    if (file.size() - at < 6) return "truncated WMF file";
    const uint64_t words = le16(file.data() + at) | (uint64_t{le16(file.data() + at + 2)} << 16);
    if (words < 3 || words * 2 > file.size() - at) return "damaged WMF file: bad record size";
    if (le16(file.data() + at + 4) == 0) return "";  // end record
    at += static_cast<size_t>(words * 2);
  }
}

// TGA layouts that GraphicsMagick does not read, which it refuses as "data storage type is
// not supported" as if the file were damaged: grey with an alpha byte (16 bits a pixel).
// Returns the refusal, or an empty string.
constexpr int kTgaGrey = 3;
constexpr int kTgaGreyRle = 11;
constexpr int kTgaGreyWithAlphaBits = 16;

std::string unsupported_tga_layout(const std::vector<uint8_t>& file) {
  const int type = file[2];
  const int depth = file[16];
  if ((type == kTgaGrey || type == kTgaGreyRle) && depth == kTgaGreyWithAlphaBits) {
    return "unsupported TGA layout: grey with alpha (16 bits a pixel)";
  }
  return "";
}

// Checks a PCX header before GraphicsMagick sees it, which refuses a line too short for its
// pixels as an "improper image header" without saying what is wrong. Returns an empty string
// when the header holds together.
constexpr size_t kPcxHeaderBytes = 128;

std::string check_pcx_header(const std::vector<uint8_t>& file) {
  if (file.size() < kPcxHeaderBytes) return "truncated PCX header";
  const uint8_t* h = file.data();
  const int bits = h[3];
  const int64_t width = int64_t{le16(h + 8)} - le16(h + 4) + 1;
  const int64_t height = int64_t{le16(h + 10)} - le16(h + 6) + 1;
  const int64_t bytes_per_line = le16(h + 66);
  if (width < 1 || height < 1) {
    return "damaged PCX header: window " + std::to_string(width) + " x " + std::to_string(height);
  }
  if (bytes_per_line * 8 < width * bits) {
    return "damaged PCX header: " + std::to_string(bytes_per_line) + " bytes a line cannot hold " +
           std::to_string(width) + " pixels of " + std::to_string(bits) + " bits";
  }
  return "";
}

// An icon's directory gives each image's size again, and some writers give the height of
// the colour and mask bitmaps together (twice the image's). GraphicsMagick believes the
// directory and runs out of data; the bitmap's own header is right. Returns the file with
// each directory entry made to agree with its bitmap header (the same bytes when they do).
constexpr size_t kIconDirectoryBytes = 6;
constexpr size_t kIconEntryBytes = 16;
constexpr uint32_t kBitmapInfoHeaderBytes = 40;
constexpr int64_t kLargestIconSide = 256;  // stored as 0 in the directory

std::vector<uint8_t> icon_with_directory_from_bitmaps(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> fixed = file;
  const size_t count = file.size() >= kIconDirectoryBytes ? le16(file.data() + 4) : 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = kIconDirectoryBytes + i * kIconEntryBytes;
    if (entry + kIconEntryBytes > file.size()) break;
    const uint8_t* e = file.data() + entry;
    const uint64_t offset = e[12] | (uint64_t{e[13]} << 8) | (uint64_t{e[14]} << 16) | (uint64_t{e[15]} << 24);
    if (offset > file.size() || file.size() - offset < kBitmapInfoHeaderBytes) continue;
    const uint8_t* b = file.data() + offset;
    const auto i32 = [b](size_t at) {
      return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24));
    };
    if (i32(0) != static_cast<int32_t>(kBitmapInfoHeaderBytes)) continue;  // PNG or another header
    const int64_t width = i32(4);
    const int64_t height = i32(8) / 2;  // colour bitmap, then the mask
    if (width < 1 || width > kLargestIconSide || height < 1 || height > kLargestIconSide) continue;
    fixed[entry] = static_cast<uint8_t>(width % kLargestIconSide);
    fixed[entry + 1] = static_cast<uint8_t>(height % kLargestIconSide);
  }
  return fixed;
}

bool recognise_magick(const uint8_t* head, size_t size) {
  return kind_by_signature(head, size) != Kind::kNone;
}

void initialise_graphicsmagick() {
  static std::once_flag once;
  std::call_once(once, [] {
    gm::ExceptionInfo exception;
    gm::GetExceptionInfo(&exception);
    gm::InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, &exception);
    gm::DestroyExceptionInfo(&exception);
    const DecodeLimits& limits = decode_limits();
    // The pixel cache holds 8 bytes a pixel (16-bit channels).
    const int64_t cache_bytes = limits.max_pixels * 8;
    gm::SetMagickResourceLimit(gm::MemoryResource, cache_bytes);
    gm::SetMagickResourceLimit(gm::MapResource, cache_bytes);
    gm::SetMagickResourceLimit(gm::DiskResource, 0);
    gm::SetMagickResourceLimit(gm::PixelsResource, limits.max_pixels);
    gm::SetMagickResourceLimit(gm::WidthResource, limits.max_dimension);
    gm::SetMagickResourceLimit(gm::HeightResource, limits.max_dimension);
    gm::SetMagickResourceLimit(gm::ThreadsResource, 1);
  });
}

// Owns what GraphicsMagick hands out.
struct MagickRead {
  gm::ImageInfo* info = nullptr;
  gm::Image* image = nullptr;
  gm::ExceptionInfo exception;
  MagickRead() { gm::GetExceptionInfo(&exception); }
  ~MagickRead() {
    if (image != nullptr) gm::DestroyImageList(image);
    if (info != nullptr) gm::DestroyImageInfo(info);
    gm::DestroyExceptionInfo(&exception);
  }
  MagickRead(const MagickRead&) = delete;
  MagickRead& operator=(const MagickRead&) = delete;
};

std::string exception_text(const gm::ExceptionInfo& exception) {
  std::string text = exception.reason != nullptr ? exception.reason : "unknown error";
  if (exception.description != nullptr && exception.description[0] != '\0') {
    text += std::string(" (") + exception.description + ")";
  }
  return text;
}

bool fail(Image* image, std::string text) {
  image->destroy();
  image->set_last_error(std::move(text));
  return false;
}

uint8_t to_byte(gm::Quantum q) { return ScaleQuantumToChar(q); }

// Copies the GraphicsMagick image into the kit's image; see the file comment for the depth.
bool convert_image(gm::Image* source, const KindName& kind, Image* image) {
  const DecodeLimits& limits = decode_limits();
  const int64_t width = static_cast<int64_t>(source->columns);
  const int64_t height = static_cast<int64_t>(source->rows);
  if (width < 1 || height < 1) return fail(image, std::string(kind.label) + " image has no pixels");
  if (width > limits.max_dimension || height > limits.max_dimension ||
      width * height > limits.max_pixels) {
    return fail(image, "image too large: " + std::to_string(width) + " x " + std::to_string(height));
  }
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  gm::ExceptionInfo exception;
  gm::GetExceptionInfo(&exception);
  struct ExceptionGuard {
    gm::ExceptionInfo* e;
    ~ExceptionGuard() { gm::DestroyExceptionInfo(e); }
  } guard{&exception};

  const bool mapped = source->storage_class == gm::PseudoClass && source->colormap != nullptr &&
                      source->colors >= 1 && source->colors <= 256;
  // First pass: alpha, and for direct colour whether only pure black and white occur.
  bool any_transparent = false;
  bool bilevel = !mapped;
  for (int y = 0; y < h; ++y) {
    const gm::PixelPacket* pixels = gm::AcquireImagePixels(source, 0, y, width, 1, &exception);
    if (pixels == nullptr) return fail(image, "cannot read " + std::string(kind.label) + " pixels");
    for (int x = 0; x < w; ++x) {
      const gm::PixelPacket& p = pixels[x];
      if (source->matte && p.opacity != OpaqueOpacity) any_transparent = true;
      if (bilevel) {
        const bool black = p.red == 0 && p.green == 0 && p.blue == 0;
        const bool white = p.red == MaxRGB && p.green == MaxRGB && p.blue == MaxRGB;
        if (!black && !white) bilevel = false;
      }
    }
  }
  if (any_transparent) bilevel = false;

  int bpp = 24;
  if (mapped) {
    bpp = source->colors <= 2 ? 1 : (source->colors <= 16 ? 4 : 8);
  } else if (bilevel) {
    bpp = 1;
  }
  if (!image->create(w, h, bpp)) return fail(image, image->last_error());
  if (mapped) {
    std::vector<Rgb> palette(size_t{1} << bpp);
    for (unsigned long i = 0; i < source->colors; ++i) {
      const gm::PixelPacket& c = source->colormap[i];
      palette[i] = Rgb{to_byte(c.red), to_byte(c.green), to_byte(c.blue)};
    }
    image->set_palette(std::move(palette));
  } else if (bilevel) {
    image->set_palette({Rgb{0, 0, 0}, Rgb{255, 255, 255}});
  }
  std::vector<uint8_t> alpha;
  if (any_transparent) alpha.resize(static_cast<size_t>(width * height));
  const int per_byte = bpp < 8 ? 8 / bpp : 1;
  for (int y = 0; y < h; ++y) {
    const gm::PixelPacket* pixels = gm::AcquireImagePixels(source, 0, y, width, 1, &exception);
    if (pixels == nullptr) return fail(image, "cannot read " + std::string(kind.label) + " pixels");
    const gm::IndexPacket* indexes = mapped ? gm::AccessImmutableIndexes(source) : nullptr;
    if (mapped && indexes == nullptr) {
      return fail(image, "cannot read " + std::string(kind.label) + " pixels");
    }
    uint8_t* row = image->row(y);
    std::memset(row, 0, static_cast<size_t>(image->row_stride()));
    for (int x = 0; x < w; ++x) {
      const gm::PixelPacket& p = pixels[x];
      if (bpp == 24) {
        row[x * 3] = to_byte(p.blue);
        row[x * 3 + 1] = to_byte(p.green);
        row[x * 3 + 2] = to_byte(p.red);
      } else {
        unsigned index = 0;
        if (mapped) {
          index = std::min<unsigned>(indexes[x], static_cast<unsigned>(source->colors - 1));
        } else {
          index = p.red == 0 ? 0 : 1;
        }
        if (bpp == 8) {
          row[x] = static_cast<uint8_t>(index);
        } else {
          const int shift = 8 - bpp - (x % per_byte) * bpp;
          row[x / per_byte] |= static_cast<uint8_t>(index << shift);
        }
      }
      if (any_transparent) {
        alpha[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(255 - to_byte(p.opacity));
      }
    }
  }
  if (any_transparent) image->set_alpha(std::move(alpha));

  double x_res = source->x_resolution;
  double y_res = source->y_resolution;
  if (source->units == gm::PixelsPerCentimeterResolution) {
    x_res *= 2.54;
    y_res *= 2.54;
  } else if (source->units != gm::PixelsPerInchResolution) {
    x_res = 0;
    y_res = 0;
  }
  const auto dpi = [](double v) { return v >= 1 && v <= 1e6 ? static_cast<int>(std::lround(v)) : 0; };
  image->set_resolution(dpi(x_res), dpi(y_res));
  SourceInfo info;
  info.format = kind.format;
  image->set_source(info);
  image->set_last_error("");
  return true;
}

bool decode_magick(const std::vector<uint8_t>& file, int page_index, Image* image) {
  if (page_index != 0) return fail(image, "file has only one page");
  Kind kind = kind_by_signature(file.data(), file.size());
  if (kind == Kind::kEmf) return fail(image, "EMF files are not supported");
  if (kind == Kind::kNone && wbmp_shape(file) == WbmpShape::kWhole) kind = Kind::kWbmp;
  if (kind == Kind::kNone && looks_like_tga(file)) kind = Kind::kTga;
  if (kind == Kind::kNone && wbmp_shape(file) == WbmpShape::kShort) return fail(image, "truncated WBMP file");
  if (kind == Kind::kNone) return fail(image, "unknown image format");
  const KindName& name = *kind_name(kind);
  if (kind == Kind::kWmf || kind == Kind::kPcx || kind == Kind::kTga) {
    const std::string problem = kind == Kind::kWmf ? check_metafile(file)
                                : kind == Kind::kPcx ? check_pcx_header(file)
                                                     : unsupported_tga_layout(file);
    if (!problem.empty()) return fail(image, problem);
  }
  const std::vector<uint8_t> icon = kind == Kind::kIco ? icon_with_directory_from_bitmaps(file)
                                                       : std::vector<uint8_t>();
  const std::vector<uint8_t>& bytes = kind == Kind::kIco ? icon : file;

  initialise_graphicsmagick();
  MagickRead read;
  read.info = gm::CloneImageInfo(nullptr);
  if (read.info == nullptr) return fail(image, "out of memory");
  // The coder is pinned: "affirm" stops GraphicsMagick from choosing by content.
  std::snprintf(read.info->magick, sizeof read.info->magick, "%s", name.coder);
  std::snprintf(read.info->filename, sizeof read.info->filename, "%s:", name.coder);
  read.info->affirm = MagickTrue;
  read.info->subimage = 0;
  read.info->subrange = 1;
  read.image = gm::BlobToImage(read.info, bytes.data(), bytes.size(), &read.exception);
  if (read.image == nullptr || read.exception.severity >= gm::ErrorException) {
    return fail(image, "damaged " + std::string(name.label) + " file: " + exception_text(read.exception));
  }
  if (std::strcmp(read.image->magick, name.coder) != 0) {
    return fail(image, "damaged " + std::string(name.label) + " file");
  }
  return convert_image(read.image, name, image);
}

}  // namespace

// TGA and WBMP files have no signature: their name alone tells them apart.
constexpr CodecExtension kMagickExtensions[] = {
    {"ico", kFormatIco, false}, {"tga", kFormatTga, true},  {"pcx", kFormatPcx, false},
    {"wbmp", kFormatWbmp, true}, {"wmf", kFormatWmf, false}, {"emf", kFormatWmf, false},
    {"ras", kFormatRas, false},
};

const Codec& magick_codec() {
  static const Codec codec{kFormatTga, "GraphicsMagick", recognise_magick, decode_magick, nullptr,
                           nullptr, kMagickExtensions};
  return codec;
}

}  // namespace imaging
