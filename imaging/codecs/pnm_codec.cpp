// Portable any-map files: PBM, PGM and PPM, plain (P1-P3) and raw (P4-P6), maxval up to
// 65535, comments anywhere in the header. Bitmaps stay 1 bpp, grey maps become 8-bpp grey,
// pixel maps 24 bpp.
#include <algorithm>
#include <cstring>
#include <string>

#include "codec.h"

namespace imaging {
namespace {

// Highest maxval PNM allows; above 255 each raw sample takes two bytes, high byte first.
constexpr int kMaxMaxval = 65535;
// Caps each header number so the int64 sum cannot overflow: the largest value before a step is
// 10^9, and 10^10 + 9 fits. Width and height also then fit in int.
constexpr int64_t kMaxHeaderNumber = 1000000000;

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A file is recognised by a 'P', a kind digit 1 to 6 and a whitespace character.
bool recognise_pnm(const uint8_t* head, size_t size) {
  return size >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && is_space(head[2]);
}

// Reads the header and the samples of a PNM file, checking every position against the size.
class PnmReader {
 public:
  // Keeps a reference to the file, so the vector must outlive the reader.
  PnmReader(const std::vector<uint8_t>& file, Image* image) : file_(file), image_(image) {}

  // The order matters: the size limits and the data check both run before create, so a short file
  // with a huge header allocates nothing. Every failure through fail leaves the image destroyed.
  bool decode() {
    if (!recognise_pnm(file_.data(), file_.size())) return fail("not a PNM file");
    kind_ = file_[1] - '0';
    at_ = 2;
    int64_t width = 0, height = 0, maxval = 1;
    if (!read_header_number(&width) || !read_header_number(&height)) return false;
    // PBM has no maxval; it stays 1, which passes the range check.
    if (kind_ != 1 && kind_ != 4 && !read_header_number(&maxval)) return false;
    if (maxval < 1 || maxval > kMaxMaxval) return fail("bad PNM maxval: " + std::to_string(maxval));
    maxval_ = static_cast<int>(maxval);
    // Only one byte is skipped, and it is not examined, because raw samples may themselves be
    // whitespace bytes that skip_space_and_comments would eat.
    if (raw()) {
      // Exactly one whitespace character separates the header from the raster.
      if (at_ >= file_.size()) return fail("truncated PNM raster");
      ++at_;
    }
    const int bpp = bitmap() ? 1 : (kind_ == 3 || kind_ == 6) ? 24 : 8;
    std::string error;
    if (!check_image_size(width, height, bpp, &error)) return fail(error);
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    if (!enough_data()) return fail("truncated PNM raster");
    if (!image_->create(width_, height_, bpp)) return false;
    bool ok;
    if (bitmap()) {
      // Bits are stored as the file has them, so entry 1 is black.
      image_->set_palette({Rgb{255, 255, 255}, Rgb{0, 0, 0}});  // PBM: 1 is black
      ok = kind_ == 4 ? read_raw_bits() : read_plain_bits();
    } else {
      ok = read_samples(bpp == 24 ? 3 : 1);
    }
    if (!ok) return false;
    SourceInfo source;
    source.format = kFormatPnm;
    image_->set_source(source);
    return true;
  }

 private:
  bool raw() const { return kind_ >= 4; }
  bool bitmap() const { return kind_ == 1 || kind_ == 4; }

  bool fail(const std::string& text) {
    image_->destroy();
    image_->set_last_error(text);
    return false;
  }

  // A comment runs to the end of its line; the newline is then consumed as space on the next pass.
  void skip_space_and_comments() {
    while (at_ < file_.size()) {
      if (file_[at_] == '#') {
        while (at_ < file_.size() && file_[at_] != '\n' && file_[at_] != '\r') ++at_;
      } else if (is_space(file_[at_])) {
        ++at_;
      } else {
        return;
      }
    }
  }

  // Fails when no digit is at the cursor. "1000000001" fails at its last digit, when v passes the
  // cap.
  bool read_header_number(int64_t* value) {
    skip_space_and_comments();
    if (at_ >= file_.size()) return fail("truncated PNM header");
    if (file_[at_] < '0' || file_[at_] > '9') return fail("bad PNM header");
    int64_t v = 0;
    while (at_ < file_.size() && file_[at_] >= '0' && file_[at_] <= '9') {
      v = v * 10 + (file_[at_] - '0');
      if (v > kMaxHeaderNumber) return fail("bad PNM header: number too large");
      ++at_;
    }
    *value = v;
    return true;
  }

  // Refuses a raster that cannot fit in the rest of the file before anything is allocated.
  bool enough_data() const {
    const uint64_t left = file_.size() - at_;
    const uint64_t pixels = static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_);
    const uint64_t samples = pixels * ((kind_ == 3 || kind_ == 6) ? 3 : 1);
    switch (kind_) {
      case 4:
        // Raw PBM rows are padded to whole bytes.
        return left >= (static_cast<uint64_t>(width_) + 7) / 8 * height_;
      case 5:
      case 6:
        return left >= samples * (maxval_ > 255 ? 2 : 1);
      case 1:
        return left >= samples;  // at least one digit each
      default:
        return left >= 2 * samples - 1;  // a digit and a separator each
    }
  }

  // Needs no bounds checks, since enough_data already counted every padded row. The pad bits of
  // each row are cleared: width 10 gives 2 bytes, 6 spare bits, mask 0xC0.
  bool read_raw_bits() {
    const size_t row_bytes = (static_cast<size_t>(width_) + 7) / 8;
    const int spare = static_cast<int>(row_bytes * 8) - width_;
    for (int y = 0; y < height_; ++y) {
      uint8_t* to = image_->row(y);
      std::memcpy(to, file_.data() + at_, row_bytes);
      to[row_bytes - 1] &= static_cast<uint8_t>(0xFF << spare);
      at_ += row_bytes;
    }
    return true;
  }

