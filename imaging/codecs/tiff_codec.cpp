// TIFF reading on libtiff: every page, every compression libtiff has, strips and tiles.
// Bilevel, grey and palette pages keep their depth (1, 4 or 8 bpp; 2-bit samples widen to
// 4 bpp, 16-bit samples narrow to 8); RGB becomes 24 bpp with alpha when the file has it;
// every other layout (CMYK, YCbCr, separate planes, ...) goes through libtiff's RGBA reader.
#include <algorithm>
#include <cstring>
#include <memory>

#include "codec.h"
#include "tiff_alpha.h"
#include "tiff_memory.h"
#include "tiff_pages.h"

namespace imaging {
namespace {

constexpr double kCentimetresPerInch = 2.54;

bool recognise_tiff(const uint8_t* head, size_t size) {
  if (size < 4) return false;
  const bool little = head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) &&
                      head[3] == 0;
  const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 &&
                   (head[3] == 42 || head[3] == 43);
  return little || big;
}

// The layout of the current directory.
struct Page {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t sample_format = SAMPLEFORMAT_UINT;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  bool alpha = false;             // the fourth sample of RGB is alpha
  bool associated_alpha = false;  // colours are premultiplied by it
};

class TiffReader {
 public:
  TiffReader(TIFF* tif, TiffMemory* memory, Image* image)
      : tif_(tif), memory_(memory), image_(image) {}

  // Decodes the current directory. Whatever libtiff says while it decodes the pixels (a
  // fax line that ends early, corrupt JPEG data, an error it recovered from) means pixels
  // lost or made up: the page is still given, with the damage in its last error.
  bool decode(int page_index, int page_count) {
    if (!read_layout()) return false;
    bool ok = direct_layout() ? read_direct() : read_rgba();
    if (!ok) return false;
    const std::string damage = memory_->first_message();
    apply_orientation();
    read_resolution();
    SourceInfo source;
    source.format = kFormatTiff;
    source.tiff_compression = page_.compression;
    source.tiff_photometric = page_.photometric;
    source.page_index = page_index;
    source.page_count = page_count;
    image_->set_source(source);
    if (!damage.empty()) image_->set_last_error("damaged TIFF data: " + damage);
    return true;
  }

 private:
  bool fail(const std::string& text) {
    image_->destroy();
    image_->set_last_error(text);
    return false;
  }

  // Text for a failed libtiff call: what libtiff said (its first error, else its first
  // warning: the fax decoders give up on a bad code word with a warning only), or the
  // fallback.
  bool fail_libtiff(const std::string& what) {
    const std::string said = memory_->first_message();
    return fail(said.empty() ? what : what + ": " + said);
  }

