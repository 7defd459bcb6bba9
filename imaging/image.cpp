// The image itself: storage, palette, transparency, alpha, the reduction to one bit per
// pixel, the half turn and the global-block exchange. Loading from a file lives in
// image_io.cpp, the packed DIB layout in packed_dib_*.cpp.
#include "image.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "image_io.h"
#include "packed_dib.h"

namespace imaging {
namespace {

// A pixel is black after the reduction to 1 bpp exactly when red + green + blue is at most
// this: the nearest of black and white by squared distance, black winning ties.
constexpr int kBlackSumLimit = 382;

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

// Rows are padded to a multiple of 4 bytes: width 10 at 1 bpp takes 4 bytes, and at 24 bpp 30
// bytes become 32. The product is taken in 64 bits so that width times depth cannot overflow.
int stride_for(int width, int bits_per_pixel) {
  return static_cast<int>(((static_cast<int64_t>(width) * bits_per_pixel + 31) / 32) * 4);
}

// A 1-bit palette is black then white; 4 and 8 bits get an even grey ramp (0, 17, … 255 for 16
// entries); 24 bits get no palette.
std::vector<Rgb> default_palette(int bits_per_pixel) {
  if (bits_per_pixel == 1) return {kBlack, kWhite};
  if (bits_per_pixel == 4 || bits_per_pixel == 8) {
    const int entries = 1 << bits_per_pixel;
    std::vector<Rgb> ramp(entries);
    for (int i = 0; i < entries; ++i) {
      const auto level = static_cast<uint8_t>(i * 255 / (entries - 1));
      ramp[i] = Rgb{level, level, level};
    }
    return ramp;
  }
  return {};
}

// For example, (128, 127, 127) sums to 382 and is black, while (128, 128, 127) sums to 383 and is
// white.
bool is_black(Rgb color) { return color.red + color.green + color.blue <= kBlackSumLimit; }

// Built once on first use. It maps each byte to its bits in reverse order: 0x01 becomes 0x80, and
// 0xC0 becomes 0x03.
const std::array<uint8_t, 256>& bit_reversal_table() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
      int r = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if (v & (1 << bit)) r |= 0x80 >> bit;
      }
      t[v] = static_cast<uint8_t>(r);
    }
    return t;
  }();
  return table;
}

// Writes source row's pixels in reverse order into target (both of the image's stride).
// Pixels are 1 or 4 bits: the bytes are reversed, the pixels inside each byte swapped, and
// the row shifted left over the padding that the reversal brought to its start.
void reverse_packed_row(const uint8_t* source, uint8_t* target, int width, int bits_per_pixel) {
  // For example, at width 5 and 1 bpp, used_bytes is 1 and shift is 3. Source abcde000 reverses to
  // 000edcba and shifts to edcba000. Across bytes, the top bits of the next byte fill the low end.
  // Padding bytes past used_bytes are not written.
  const int used_bytes = (width * bits_per_pixel + 7) / 8;
  const auto& reversal = bit_reversal_table();
  for (int i = 0; i < used_bytes; ++i) {
    const uint8_t b = source[used_bytes - 1 - i];
    target[i] = bits_per_pixel == 1 ? reversal[b] : static_cast<uint8_t>((b << 4) | (b >> 4));
  }
  const int shift = used_bytes * 8 - width * bits_per_pixel;  // 0 to 7 bits
  if (shift != 0) {
    for (int i = 0; i < used_bytes; ++i) {
      const int next = i + 1 < used_bytes ? target[i + 1] : 0;
      target[i] = static_cast<uint8_t>((target[i] << shift) | (next >> (8 - shift)));
    }
  }
}

// For 8 and 24 bpp, whole pixels are copied in reverse order, keeping the byte order inside each
// pixel.
void reverse_byte_row(const uint8_t* source, uint8_t* target, int width, int bytes_per_pixel) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* from = source + static_cast<size_t>(width - 1 - x) * bytes_per_pixel;
    std::copy(from, from + bytes_per_pixel, target + static_cast<size_t>(x) * bytes_per_pixel);
  }
}

}  // namespace

Image::Image() = default;

// A constructor cannot return the outcome of the load, so callers test is_valid and last_error.
Image::Image(const std::string& path, int format_code) { load(path, format_code, 0); }

