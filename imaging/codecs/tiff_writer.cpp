// TIFF writing on libtiff: one or more pages, bilevel pages as CCITT G4 (min-is-white)
// and others Deflate unless told otherwise or the page came from a TIFF whose compression
// can be kept; resolution always written.
#include <algorithm>
#include <memory>

#include "codec.h"
#include "tiff_memory.h"

namespace imaging {
namespace {

// Strips are sized so that each holds about this many uncompressed bytes; rows_per_strip below is
// derived from it.
constexpr int kTargetStripBytes = 64 * 1024;
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

// How a page is stored: bilevel needs a 1-bit image with a black and a white entry, grey an
// indexed image whose palette is an even ramp, palette any other indexed image, and RGB a 24-bit
// image.
enum class Layout { kBilevel, kGrey, kPalette, kRgb };

// Entry i must be grey level i * 255 / (n - 1) on all three channels. For 16 entries that is 0,
// 17, 34 and so on up to 255. Only then can the indices be written as grey levels with no colour
// map.
bool grey_ramp(const std::vector<Rgb>& palette) {
  const int n = static_cast<int>(palette.size());
  for (int i = 0; i < n; ++i) {
    const auto level = static_cast<uint8_t>(i * 255 / (n - 1));
    if (palette[i] != Rgb{level, level, level}) return false;
  }
  return n > 1;
}

// The 24-bit test comes first. A 1-bit image counts as bilevel with black and white in either
// order, so a 1-bit palette of two other colours falls through to the grey or palette test.
Layout layout_of(const Image& image) {
  const auto& palette = image.palette();
  if (image.bits_per_pixel() == 24) return Layout::kRgb;
  if (image.bits_per_pixel() == 1 &&
      ((palette[0] == kBlack && palette[1] == kWhite) || (palette[0] == kWhite && palette[1] == kBlack))) {
    return Layout::kBilevel;
  }
  return grey_ramp(palette) ? Layout::kGrey : Layout::kPalette;
}

// The general lossless codecs fit every layout, CCITT fax fits only bilevel pages, and JPEG fits
// only 8-bit grey or RGB pages. Any other code, known or not, is refused.
bool compression_fits(int compression, Layout layout, int bits_per_pixel) {
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
      return true;
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return layout == Layout::kBilevel;
    case COMPRESSION_JPEG:
      return (layout == Layout::kGrey && bits_per_pixel == 8) || layout == Layout::kRgb;
    default:
      return false;
  }
}

// The compression of a page: asked for, else kept from the TIFF it came from where it fits,
// else G4 for bilevel pages and Deflate for the rest.
bool choose_compression(const Image& image, Layout layout, const WriteOptions& options,
                        int* compression, std::string* error) {
  const int bpp = image.bits_per_pixel();
  // A nonzero request that does not fit the layout, or whose codec libtiff was built without, is
  // an error rather than a fallback.
  if (options.tiff_compression != 0) {
    if (!compression_fits(options.tiff_compression, layout, bpp) ||
        !TIFFIsCODECConfigured(static_cast<uint16_t>(options.tiff_compression))) {
      *error = "TIFF compression " + std::to_string(options.tiff_compression) +
               " cannot be written for a " + std::to_string(bpp) + "-bit image";
      return false;
    }
    *compression = options.tiff_compression;
    return true;
  }
  const SourceInfo& source = image.source();
  // A kept compression is dropped silently when it no longer fits. For example, a JPEG-compressed
  // TIFF page reduced to 1 bpp falls through to G4.
  if (source.format == kFormatTiff && compression_fits(source.tiff_compression, layout, bpp) &&
      TIFFIsCODECConfigured(static_cast<uint16_t>(source.tiff_compression))) {
    *compression = source.tiff_compression;
    return true;
  }
  *compression = layout == Layout::kBilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_ADOBE_DEFLATE;
  return true;
}

// Fills the current directory and closes it with TIFFWriteDirectory, so the next call starts a new
// page. page is zero-based and pages is the total. error is set only when no compression can be
// chosen; a libtiff failure returns false with error untouched, and the caller reports it.
bool write_page(TIFF* tif, const Image& image, const WriteOptions& options, int page, int pages,
                std::string* error) {
  const Layout layout = layout_of(image);
  int compression = 0;
  if (!choose_compression(image, layout, options, &compression, error)) return false;
  const uint32_t width = static_cast<uint32_t>(image.width());
  const uint32_t height = static_cast<uint32_t>(image.height());
  // Alpha is written only for RGB pages; the alpha plane of an indexed image is not stored.
  const bool alpha = layout == Layout::kRgb && image.has_alpha();
  const int samples = layout == Layout::kRgb ? (alpha ? 4 : 3) : 1;
  const int bits = layout == Layout::kRgb ? 8 : image.bits_per_pixel();

  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  // A bilevel page stays min-is-black only when its source TIFF was min-is-black; otherwise it is
  // written min-is-white. Grey pages stay min-is-black, so index 0 is the darkest level, as in the
  // ramp.
  if (layout == Layout::kBilevel) {
    const SourceInfo& source = image.source();
    photometric = source.format == kFormatTiff && source.tiff_photometric == PHOTOMETRIC_MINISBLACK
                      ? PHOTOMETRIC_MINISBLACK
                      : PHOTOMETRIC_MINISWHITE;
  } else if (layout == Layout::kPalette) {
    photometric = PHOTOMETRIC_PALETTE;
  } else if (layout == Layout::kRgb) {
    // JPEG without alpha is stored as YCbCr. The JPEGCOLORMODE_RGB set below lets libtiff take RGB
    // rows and convert them itself.
    photometric = compression == COMPRESSION_JPEG && !alpha ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB;
  }

  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // Image reports 96 dpi when no resolution is set, so these tags are always present.
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(image.x_resolution()));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(image.y_resolution()));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (pages > 1) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, pages);
  }
  if (alpha) {
    // The fourth sample is declared as unassociated alpha, meaning the colour is not premultiplied
    // by it.
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  std::vector<uint16_t> map_red, map_green, map_blue;
  if (layout == Layout::kPalette) {
    // Colour map values are 16-bit: each 8-bit channel times 257 maps 255 to 65535 and 128 to
    // 32896.
    for (const Rgb& c : image.palette()) {
      map_red.push_back(static_cast<uint16_t>(c.red * 257));
      map_green.push_back(static_cast<uint16_t>(c.green * 257));
      map_blue.push_back(static_cast<uint16_t>(c.blue * 257));
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, map_red.data(), map_green.data(), map_blue.data());
  }
  if (compression == COMPRESSION_JPEG) {
    // Clamped to libtiff's quality range of 1 to 100.
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(options.jpeg_quality, 1, 100));
    if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  // Horizontal differencing is used only for 8-bit grey or RGB samples, where neighbouring values
  // are close; on palette indices the differences carry no meaning.
  if ((compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
       compression == COMPRESSION_DEFLATE) && bits == 8 && layout != Layout::kPalette) {
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  // Fax pages compress best in one strip; others in strips of about 64 KiB.
  const uint64_t row_bytes = (uint64_t{width} * bits * samples + 7) / 8;
  uint32_t rows_per_strip = height;
  if (compression != COMPRESSION_CCITTFAX3 && compression != COMPRESSION_CCITTFAX4) {
    // For example, a 1000-pixel RGB row is 3000 bytes, and 65536 / 3000 gives 21 rows. JPEG rounds
    // that up to 32, whole multiples of its 16-row blocks. Any row over 64 KiB gives 1 row. The
    // result is then capped at the height.
    rows_per_strip = static_cast<uint32_t>(std::max<uint64_t>(1, kTargetStripBytes / row_bytes));
    if (compression == COMPRESSION_JPEG) rows_per_strip = (rows_per_strip + 15) / 16 * 16;
    rows_per_strip = std::min(rows_per_strip, height);
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);

  // Bilevel ink is stored as 1 for min-is-white, 0 for min-is-black.
  const bool entry0_black = image.palette_color(0) == kBlack;
  // Inversion is needed when entry 0 is black on a min-is-white page, or entry 0 is white on a
  // min-is-black page. For example, the default palette {black, white} written min-is-white has
  // every bit flipped.
  const bool invert = layout == Layout::kBilevel &&
                      entry0_black == (photometric == PHOTOMETRIC_MINISWHITE);
  // One scratch row, sized without the image's row padding, is reused for every scanline.
  std::vector<uint8_t> row(row_bytes);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* from = image.row(static_cast<int>(y));
    if (layout == Layout::kRgb) {
      const uint8_t* a = alpha ? image.alpha().data() + static_cast<size_t>(y) * width : nullptr;
      for (uint32_t x = 0; x < width; ++x) {
        uint8_t* to = row.data() + static_cast<size_t>(x) * samples;
        // Image keeps 24-bit pixels as blue, green, red, while TIFF wants red, green, blue, so
        // each pixel's bytes are reversed. Alpha comes from the separate plane, which has one byte
        // per pixel.
        to[0] = from[3 * x + 2];
        to[1] = from[3 * x + 1];
        to[2] = from[3 * x];
        if (a != nullptr) to[3] = a[x];
      }
    } else if (invert) {
      for (size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(~from[i]);
    } else {
      std::copy(from, from + row_bytes, row.begin());
    }
    // libtiff's scanline interface needs rows in order from y = 0 upward; it compresses strip by
    // strip as rows arrive.
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) return false;
  }
  return TIFFWriteDirectory(tif) != 0;
}

}  // namespace