  bool read_layout() {
    Page& p = page_;
    if (!TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &p.width) ||
        !TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &p.height)) {
      return fail("TIFF page without a size");
    }
    TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &p.bits);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &p.planar);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &p.sample_format);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_ORIENTATION, &p.orientation);
    if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &p.photometric)) {
      // Files without the tag: bilevel pages are usually min-is-white, the rest min-is-black.
      p.photometric = p.samples >= 3 ? PHOTOMETRIC_RGB
                      : p.bits == 1  ? PHOTOMETRIC_MINISWHITE
                                     : PHOTOMETRIC_MINISBLACK;
    }
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(tif_, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0 &&
        extra != nullptr) {
      p.alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA;
      p.associated_alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    if (p.compression == COMPRESSION_JPEG && p.photometric == PHOTOMETRIC_YCBCR) {
      // Let libjpeg convert to RGB; the strips then read as plain RGB.
      TIFFSetField(tif_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      p.photometric = PHOTOMETRIC_RGB;
    }
    if (p.compression != COMPRESSION_NONE && !TIFFIsCODECConfigured(p.compression)) {
      return fail("unsupported TIFF compression: " + std::to_string(p.compression));
    }
    std::string error;
    if (!check_image_size(p.width, p.height, output_bits(), &error)) return fail(error);
    return true;
  }

  bool grey() const {
    return page_.photometric == PHOTOMETRIC_MINISWHITE ||
           page_.photometric == PHOTOMETRIC_MINISBLACK;
  }

  bool direct_layout() const {
    const Page& p = page_;
    if (p.sample_format != SAMPLEFORMAT_UINT) return false;
    if (p.samples == 1 && (grey() || p.photometric == PHOTOMETRIC_PALETTE)) {
      return p.bits == 1 || p.bits == 2 || p.bits == 4 || p.bits == 8 ||
             (p.bits == 16 && grey());
    }
    return p.photometric == PHOTOMETRIC_RGB && p.planar == PLANARCONFIG_CONTIG &&
           p.samples >= 3 && p.samples <= 8 && (p.bits == 8 || p.bits == 16);
  }

  int output_bits() const {
    if (!direct_layout()) return 24;
    if (page_.samples > 1) return 24;
    if (page_.bits == 1) return 1;
    return page_.bits <= 4 ? 4 : 8;
  }

  // The palette of a one-sample page: the colour map, or a grey ramp over the sample
  // values (inverted for min-is-white).
  bool set_palette() {
    const int levels = 1 << std::min<int>(page_.bits, 8);
    std::vector<Rgb> palette(size_t{1} << image_->bits_per_pixel());
    if (page_.photometric == PHOTOMETRIC_PALETTE) {
      uint16_t* red = nullptr;
      uint16_t* green = nullptr;
      uint16_t* blue = nullptr;
      if (!TIFFGetField(tif_, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
        return fail("TIFF palette page without a colour map");
      }
      // Some writers store 8-bit values in the 16-bit map.
      bool eight_bit = true;
      for (int i = 0; i < levels; ++i) eight_bit = eight_bit && red[i] < 256 && green[i] < 256 &&
                                                   blue[i] < 256;
      const int shift = eight_bit ? 0 : 8;
      for (int i = 0; i < levels; ++i) {
        palette[i] = Rgb{static_cast<uint8_t>(red[i] >> shift), static_cast<uint8_t>(green[i] >> shift),
                         static_cast<uint8_t>(blue[i] >> shift)};
      }
    } else {
      for (int i = 0; i < levels; ++i) {
        int level = i * 255 / (levels - 1);
        if (page_.photometric == PHOTOMETRIC_MINISWHITE) level = 255 - level;
        const auto v = static_cast<uint8_t>(level);
        palette[i] = Rgb{v, v, v};
      }
    }
    image_->set_palette(std::move(palette));
    return true;
  }

  // False, with the page failed, when a strip or tile of the page lies wholly or in part
  // beyond the end of the file: the file holds fewer bytes than the page needs, whatever
  // libtiff would make of what there is, and whichever way the page is read.
  bool strips_inside_file() {
    const bool tiled = TIFFIsTiled(tif_) != 0;
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif_) : TIFFNumberOfStrips(tif_);
    for (uint32_t i = 0; i < count; ++i) {
      if (strip_outside_file(i)) {
        return fail(tiled ? "truncated TIFF tile" : "truncated TIFF strip");
      }
    }
    return true;
  }

  // Calls row_done(y, bytes) for every row of decoded samples, in order.
  template <typename RowDone>
  bool for_each_row(RowDone row_done) {
    if (!strips_inside_file()) return false;
    const uint64_t scanline = TIFFScanlineSize64(tif_);
    if (scanline == 0) return fail_libtiff("bad TIFF scanline size");
    const int64_t max_bytes = decode_limits().max_bytes;
    if (TIFFIsTiled(tif_)) {
      uint32_t tile_width = 0, tile_height = 0;
      TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tile_width);
      TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tile_height);
      const uint64_t tile_size = TIFFTileSize64(tif_);
      const uint64_t tile_row = TIFFTileRowSize64(tif_);
      if (tile_width == 0 || tile_height == 0 || tile_size == 0 || tile_row == 0) {
        return fail_libtiff("bad TIFF tile size");
      }
      const uint64_t band_rows = std::min<uint64_t>(tile_height, page_.height);
      if (tile_size > static_cast<uint64_t>(max_bytes) ||
          scanline * band_rows > static_cast<uint64_t>(max_bytes)) {
        return fail("TIFF tiles too large");
      }
      std::vector<uint8_t> tile(tile_size);
      std::vector<uint8_t> band(scanline * band_rows);
      const uint64_t bits_per_pixel = uint64_t{page_.bits} * page_.samples;
      for (uint32_t y0 = 0; y0 < page_.height; y0 += tile_height) {
        const uint32_t rows = std::min(tile_height, page_.height - y0);
        for (uint32_t x0 = 0; x0 < page_.width; x0 += tile_width) {
          const uint32_t index = TIFFComputeTile(tif_, x0, y0, 0, 0);
          if (TIFFReadEncodedTile(tif_, index, tile.data(), static_cast<tmsize_t>(tile_size)) < 0) {
            return fail_libtiff("damaged TIFF tile " + std::to_string(index));
          }
          // Tile widths are multiples of 16, so every tile starts on a byte.
          const uint64_t offset = x0 * bits_per_pixel / 8;
          const uint64_t bytes = std::min(tile_row, scanline - offset);
          for (uint32_t r = 0; r < rows; ++r) {
            std::memcpy(band.data() + r * scanline + offset, tile.data() + r * tile_row, bytes);
          }
        }
        for (uint32_t r = 0; r < rows; ++r) row_done(y0 + r, band.data() + r * scanline);
      }
      return true;
    }
    uint32_t rows_per_strip = page_.height;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::clamp<uint32_t>(rows_per_strip, 1, page_.height);
    if (scanline * rows_per_strip > static_cast<uint64_t>(max_bytes)) {
      return fail("TIFF strips too large");
    }
    std::vector<uint8_t> strip(scanline * rows_per_strip);
    for (uint32_t y0 = 0; y0 < page_.height; y0 += rows_per_strip) {
      const uint32_t rows = std::min(rows_per_strip, page_.height - y0);
      const uint32_t index = TIFFComputeStrip(tif_, y0, 0);
      const auto wanted = static_cast<tmsize_t>(scanline * rows);
      const tmsize_t got = TIFFReadEncodedStrip(tif_, index, strip.data(), wanted);
      if (got < 0) {
        return strip_outside_file(index) ? fail("truncated TIFF strip")
                                         : fail_libtiff("damaged TIFF strip " + std::to_string(index));
      }
      if (got < wanted) return fail("truncated TIFF strip");
      for (uint32_t r = 0; r < rows; ++r) row_done(y0 + r, strip.data() + r * scanline);
    }
    return true;
  }

  bool strip_outside_file(uint32_t index) {
    const uint64_t offset = TIFFGetStrileOffset(tif_, index);
    const uint64_t count = TIFFGetStrileByteCount(tif_, index);
    return offset > memory_->size || count > memory_->size - offset;
  }

  bool read_direct() {
    const int bpp = output_bits();
    if (!image_->create(static_cast<int>(page_.width), static_cast<int>(page_.height), bpp)) {
      return false;
    }
    if (bpp <= 8 && !set_palette()) return false;
    const int width = image_->width();
    std::vector<uint8_t> alpha;
    if (bpp == 24 && page_.alpha && page_.samples >= 4) {
      alpha.resize(static_cast<size_t>(width) * image_->height());
    }
    const bool ok = for_each_row([&](uint32_t y, const uint8_t* in) {
      uint8_t* out = image_->row(static_cast<int>(y));
      if (bpp == 1 || (bpp == 4 && page_.bits == 4) || (bpp == 8 && page_.bits == 8)) {
        std::memcpy(out, in, (static_cast<size_t>(width) * bpp + 7) / 8);
      } else if (bpp == 4) {  // 2-bit samples, four a byte, widened to nibbles
        for (int x = 0; x < width; ++x) {
          const int v = (in[x >> 2] >> (6 - 2 * (x & 3))) & 3;
          out[x >> 1] |= static_cast<uint8_t>(v << ((x & 1) ? 0 : 4));
        }
      } else if (bpp == 8) {  // 16-bit grey, native byte order after decoding
        for (int x = 0; x < width; ++x) {
          uint16_t v;
          std::memcpy(&v, in + 2 * x, 2);
          out[x] = static_cast<uint8_t>(v >> 8);
        }
      } else {
        rgb_row(in, out, alpha.empty() ? nullptr : alpha.data() + static_cast<size_t>(y) * width);
      }
    });
    if (!ok) return false;
    if (!alpha.empty()) image_->set_alpha(std::move(alpha));
    return true;
  }

  void rgb_row(const uint8_t* in, uint8_t* out, uint8_t* alpha) const {
    const int samples = page_.samples;
    for (int x = 0; x < image_->width(); ++x) {
      uint8_t s[4] = {0, 0, 0, 255};
      for (int c = 0; c < std::min(samples, 4); ++c) {
        if (page_.bits == 8) {
          s[c] = in[static_cast<size_t>(x) * samples + c];
        } else {
          uint16_t v;
          std::memcpy(&v, in + 2 * (static_cast<size_t>(x) * samples + c), 2);
          s[c] = static_cast<uint8_t>(v >> 8);
        }
      }
      if (alpha != nullptr && page_.associated_alpha && s[3] != 0 && s[3] != 255) {
        for (int c = 0; c < 3; ++c) s[c] = unpremultiplied(s[c], s[3]);
      }
      out[3 * x] = s[2];
      out[3 * x + 1] = s[1];
      out[3 * x + 2] = s[0];
      if (alpha != nullptr) alpha[x] = s[3];
    }
  }

  // Any other layout: libtiff's RGBA reader, top row first.
  bool read_rgba() {
    if (!strips_inside_file()) return false;
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tif_, message)) {
      return fail(std::string("unsupported TIFF layout: ") + message);
    }
    // The RGBA reader passes these as fit and then fails on them as if the data were bad.
    if (page_.photometric == PHOTOMETRIC_RGB && page_.bits != 8 && page_.bits != 16) {
      return fail("unsupported TIFF layout: RGB with " + std::to_string(page_.bits) +
                  " bits per sample");
    }
    const uint64_t bytes = uint64_t{page_.width} * page_.height * 4;
    if (bytes > static_cast<uint64_t>(decode_limits().max_bytes)) {
      return fail("image too large: " + std::to_string(page_.width) + " x " +
                  std::to_string(page_.height));
    }
    std::vector<uint32_t> rgba(static_cast<size_t>(page_.width) * page_.height);
    if (!TIFFReadRGBAImageOriented(tif_, page_.width, page_.height, rgba.data(),
                                   ORIENTATION_TOPLEFT, 0)) {
      return fail_libtiff("damaged TIFF image data");
    }
    if (!image_->create(static_cast<int>(page_.width), static_cast<int>(page_.height), 24)) {
      return false;
    }
    std::vector<uint8_t> alpha(rgba.size());
    bool any_transparent = false;
    for (int y = 0; y < image_->height(); ++y) {
      uint8_t* out = image_->row(y);
      for (int x = 0; x < image_->width(); ++x) {
        const size_t i = static_cast<size_t>(y) * image_->width() + x;
        const uint32_t p = rgba[i];
        out[3 * x] = static_cast<uint8_t>(TIFFGetB(p));
        out[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(p));
        out[3 * x + 2] = static_cast<uint8_t>(TIFFGetR(p));
        alpha[i] = static_cast<uint8_t>(TIFFGetA(p));
        any_transparent = any_transparent || alpha[i] != 255;
      }
    }
    if (any_transparent && page_.alpha &&
        rgba_reader_gives_premultiplied(page_.photometric, page_.planar, page_.associated_alpha)) {
      unpremultiply_image(alpha, image_);
    }
    if (any_transparent) image_->set_alpha(std::move(alpha));
    // The RGBA reader has already put the rows the right way round.
    page_.orientation = ORIENTATION_TOPLEFT;
    return true;
  }

  void flip_rows() {
    std::vector<uint8_t> spare(static_cast<size_t>(image_->row_stride()));
    for (int top = 0, bottom = image_->height() - 1; top < bottom; ++top, --bottom) {
      std::memcpy(spare.data(), image_->row(top), spare.size());
      std::memcpy(image_->row(top), image_->row(bottom), spare.size());
      std::memcpy(image_->row(bottom), spare.data(), spare.size());
    }
    if (image_->has_alpha()) {
      std::vector<uint8_t> alpha = image_->alpha();
      const size_t w = static_cast<size_t>(image_->width());
      for (int top = 0, bottom = image_->height() - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(alpha.begin() + top * w, alpha.begin() + (top + 1) * w,
                         alpha.begin() + bottom * w);
      }
      image_->set_alpha(std::move(alpha));
    }
  }

  // Pages stored bottom-up or mirrored; transposed orientations are shown as stored.
  void apply_orientation() {
    switch (page_.orientation) {
      case ORIENTATION_BOTLEFT:
        flip_rows();
        break;
      case ORIENTATION_BOTRIGHT:
        image_->turn_half();
        break;
      case ORIENTATION_TOPRIGHT:
        image_->turn_half();
        flip_rows();
        break;
      default:
        break;
    }
  }

  void read_resolution() {
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!TIFFGetField(tif_, TIFFTAG_XRESOLUTION, &x)) x = 0;
    if (!TIFFGetField(tif_, TIFFTAG_YRESOLUTION, &y)) y = x;
    if (unit == RESUNIT_NONE) return;  // an aspect ratio, not a resolution
    const double scale = unit == RESUNIT_CENTIMETER ? kCentimetresPerInch : 1.0;
    const auto dpi = [scale](float v) {
      const double d = v * scale + 0.5;
      return d >= 1 && d < 1e6 ? static_cast<int>(d) : 0;
    };
    image_->set_resolution(dpi(x), dpi(y));
  }

  TIFF* tif_;
  TiffMemory* memory_;
  Image* image_;
  Page page_;
};