  bool read_plain_bits() {
    for (int y = 0; y < height_; ++y) {
      uint8_t* to = image_->row(y);
      for (int x = 0; x < width_; ++x) {
        skip_space_and_comments();
        if (at_ >= file_.size()) return fail("truncated PNM raster");
        const uint8_t c = file_[at_++];
        if (c != '0' && c != '1') return fail("bad PBM pixel");
        if (c == '1') to[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
    return true;
  }

  // Raw reads carry no bounds check; enough_data has already counted every byte. Plain numbers
  // clamp at 65536 so long digit runs cannot overflow, and scaled then clips them to maxval.
  bool next_sample(int* value) {
    if (raw()) {
      if (maxval_ > 255) {
        *value = (file_[at_] << 8) | file_[at_ + 1];
        at_ += 2;
      } else {
        *value = file_[at_++];
      }
    } else {
      int64_t v = 0;
      skip_space_and_comments();
      if (at_ >= file_.size()) return fail("truncated PNM raster");
      if (file_[at_] < '0' || file_[at_] > '9') return fail("bad PNM sample");
      while (at_ < file_.size() && file_[at_] >= '0' && file_[at_] <= '9') {
        v = std::min<int64_t>(v * 10 + (file_[at_] - '0'), kMaxMaxval + 1);
        ++at_;
      }
      *value = static_cast<int>(v);
    }
    return true;
  }

  // Rounds to the nearest of 0..255: maxval 3 and value 2 give (510 + 1) / 3 = 170; 65535 maps to
  // 255.
  uint8_t scaled(int value) const {
    const int v = std::min(value, maxval_);  // samples above maxval are clipped
    return static_cast<uint8_t>((v * 255 + maxval_ / 2) / maxval_);
  }

  // Colour is stored blue, green, red within each 24-bpp pixel.
  bool read_samples(int channels) {
    for (int y = 0; y < height_; ++y) {
      uint8_t* to = image_->row(y);
      for (int x = 0; x < width_; ++x) {
        if (channels == 1) {
          int v;
          if (!next_sample(&v)) return false;
          to[x] = scaled(v);
        } else {
          int r, g, b;
          if (!next_sample(&r) || !next_sample(&g) || !next_sample(&b)) return false;
          to[3 * x] = scaled(b);
          to[3 * x + 1] = scaled(g);
          to[3 * x + 2] = scaled(r);
        }
      }
    }
    return true;
  }

  const std::vector<uint8_t>& file_;
  Image* image_;
  size_t at_ = 0;
  int kind_ = 0;
  int maxval_ = 1;
  int width_ = 0;
  int height_ = 0;
};

bool decode_pnm(const std::vector<uint8_t>& file, int /*page_index*/, Image* image) {
  PnmReader reader(file, image);
  return reader.decode();
}

int brightness(Rgb c) { return c.red + c.green + c.blue; }

// An empty palette counts as not grey, so such images go to P6.
bool grey_palette(const Image& image) {
  const auto& palette = image.palette();
  return !palette.empty() && std::all_of(palette.begin(), palette.end(), [](Rgb c) {
    return c.red == c.green && c.green == c.blue;
  });
}

void append(std::vector<uint8_t>* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
}

// 1 bpp as raw PBM (P4), grey palette images as raw PGM (P5), everything else as raw PPM
// (P6). PNM holds no resolution.
bool encode_pnm(const Image& image, const WriteOptions& /*options*/, std::vector<uint8_t>* out,
                std::string* /*error*/) {
  const int w = image.width();
  const int h = image.height();
  const std::string size = std::to_string(w) + " " + std::to_string(h) + "\n";
  out->clear();
  if (image.bits_per_pixel() == 1) {
    append(out, "P4\n" + size);
    // PBM stores black as 1; invert when entry 0 is the darker one.
    const bool invert = brightness(image.palette_color(0)) < brightness(image.palette_color(1));
    const size_t row_bytes = (static_cast<size_t>(w) + 7) / 8;
    const int spare = static_cast<int>(row_bytes * 8) - w;
    size_t at = out->size();
    out->resize(at + row_bytes * h);
    for (int y = 0; y < h; ++y, at += row_bytes) {
      const uint8_t* from = image.row(y);
      uint8_t* to = out->data() + at;
      for (size_t i = 0; i < row_bytes; ++i) to[i] = invert ? static_cast<uint8_t>(~from[i]) : from[i];
      // Clears the pad bits, which inversion turned to ones.
      to[row_bytes - 1] &= static_cast<uint8_t>(0xFF << spare);
    }
    return true;
  }
  const bool grey = grey_palette(image);
  // Maxval is always 255. A grey palette has equal components, so P5 writes red alone.
  append(out, (grey ? "P5\n" : "P6\n") + size + "255\n");
  out->reserve(out->size() + static_cast<size_t>(w) * h * (grey ? 1 : 3));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = image.pixel_color(x, y);
      if (grey) {
        out->push_back(c.red);
      } else {
        out->push_back(c.red);
        out->push_back(c.green);
        out->push_back(c.blue);
      }
    }
  }
  return true;
}

}  // namespace

constexpr CodecExtension kPnmExtensions[] = {
    {"pbm", kFormatPnm, false}, {"pgm", kFormatPnm, false},
    {"ppm", kFormatPnm, false}, {"pnm", kFormatPnm, false}};

// The codec is built once, on the first call, and shared after that.
const Codec& pnm_codec() {
  static const Codec codec{kFormatPnm, "PNM", recognise_pnm, decode_pnm, nullptr, encode_pnm,
                           kPnmExtensions};
  return codec;
}

}  // namespace imaging