// All pages go into one file in out, page i becoming directory i. A null or empty page stops the
// whole write. The page's own message wins; otherwise libtiff's first captured error is added to
// the 1-based page number.
bool encode_tiff_pages(const std::vector<const Image*>& pages, const WriteOptions& options,
                       std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  TiffMemory memory;
  memory.out = out;
  TiffHandle tif(open_tiff_memory(&memory, "w"));
  if (!tif) {
    *error = "cannot start a TIFF file: " + memory.first_error;
    return false;
  }
  const int count = static_cast<int>(pages.size());
  for (int i = 0; i < count; ++i) {
    if (pages[i] == nullptr || !pages[i]->is_valid()) {
      *error = "image is empty";
      return false;
    }
    std::string page_error;
    if (!write_page(tif.get(), *pages[i], options, i, count, &page_error)) {
      *error = !page_error.empty() ? page_error
               : memory.first_error.empty() ? "cannot write TIFF page " + std::to_string(i + 1)
                                            : "cannot write TIFF page " + std::to_string(i + 1) +
                                                  ": " + memory.first_error;
      return false;
    }
  }
  // release() hands the handle to TIFFClose, which flushes buffered data into out. An error raised
  // there shows only in memory.first_error, which is checked next.
  TIFFClose(tif.release());
  if (!memory.first_error.empty()) {
    *error = "cannot write TIFF file: " + memory.first_error;
    return false;
  }
  return true;
}

}  // namespace imaging