bool decode_tiff(const std::vector<uint8_t>& file, int page_index, Image* image) {
  TiffPages pages(file);
  return pages.decode(page_index, image);
}

int count_tiff_pages(const std::vector<uint8_t>& file, std::string* error) {
  if (!recognise_tiff(file.data(), file.size())) {
    *error = "not a TIFF file";
    return 0;
  }
  TiffMemory memory;
  memory.data = file.data();
  memory.size = file.size();
  TiffHandle tif(open_tiff_memory(&memory, "rm"));
  if (!tif) {
    *error = "damaged TIFF header: " + memory.first_error;
    return 0;
  }
  // Walking the links from directory to directory reads nothing else: any message on the
  // way is a link that loops back or leads out of the file, and the pages behind it are lost.
  memory.clear_messages();
  const int count = TIFFNumberOfDirectories(tif.get());
  const std::string damage = memory.first_message();
  if (!damage.empty()) {
    *error = "damaged TIFF page chain after page " + std::to_string(count) + ": " + damage;
  }
  return count;
}

bool encode_tiff(const Image& image, const WriteOptions& options, std::vector<uint8_t>* out,
                 std::string* error) {
  return encode_tiff_pages({&image}, options, out, error);
}

}  // namespace

TiffPages::TiffPages(const std::vector<uint8_t>& file) : file_(file) {
  if (!recognise_tiff(file.data(), file.size())) {
    open_error_ = "not a TIFF file";
    return;
  }
  memory_.data = file.data();
  memory_.size = file.size();
  tif_.reset(open_tiff_memory(&memory_, "rm"));
  if (!tif_) open_error_ = "damaged TIFF header: " + memory_.first_error;
}

