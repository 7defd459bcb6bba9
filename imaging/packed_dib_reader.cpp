// Decoding a packed DIB: header, masks, palette, and uncompressed, RLE or bit-field rows.
#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "image_io.h"
#include "packed_dib.h"

namespace imaging {
namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
// read_header refuses bit-field compression with this header size.
constexpr uint32_t kOs2HeaderSize = 64;
// OS/2 2.x headers may stop after any field; the shortest ends with the bit count, and the
// fields left out read as 0 (no compression, a full palette).
constexpr uint32_t kShortOs2HeaderSize = 16;

constexpr uint32_t kCompressionRgb = 0;
constexpr uint32_t kCompressionRle8 = 1;
constexpr uint32_t kCompressionRle4 = 2;
constexpr uint32_t kCompressionBitFields = 3;
constexpr uint32_t kCompressionJpeg = 4;
constexpr uint32_t kCompressionPng = 5;
constexpr uint32_t kCompressionAlphaBitFields = 6;

// Little-endian readers with no bounds of their own: callers check size_ before reading.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t i32(const uint8_t* p) { return static_cast<int32_t>(u32(p)); }

// Filled by read_header and read_masks, then consulted by the palette, size and row steps.
struct DibHeader {
  uint32_t header_size = 0;
  // Wider than the stored 32 bits so that negating the most negative stored height still fits.
  int64_t width = 0;
  int64_t height = 0;  // positive; top_down says the row order
  bool top_down = false;
  int bits_per_pixel = 0;
  uint32_t compression = kCompressionRgb;
  int32_t x_ppm = 0;
  int32_t y_ppm = 0;
  uint64_t palette_entries = 0;  // entries stored in the data
  // Four bytes (blue, green, red, reserved) for most headers; read_header sets 3 for the core
  // header.
  int palette_entry_size = 4;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  uint64_t masks_after_header = 0;    // bytes of masks stored between header and palette
};

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;
  explicit Channel(uint32_t m) : mask(m) {
    if (mask != 0) {
      // A 5-bit mask 0x7C00 gives shift 10 and max 31.
      shift = std::countr_zero(mask);
      max = mask >> shift;
    }
  }
  uint8_t operator()(uint32_t pixel) const {
    if (max == 0) return 0;
    const uint64_t v = (pixel & mask) >> shift;
    // Rounds to the nearest 0..255 level: a 5-bit value 16 gives (4080 + 15) / 31 = 132.
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

class DibReader {
 public:
  DibReader(const uint8_t* data, size_t size, const char* what, Image* image)
      : data_(data), size_(size), what_(what), image_(image) {}

  bool read(size_t pixel_offset) {
    // The palette step also fixes palette_end_, the default pixel offset, so it must follow the
    // header and precede the offset choice.
    if (!read_header()) return false;
    std::vector<Rgb> palette;
    if (!read_palette(&palette)) return false;
    // A non-zero pixel_offset is where the caller says the rows lie; 0 means right after the
    // palette.
    const uint64_t offset = pixel_offset != 0 ? pixel_offset : palette_end_;
    if (offset > size_) return fail(std::string("pixel data outside the ") + what_ + " file");
    // 2-bit pixels (Windows CE) widen to nibbles: the kit's images have no 2-bit depth.
    const int out_bpp = header_.bits_per_pixel == 2   ? 4
                        : header_.bits_per_pixel <= 8 ? header_.bits_per_pixel
                                                      : 24;
    std::string error;
    if (!check_image_size(header_.width, header_.height, out_bpp, &error)) return fail(error);
    const bool rle = header_.compression == kCompressionRle8 ||
                     header_.compression == kCompressionRle4;
    // RLE data has no fixed row length; read_rle checks each read against available instead.
    if (!rle && !check_row_bytes(offset)) return false;
    if (!image_->create(static_cast<int>(header_.width), static_cast<int>(header_.height),
                        out_bpp)) {
      return false;
    }
    if (out_bpp <= 8) {
      // A short palette is padded to all 2^out_bpp entries; for 2-bit input four entries become
      // sixteen, and the widened indices 0..3 still select the original four.
      palette.resize(size_t{1} << out_bpp);  // entries past the file's read as black
      image_->set_palette(palette);
    }
    image_->set_resolution(dpi_from_pixels_per_metre(header_.x_ppm),
                           dpi_from_pixels_per_metre(header_.y_ppm));
    const uint8_t* pixels = data_ + offset;
    const size_t available = size_ - offset;
    if (rle) return read_rle(pixels, available);
    // 24-bit RGB rows already store blue, green, red per pixel, the order read_bit_fields also
    // writes, so they are copied as they are.
    if (header_.bits_per_pixel <= 8 || (header_.bits_per_pixel == 24 &&
                                        header_.compression == kCompressionRgb)) {
      copy_rows(pixels);
      return true;
    }
    // What remains is 16 and 32 bpp, with the file's masks or the defaults set in read_masks.
    read_bit_fields(pixels);
    return true;
  }

 private:
  bool fail(const std::string& text) {
    // Destroying first leaves the image empty on every failure, as read_packed_dib promises.
    image_->destroy();
    image_->set_last_error(text);
    return false;
  }

  // Image row that the n-th stored row becomes.
  int image_row(int64_t stored_row) const {
    // Bottom-up files store the last row first: with height 10, stored row 0 becomes image row 9.
    return static_cast<int>(header_.top_down ? stored_row : header_.height - 1 - stored_row);
  }

  bool read_header() {
    const std::string name = what_;
    if (size_ < 4) return fail("truncated " + name + " header");
    DibHeader& h = header_;
    h.header_size = u32(data_);
    if (h.header_size != kCoreHeaderSize && h.header_size != kInfoHeaderSize &&
        h.header_size != 52 && h.header_size != 56 && h.header_size != kOs2HeaderSize &&
        h.header_size != 108 && h.header_size != 124 && h.header_size != kShortOs2HeaderSize) {
      return fail("unknown " + name + " header size: " + std::to_string(h.header_size));
    }
    if (size_ < h.header_size) return fail("truncated " + name + " header");
    // Core headers hold 16-bit unsigned sizes, so they never mark top-down rows, and their
    // palettes use 3-byte entries.
    if (h.header_size == kCoreHeaderSize) {
      h.width = u16(data_ + 4);
      h.height = u16(data_ + 6);
      h.bits_per_pixel = u16(data_ + 10);
      h.palette_entry_size = 3;
    } else if (h.header_size == kShortOs2HeaderSize) {
      h.width = i32(data_ + 4);
      h.height = i32(data_ + 8);
      h.bits_per_pixel = u16(data_ + 14);
    } else {
      h.width = i32(data_ + 4);
      h.height = i32(data_ + 8);
      h.bits_per_pixel = u16(data_ + 14);
      h.compression = u32(data_ + 16);
      h.x_ppm = i32(data_ + 24);
      h.y_ppm = i32(data_ + 28);
      h.palette_entries = u32(data_ + 32);
    }
    if (h.height < 0) {
      h.height = -h.height;
      h.top_down = true;
    }
    // Zero or negative widths, and zero heights, are refused before any size arithmetic.
    if (h.width <= 0 || h.height <= 0) {
      return fail("bad " + name + " size: " + std::to_string(h.width) + " x " +
                  std::to_string(h.top_down ? -h.height : h.height));
    }
    // Such files store the whole image in the embedded format and give bit count 0.
    if (h.compression == kCompressionJpeg || h.compression == kCompressionPng) {
      return fail(name + " with " + (h.compression == kCompressionJpeg ? "JPEG" : "PNG") +
                  " compression is not supported");
    }
    const int bpp = h.bits_per_pixel;
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
      return fail("unsupported " + name + " bit depth: " + std::to_string(bpp));
    }
    switch (h.compression) {
      case kCompressionRgb:
        break;
      case kCompressionRle8:
        if (bpp != 8) return fail("RLE8 " + name + " without 8 bits per pixel");
        break;
      case kCompressionRle4:
        if (bpp != 4) return fail("RLE4 " + name + " without 4 bits per pixel");
        break;
      case kCompressionBitFields:
      case kCompressionAlphaBitFields:
        if (h.header_size == kOs2HeaderSize) {
          return fail("OS/2 compressed " + name + " files are not supported");
        }
        if (bpp != 16 && bpp != 32) return fail("bit fields in a " + name + " of " +
                                                std::to_string(bpp) + " bits per pixel");
        break;
      default:
        return fail("unknown " + name + " compression: " + std::to_string(h.compression));
    }
    if (bpp <= 8) {
      const uint64_t full = uint64_t{1} << bpp;
      // A count of 0 means a full palette; core headers always carry a full one. Above 8 bpp the
      // stored count is kept as a hint.
      if (h.palette_entries == 0 || h.header_size == kCoreHeaderSize) h.palette_entries = full;
    }
    read_masks();
    return true;
  }

  void read_masks() {
    DibHeader& h = header_;
    if (h.bits_per_pixel == 16) {
      // Default masks: 5-5-5 for 16 bpp and 8-8-8 for 32 bpp, used when the file gives no bit
      // fields.
      h.masks[0] = 0x7C00;
      h.masks[1] = 0x03E0;
      h.masks[2] = 0x001F;
    } else if (h.bits_per_pixel == 32) {
      h.masks[0] = 0x00FF0000;
      h.masks[1] = 0x0000FF00;
      h.masks[2] = 0x000000FF;
    }
    if (h.compression != kCompressionBitFields && h.compression != kCompressionAlphaBitFields) {
      return;
    }
    const int count = h.compression == kCompressionAlphaBitFields ? 4 : 3;
    // Masks start at byte 40 whether they sit inside a longer header or follow a 40-byte one.
    const uint8_t* at = data_ + kInfoHeaderSize;
    if (h.header_size == kInfoHeaderSize) {
      // The masks follow a 40-byte header; check that they are there.
      h.masks_after_header = static_cast<uint64_t>(count) * 4;
      // masks_after_header stays set, so read_palette's start passes size_ and it reports
      // truncated colour masks.
      if (size_ < kInfoHeaderSize + h.masks_after_header) return;  // reported by read_palette
    }
    // Masks stored inside a v2 to v5 header, or right after a 40-byte one.
    const uint64_t mask_bytes = h.header_size == kInfoHeaderSize ? h.masks_after_header
                                                                  : h.header_size - kInfoHeaderSize;
    for (int i = 0; i < 4; ++i) {
      // An alpha mask counts only with alpha bit fields, or from a header of at least 56 bytes: a
      // 40-byte header followed by three masks leaves alpha 0.
      const bool stored = uint64_t{4} * (i + 1) <= mask_bytes && (i < count || h.header_size >= 56);
      h.masks[i] = stored ? u32(at + 4 * i) : 0;
    }
  }

  bool read_palette(std::vector<Rgb>* palette) {
    const DibHeader& h = header_;
    const uint64_t start = uint64_t{h.header_size} + h.masks_after_header;
    // At most 2^32 - 1 entries times 4 bytes, which fits in 64 bits.
    uint64_t bytes = h.palette_entries * h.palette_entry_size;
    if (h.bits_per_pixel > 8 && start <= size_) {
      // Beside true-colour pixels the palette is a display hint only; an overstated count
      // costs nothing as long as the pixels are where the file says.
      bytes = std::min<uint64_t>(bytes, size_ - start);
    }
    // For 8 bpp or fewer a palette cut short by the data is an error rather than being clipped.
    if (start + bytes > size_) {
      return fail(std::string("truncated ") + what_ +
                  (h.masks_after_header != 0 && start > size_ ? " colour masks" : " palette"));
    }
    palette_end_ = start + bytes;
    if (h.bits_per_pixel > 8) return true;
    // Entries past 2^bpp are skipped; entries the file lacks stay default-constructed.
    const uint64_t used = std::min<uint64_t>(h.palette_entries, uint64_t{1} << h.bits_per_pixel);
    palette->resize(size_t{1} << h.bits_per_pixel);
    for (uint64_t i = 0; i < used; ++i) {
      const uint8_t* e = data_ + start + i * h.palette_entry_size;
      (*palette)[i] = Rgb{e[2], e[1], e[0]};
    }
    return true;
  }

  // Uncompressed rows are padded to 4 bytes; the last row's padding may be missing.
  bool check_row_bytes(uint64_t offset) {
    // Width 5 at 24 bpp is 120 bits: stride (120 + 31) / 32 * 4 = 16 bytes, last row 15, so height
    // 3 needs 16 * 2 + 15 = 47 bytes.
    const uint64_t stride = (static_cast<uint64_t>(header_.width) * header_.bits_per_pixel + 31) /
                            32 * 4;
    const uint64_t last_row = (static_cast<uint64_t>(header_.width) * header_.bits_per_pixel + 7) / 8;
    const uint64_t needed = stride * (static_cast<uint64_t>(header_.height) - 1) + last_row;
    // offset was checked against size_ in read, so size_ - offset does not wrap.
    if (needed > size_ - offset) return fail(std::string("truncated ") + what_ + " pixel data");
    return true;
  }

  void copy_rows(const uint8_t* pixels) {
    if (header_.bits_per_pixel == 2) {
      widen_two_bit_rows(pixels);
      return;
    }
    const size_t stride = static_cast<size_t>(image_->row_stride());
    const size_t last_row = (static_cast<size_t>(header_.width) * header_.bits_per_pixel + 7) / 8;
    for (int64_t r = 0; r < header_.height; ++r) {
      // The last row copies only its unpadded bytes, the amount check_row_bytes required.
      const size_t bytes = r + 1 == header_.height ? last_row : stride;
      std::copy(pixels + r * stride, pixels + r * stride + bytes, image_->row(image_row(r)));
    }
  }

  // 2-bit rows, four pixels a byte with the first in the high bits, to 4-bit image rows.
  void widen_two_bit_rows(const uint8_t* pixels) {
    const size_t stride = (static_cast<size_t>(header_.width) * 2 + 31) / 32 * 4;
    const int width = static_cast<int>(header_.width);
    for (int64_t r = 0; r < header_.height; ++r) {
      const uint8_t* from = pixels + r * stride;
      uint8_t* to = image_->row(image_row(r));
      for (int x = 0; x < width; ++x) {
        // For x = 5 the pixel is in byte 1 at bit shift 4; being odd, it lands in the low nibble
        // of byte 2.
        const int v = (from[x >> 2] >> (6 - 2 * (x & 3))) & 3;
        to[x >> 1] |= static_cast<uint8_t>(v << ((x & 1) ? 0 : 4));
      }
    }
  }

  void read_bit_fields(const uint8_t* pixels) {
    const int bytes_per_pixel = header_.bits_per_pixel / 8;
    // Rows of 16 and 32 bpp pad to 4 bytes: width 3 at 16 bpp uses 6 bytes, stride 8.
    const size_t stride = (static_cast<size_t>(header_.width) * bytes_per_pixel + 3) / 4 * 4;
    const Channel red(header_.masks[0]), green(header_.masks[1]), blue(header_.masks[2]),
        alpha(header_.masks[3]);
    const bool with_alpha = header_.masks[3] != 0;
    std::vector<uint8_t> alpha_plane;
    // The plane is indexed by image row y, so it follows the flipped row order of the pixels.
    if (with_alpha) alpha_plane.resize(static_cast<size_t>(header_.width * header_.height));
    bool any_alpha = false;
    const int width = static_cast<int>(header_.width);
    for (int64_t r = 0; r < header_.height; ++r) {
      const uint8_t* from = pixels + r * stride;
      const int y = image_row(r);
      uint8_t* to = image_->row(y);
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = from + static_cast<size_t>(x) * bytes_per_pixel;
        const uint32_t value = bytes_per_pixel == 2 ? u16(p) : u32(p);
        to[3 * x] = blue(value);
        to[3 * x + 1] = green(value);
        to[3 * x + 2] = red(value);
        if (with_alpha) {
          const uint8_t a = alpha(value);
          alpha_plane[static_cast<size_t>(y) * width + x] = a;
          any_alpha = any_alpha || a != 0;
        }
      }
    }
    // Many writers leave the alpha bytes at 0 for opaque images.
    if (any_alpha) image_->set_alpha(std::move(alpha_plane));
  }

