// The imaging kit's image: pixels as decoded (1, 4, 8 or 24 bits per pixel), palette,
// resolution, transparency and alpha. Knows no page analysis and no GUI toolkit.
#ifndef ORVANE_IMAGING_IMAGE_H
#define ORVANE_IMAGING_IMAGE_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "global_memory.h"

namespace imaging {

// Format codes, selected from the lower-cased file extension (0: recognise by content).
enum FormatCode : int {
  kFormatUnknown = 0,
  kFormatBmp = 1,
  kFormatGif = 2,
  kFormatJpeg = 3,
  kFormatPng = 4,
  kFormatIco = 5,
  kFormatTiff = 6,
  kFormatTga = 7,
  kFormatPcx = 8,
  kFormatWbmp = 9,
  kFormatWmf = 10,
  kFormatJp2 = 11,
  kFormatJpc = 12,
  kFormatPgx = 13,
  kFormatPnm = 14,
  kFormatRas = 15,
};

// The open operation's extension table: "bmp" -> 1, "jpg"/"jpeg" -> 3, ... ; any other
// extension -> 0. The extension is given without the full stop and is compared as it is
// (lower-case it). Taken from the codec table, less "pbm", which is left to the content.
int format_code_for_extension(std::string_view extension);

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

// How the pixels were stored in the file they came from, so that a writer can keep it.
struct SourceInfo {
  int format = kFormatUnknown;  // FormatCode of the decoder that read the image
  int tiff_compression = 0;     // TIFF Compression tag value (1 none, 4 G4, 5 LZW, ...), 0 if not TIFF
  int tiff_photometric = -1;    // TIFF Photometric tag value, -1 if not TIFF
  int page_index = 0;           // page of a multi-page file, from 0
  int page_count = 1;
  // JPEG: the EXIF Orientation tag (1 to 8), 0 without one. The decoder gives the page as
  // shown for 1 and 3 (turned by half a turn); mirrors and quarter turns (2, 4 to 8) and
  // other values are left as stored, for the caller to refuse.
  int exif_orientation = 0;
};

class Image {
 public:
  // An empty image: no pixels, not valid.
  Image();
  // Decodes the first page of a file. format_code 0 recognises the format by content.
  // Check is_valid(); last_error() says why not.
  Image(const std::string& path, int format_code);

  Image(const Image&) = default;
  Image& operator=(const Image&) = default;
  Image(Image&&) noexcept = default;
  Image& operator=(Image&&) noexcept = default;

  // Decodes page page_index (from 0) of a file into this image. Returns is_valid(); a valid
  // image may still be damaged() (see there).
  bool load(const std::string& path, int format_code, int page_index = 0);
  // The same from a file's bytes already in memory: a caller that needs the bytes anyway
  // (to copy them, or for every page of a multi-page file) reads the file once, and every
  // page is decoded from the same bytes even if the file changes meanwhile.
  bool load_from_memory(const std::vector<uint8_t>& file, int format_code, int page_index = 0);

  // Makes an image of the given size and depth (1, 4, 8 or 24), pixels zero, palette
  // black and white for 1 bpp and a grey ramp for 4 and 8 bpp. Returns false (with
  // last_error) for a bad depth or a size over the kit's limits.
  bool create(int width, int height, int bits_per_pixel);

  bool is_valid() const;
  const std::string& last_error() const;
  void set_last_error(std::string text);
  // True when the last load decoded the page from a damaged file: the decoder gave an image
  // but not cleanly (a TIFF strip it could not wholly decode, corrupt JPEG data in a TIFF),
  // so some of the pixels are lost or made up. last_error() then says what happened. Such an
  // image may be looked at but must not replace the file it came from.
  bool damaged() const;

  int width() const;
  int height() const;
  int bits_per_pixel() const;
  // Dots per inch; a value below 1 reads as 96, so never 0.
  int x_resolution() const;
  int y_resolution() const;
  void set_resolution(int x_dpi, int y_dpi);

  // Pixel rows, top row first, each row_stride() bytes (rows padded to 4 bytes).
  // Pixels of 1 and 4 bpp are packed with the first pixel in the most significant bits;
  // 8 bpp holds palette indices; 24 bpp holds blue, green, red per pixel.
  int row_stride() const;
  uint8_t* row(int y);
  const uint8_t* row(int y) const;

  // Palette of 2, 16 or 256 entries for 1, 4 and 8 bpp; empty for 24 bpp.
  const std::vector<Rgb>& palette() const;
  void set_palette(std::vector<Rgb> palette);
  Rgb palette_color(int index) const;
  void set_palette_color(int index, Rgb color);
  // Colour of pixel (x, y), through the palette where there is one.
  Rgb pixel_color(int x, int y) const;

  // Palette index shown as transparent, or -1.
  int transparent_index() const;
  void set_transparent_index(int index);
  // Makes colour the transparent one: the palette entry holding it for palette images.
  void set_transparent_color(Rgb color);

  bool has_alpha() const;
  // One byte per pixel, top row first, width() bytes a row; empty without alpha.
  const std::vector<uint8_t>& alpha() const;
  void set_alpha(std::vector<uint8_t> alpha);
  void strip_alpha();

  // An exact duplicate of source: pixels, palette, resolution, transparency and alpha.
  bool copy_from(const Image& source);

  // Reduces the image to 1 bpp in place: palette entry 0 black, entry 1 white; a pixel
  // becomes black exactly when red + green + blue <= 382. Size, resolution and source
  // info stay. A 1-bpp image is left as it is.
  bool decrease_to_1bpp();

  // Turns the image by half a turn in place (any depth; alpha turns with it).
  void turn_half();
  // Turns the image by a quarter turn in place, clockwise as seen or counter-clockwise (any
  // depth, 1 and 4 bpp packed included; alpha turns with it): width and height change
  // places, and so do the x and y resolutions. Returns false, the image unchanged and
  // last_error set, when memory runs out.
  bool turn_quarter(bool clockwise);
  // Turns the image clockwise by 0, 90, 180 or 270 degrees (other values: false, unchanged).
  bool turn_clockwise(int degrees);

  // A new movable global block holding the image as a packed bottom-up DIB: 40-byte
  // header (resolution in pixels per metre), palette, pixel rows. The caller owns it;
  // null when the image is empty or memory is short.
  HGLOBAL copy_to_global() const;
  // Replaces this image by the packed DIB in block (only read). Resolution: the header's
  // pixels per metre × 0.0254, rounded, or 96 when the header holds 0. Returns is_valid().
  bool create_from_global(HGLOBAL block);

  // Frees pixels, palette and alpha; the image becomes empty.
  void destroy();

  const SourceInfo& source() const;
  void set_source(const SourceInfo& source);

 private:
  friend class PageReader;
  // load_from_memory with the page decoded by decode (the codec's own decode when null).
  bool load_with(const std::vector<uint8_t>& file, int format_code, int page_index,
                 const std::function<bool(Image*)>& decode);

  int width_ = 0;
  int height_ = 0;
  int bits_per_pixel_ = 0;
  int row_stride_ = 0;
  int x_dpi_ = 0;
  int y_dpi_ = 0;
  int transparent_index_ = -1;
  std::vector<uint8_t> pixels_;
  std::vector<Rgb> palette_;
  std::vector<uint8_t> alpha_;
  SourceInfo source_;
  std::string last_error_;
  bool damaged_ = false;
};

}  // namespace imaging

#endif  // ORVANE_IMAGING_IMAGE_H