TiffPages::~TiffPages() = default;

int TiffPages::page_count() {
  if (page_count_ < 0) {
    if (!tif_) return 0;
    // Counting walks the chain and leaves the handle where it was.
    page_count_ = TIFFNumberOfDirectories(tif_.get());
  }
  return page_count_;
}

TIFF* TiffPages::page(int page_index, std::string* error) {
  if (!tif_) {
    *error = open_error_;
    return nullptr;
  }
  const int count = page_count();
  bool reached = page_index >= 0 && page_index < count;
  if (reached && page_index != current_) {
    // The next page is one link away; any other is a walk from the first.
    reached = page_index == current_ + 1 ? TIFFReadDirectory(tif_.get()) != 0
                                         : TIFFSetDirectory(tif_.get(), static_cast<tdir_t>(page_index)) != 0;
    current_ = page_index;
    if (!reached) {
      // Back to a page that is known to be there, for the next call.
      TIFFSetDirectory(tif_.get(), 0);
      current_ = 0;
    }
  }
  if (!reached) {
    *error = "no page " + std::to_string(page_index + 1) + " in TIFF file of " +
             std::to_string(count) + " pages";
    return nullptr;
  }
  return tif_.get();
}

bool TiffPages::decode(int page_index, Image* image) {
  std::string error;
  TIFF* tif = page(page_index, &error);
  if (tif == nullptr) {
    image->set_last_error(error);
    return false;
  }
  // What libtiff said while opening the file and reading the page's tags is not about its
  // pixels; unknown or misplaced tags lose nothing.
  memory_.clear_messages();
  TiffReader reader(tif, &memory_, image);
  return reader.decode(page_index, page_count());
}

constexpr CodecExtension kTiffExtensions[] = {
    {"tif", kFormatTiff, false}, {"tiff", kFormatTiff, false}};

const Codec& tiff_codec() {
  static const Codec codec{kFormatTiff, "TIFF", recognise_tiff, decode_tiff, count_tiff_pages,
                           encode_tiff, kTiffExtensions};
  return codec;
}

}  // namespace imaging