  void put_index(int x, int64_t stored_row, int index) {
    // Runs and delta moves can reach past the image; such pixels are dropped.
    if (x >= header_.width || stored_row >= header_.height) return;
    uint8_t* r = image_->row(image_row(stored_row));
    if (header_.bits_per_pixel == 8) {
      r[x] = static_cast<uint8_t>(index);
    } else {
      // Even x goes to the high nibble, and the other nibble of the byte is kept.
      const int shift = (x & 1) ? 0 : 4;
      r[x >> 1] = static_cast<uint8_t>((r[x >> 1] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
    }
  }

  // Run-length rows: pairs (count, index) and escapes for end of line, end of bitmap,
  // delta moves and absolute runs. Pixels the runs never reach keep index 0. Data that
  // ends before the end-of-bitmap escape leaves the rest at index 0.
  bool read_rle(const uint8_t* in, size_t available) {
    const bool four = header_.compression == kCompressionRle4;
    size_t at = 0;
    int64_t x = 0;
    int64_t row = 0;
    // Decoding stops at the end of data or once row passes the last row.
    while (at + 2 <= available && row < header_.height) {
      const int count = in[at];
      const int value = in[at + 1];
      at += 2;
      if (count > 0) {
        // A run that passes the row end is cut there; the next pair continues on the same row.
        for (int i = 0; i < count && x < header_.width; ++i, ++x) {
          // RLE4 runs alternate the high and low nibbles of value: count 3, value 0x12 gives 1, 2,
          // 1.
          put_index(static_cast<int>(x), row, four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
        }
        continue;
      }
      if (value == 0) {  // end of line
        x = 0;
        ++row;
      } else if (value == 1) {  // end of bitmap
        return true;
      } else if (value == 2) {  // delta
        if (at + 2 > available) break;
        x += in[at];
        row += in[at + 1];
        at += 2;
      } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
        // Four-bit absolute runs take half a byte a pixel: 5 pixels read 3 bytes.
        const size_t bytes = four ? (static_cast<size_t>(value) + 1) / 2 : value;
        if (at + bytes > available) {
          return fail(std::string("truncated ") + what_ + " RLE data");
        }
        for (int i = 0; i < value; ++i, ++x) {
          if (x >= header_.width) continue;
          const uint8_t b = in[at + (four ? i / 2 : i)];
          put_index(static_cast<int>(x), row, four ? ((i & 1) ? b & 0x0F : b >> 4) : b);
        }
        // Absolute runs are padded to an even length, so 3 bytes advance 4.
        at += bytes + (bytes & 1);
      }
    }
    // Data that ends without the end-of-bitmap escape still counts as a success.
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  const char* what_;
  Image* image_;
  DibHeader header_;
  uint64_t palette_end_ = 0;
};

}  // namespace

bool read_packed_dib(const uint8_t* data, size_t size, size_t pixel_offset, const char* what,
                     Image* image) {
  // Any earlier image is cleared before the reader starts.
  image->destroy();
  DibReader reader(data, size, what, image);
  return reader.read(pixel_offset);
}

}  // namespace imaging