bool Image::create(int width, int height, int bits_per_pixel) {
  // Everything, source included, is cleared before validation, so a failed create leaves an empty
  // image.
  destroy();
  source_ = SourceInfo{};
  if (bits_per_pixel != 1 && bits_per_pixel != 4 && bits_per_pixel != 8 && bits_per_pixel != 24) {
    last_error_ = "unsupported bit depth: " + std::to_string(bits_per_pixel);
    return false;
  }
  if (!check_image_size(width, height, bits_per_pixel, &last_error_)) return false;
  const int stride = stride_for(width, bits_per_pixel);
  try {
    // Zero-filled pixels are index 0 (black in the default palettes) or black at 24 bits.
    pixels_.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    palette_ = default_palette(bits_per_pixel);
  } catch (const std::bad_alloc&) {
    destroy();
    last_error_ = "out of memory for a " + std::to_string(width) + " x " +
                  std::to_string(height) + " image";
    return false;
  }
  // The dimensions are set only once the allocation has succeeded.
  width_ = width;
  height_ = height;
  bits_per_pixel_ = bits_per_pixel;
  row_stride_ = stride;
  last_error_.clear();
  return true;
}

bool Image::is_valid() const { return !pixels_.empty(); }

const std::string& Image::last_error() const { return last_error_; }

void Image::set_last_error(std::string text) { last_error_ = std::move(text); }

// The flag counts only while the image holds pixels.
bool Image::damaged() const { return damaged_ && is_valid(); }

int Image::width() const { return width_; }
int Image::height() const { return height_; }
int Image::bits_per_pixel() const { return bits_per_pixel_; }
// A resolution below 1, including the 0 left by destroy, reads as 96 dpi; set_resolution stores
// values as given.
int Image::x_resolution() const { return x_dpi_ < 1 ? 96 : x_dpi_; }
int Image::y_resolution() const { return y_dpi_ < 1 ? 96 : y_dpi_; }

void Image::set_resolution(int x_dpi, int y_dpi) {
  x_dpi_ = x_dpi;
  y_dpi_ = y_dpi;
}

int Image::row_stride() const { return row_stride_; }

// Unchecked: y must lie in [0, height). The row includes its padding up to row_stride.
uint8_t* Image::row(int y) { return pixels_.data() + static_cast<size_t>(y) * row_stride_; }

const uint8_t* Image::row(int y) const {
  return pixels_.data() + static_cast<size_t>(y) * row_stride_;
}

const std::vector<Rgb>& Image::palette() const { return palette_; }

void Image::set_palette(std::vector<Rgb> palette) {
  // A palette image always has its full number of entries, so every index has a colour.
  const size_t entries = bits_per_pixel_ <= 8 && bits_per_pixel_ > 0 ? size_t{1} << bits_per_pixel_
                                                                    : 0;
  palette.resize(entries);
  palette_ = std::move(palette);
}

Rgb Image::palette_color(int index) const {
  // An out-of-range index yields Rgb{} instead of failing.
  if (index < 0 || static_cast<size_t>(index) >= palette_.size()) return Rgb{};
  return palette_[index];
}

void Image::set_palette_color(int index, Rgb color) {
  if (index < 0 || static_cast<size_t>(index) >= palette_.size()) return;
  palette_[index] = color;
}

Rgb Image::pixel_color(int x, int y) const {
  if (!is_valid() || x < 0 || y < 0 || x >= width_ || y >= height_) return Rgb{};
  const uint8_t* r = row(y);
  // At 1 bpp the pixel is bit 7 - x % 8 of byte x / 8. At 4 bpp even x takes the high nibble.
  // 24-bit pixels are stored blue, green, red.
  switch (bits_per_pixel_) {
    case 1:
      return palette_[(r[x >> 3] >> (7 - (x & 7))) & 1];
    case 4:
      return palette_[(r[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
    case 8:
      return palette_[r[x]];
    default: {
      const uint8_t* p = r + static_cast<size_t>(x) * 3;
      return Rgb{p[2], p[1], p[0]};
    }
  }
}

int Image::transparent_index() const { return transparent_index_; }

void Image::set_transparent_index(int index) {
  // An index outside the palette, including any index at 24 bits, clears transparency to -1.
  transparent_index_ = index >= 0 && static_cast<size_t>(index) < palette_.size() ? index : -1;
}

void Image::set_transparent_color(Rgb color) {
  // Images without a palette hold their transparency in the alpha channel; nothing to do.
  if (palette_.empty()) return;
  if (transparent_index_ >= 0 && palette_[transparent_index_] == color) return;
  // A colour the palette does not hold leaves the transparency as it is.
  const auto found = std::find(palette_.begin(), palette_.end(), color);
  // If the colour appears more than once, std::find picks its first entry.
  if (found != palette_.end()) transparent_index_ = static_cast<int>(found - palette_.begin());
}

bool Image::has_alpha() const { return !alpha_.empty(); }

const std::vector<uint8_t>& Image::alpha() const { return alpha_; }

void Image::set_alpha(std::vector<uint8_t> alpha) {
  // The plane must hold exactly one byte per pixel with no row padding; any other size removes
  // alpha.
  if (alpha.size() != static_cast<size_t>(width_) * static_cast<size_t>(height_)) {
    alpha.clear();
  }
  alpha_ = std::move(alpha);
}

// Swapping with an empty vector releases the memory, which clear would keep.
void Image::strip_alpha() { std::vector<uint8_t>().swap(alpha_); }

bool Image::copy_from(const Image& source) {
  if (this == &source) return true;
  // Assignment copies pixels, palette, alpha and source. If memory runs out, the image is left
  // empty with the error set.
  try {
    *this = source;
  } catch (const std::bad_alloc&) {
    destroy();
    last_error_ = "out of memory copying an image";
    return false;
  }
  return true;
}

bool Image::decrease_to_1bpp() {
  if (!is_valid()) {
    last_error_ = "image is empty";
    return false;
  }
  // An image that is already 1 bpp is left untouched, whatever its two colours are.
  if (bits_per_pixel_ == 1) return true;
  const int stride = stride_for(width_, 1);
  std::vector<uint8_t> bits;
  try {
    bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(height_), 0);
  } catch (const std::bad_alloc&) {
    last_error_ = "out of memory reducing an image to 1 bit per pixel";
    return false;
  }
  // For palette images decide once per entry; entry 1 of the result is white.
  std::vector<uint8_t> white_of_index(palette_.size());
  // At 24 bpp the palette is empty and so is this table; those pixels are judged by their sums
  // below.
  for (size_t i = 0; i < palette_.size(); ++i) white_of_index[i] = is_black(palette_[i]) ? 0 : 1;
  for (int y = 0; y < height_; ++y) {
    const uint8_t* from = row(y);
    uint8_t* to = bits.data() + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width_; ++x) {
      int white;
      if (bits_per_pixel_ == 24) {
        const uint8_t* p = from + static_cast<size_t>(x) * 3;
        // The channel order does not matter for a sum.
        white = p[0] + p[1] + p[2] > kBlackSumLimit ? 1 : 0;
      } else if (bits_per_pixel_ == 8) {
        white = white_of_index[from[x]];
      } else {
        // Only 4 bpp reaches here, since 1 bpp returned earlier.
        white = white_of_index[(from[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
      }
      if (white) to[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  // The transparent entry becomes index 0 or 1, whichever its colour reduced to. Other entries
  // that reduce to the same colour become transparent with it.
  if (transparent_index_ >= 0) transparent_index_ = white_of_index[transparent_index_];
  // The new buffer replaces the old only after the loop, so an allocation failure leaves the image
  // unchanged.
  pixels_.swap(bits);
  palette_ = {kBlack, kWhite};
  bits_per_pixel_ = 1;
  row_stride_ = stride;
  return true;
}

void Image::turn_half() {
  // Rows are taken bottom-up and each is reversed. Width, height and stride are unchanged. On an
  // allocation failure only the error is set.
  if (!is_valid()) return;
  std::vector<uint8_t> turned;
  try {
    turned.assign(pixels_.size(), 0);
  } catch (const std::bad_alloc&) {
    last_error_ = "out of memory turning an image";
    return;
  }
  for (int y = 0; y < height_; ++y) {
    const uint8_t* from = row(height_ - 1 - y);
    uint8_t* to = turned.data() + static_cast<size_t>(y) * row_stride_;
    if (bits_per_pixel_ < 8) {
      reverse_packed_row(from, to, width_, bits_per_pixel_);
    } else {
      reverse_byte_row(from, to, width_, bits_per_pixel_ / 8);
    }
  }
  pixels_.swap(turned);
  // The alpha plane is one byte a pixel with no padding: a half turn reverses it.
  std::reverse(alpha_.begin(), alpha_.end());
}

bool Image::turn_quarter(bool clockwise) {
  if (!is_valid()) return false;
  // Width and height swap, and so do the resolutions. The buffer is zero-filled so packed pixels
  // can be ORed into place.
  const int turned_width = height_;
  const int turned_height = width_;
  const int turned_stride = stride_for(turned_width, bits_per_pixel_);
  std::vector<uint8_t> turned;
  std::vector<uint8_t> turned_alpha;
  try {
    turned.assign(static_cast<size_t>(turned_stride) * static_cast<size_t>(turned_height), 0);
    turned_alpha.assign(alpha_.size(), 0);
  } catch (const std::bad_alloc&) {
    last_error_ = "out of memory turning an image";
    return false;
  }
  // Pixel (x, y) of the image lands at (height - 1 - y, x) turned clockwise, at
  // (y, width - 1 - x) counter-clockwise.
  const auto target_of = [&](int x, int y, int* tx, int* ty) {
    *tx = clockwise ? height_ - 1 - y : y;
    *ty = clockwise ? x : width_ - 1 - x;
  };
  // For example, turned clockwise, a 3 x 2 image sends pixel (0, 0) to (1, 0) and pixel (2, 1) to
  // (0, 2).
  for (int y = 0; y < height_; ++y) {
    const uint8_t* from = row(y);
    for (int x = 0; x < width_; ++x) {
      int tx = 0;
      int ty = 0;
      target_of(x, y, &tx, &ty);
      uint8_t* to = turned.data() + static_cast<size_t>(ty) * turned_stride;
      if (bits_per_pixel_ < 8) {
        // Packed pixels, the first in the most significant bits.
        const int per_byte = 8 / bits_per_pixel_;
        const int mask = (1 << bits_per_pixel_) - 1;
        const int shift_from = (per_byte - 1 - x % per_byte) * bits_per_pixel_;
        const int value = (from[x / per_byte] >> shift_from) & mask;
        const int shift_to = (per_byte - 1 - tx % per_byte) * bits_per_pixel_;
        to[tx / per_byte] = static_cast<uint8_t>(to[tx / per_byte] | (value << shift_to));
      } else {
        const size_t bytes = static_cast<size_t>(bits_per_pixel_ / 8);
        std::copy(from + x * bytes, from + (x + 1) * bytes, to + tx * bytes);
      }
      if (!alpha_.empty()) {
        // The alpha plane has no padding, so it is indexed by width rather than stride.
        turned_alpha[static_cast<size_t>(ty) * turned_width + tx] = alpha_[static_cast<size_t>(y) * width_ + x];
      }
    }
  }
  pixels_.swap(turned);
  alpha_.swap(turned_alpha);
  width_ = turned_width;
  height_ = turned_height;
  row_stride_ = turned_stride;
  std::swap(x_dpi_, y_dpi_);
  return true;
}

// Only 0, 90, 180 and 270 are accepted; any other angle returns false and leaves the image as it
// was.
bool Image::turn_clockwise(int degrees) {
  switch (degrees) {
    case 0: return is_valid();
    case 90: return turn_quarter(true);
    case 180:
      turn_half();
      return is_valid();
    case 270: return turn_quarter(false);
    default: return false;
  }
}

HGLOBAL Image::copy_to_global() const {
  if (!is_valid()) return nullptr;
  const size_t size = packed_dib_size(*this);
  // A moveable block must be locked to get a pointer. It is unlocked before being returned, and
  // the caller owns it.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (block == nullptr) return nullptr;
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  write_packed_dib(*this, bytes);
  GlobalUnlock(block);
  return block;
}

bool Image::create_from_global(HGLOBAL block) {
  // The block is only read and is not freed; it stays with the caller.
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) {
    destroy();
    source_ = SourceInfo{};
    last_error_ = "not a memory block";
    return false;
  }
  // The block's real size bounds every read, whatever its header claims.
  Image decoded;
  const bool ok = read_packed_dib(bytes, GlobalSize(block), 0, "DIB", &decoded);
  GlobalUnlock(block);
  // On any failure this image is emptied, not left as it was. The decoder's message becomes
  // last_error.
  if (!ok) {
    destroy();
    source_ = SourceInfo{};
    last_error_ = decoded.last_error();
    return false;
  }
  *this = std::move(decoded);
  return true;
}

// Every field but source_ and last_error_ is reset. Swapping with empty vectors releases their
// memory.
void Image::destroy() {
  damaged_ = false;
  width_ = 0;
  height_ = 0;
  bits_per_pixel_ = 0;
  row_stride_ = 0;
  x_dpi_ = 0;
  y_dpi_ = 0;
  transparent_index_ = -1;
  std::vector<uint8_t>().swap(pixels_);
  std::vector<Rgb>().swap(palette_);
  std::vector<uint8_t>().swap(alpha_);
}

const SourceInfo& Image::source() const { return source_; }

void Image::set_source(const SourceInfo& source) { source_ = source; }

}  // namespace imaging
