// PGX files (JPEG 2000 test images): a one-line header "PG ML + 12 640 480" and raw samples,
// one byte each up to 8 bits and two bytes above, big-endian (ML) or little-endian (LM),
// signed (-) or unsigned (+). Decoded to 8-bpp grey.
#include <string>

#include "codec.h"

namespace imaging {
namespace {

// Depths above 8 take two bytes a sample, so 16 is the widest that fits; it also keeps the shifts
// that build max_value and sign_bit inside 32 bits.
constexpr int kMaxDepth = 16;
// Caps each header number while its digits are read, so the running value never overflows int64_t:
// 1000000000 × 10 + 9 still fits.
constexpr int64_t kMaxHeaderNumber = 1000000000;

bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

// Accepts "PG", at least one blank, then ML or LM. "PGML" is refused because the position stays at
// 2.
bool recognise_pgx(const uint8_t* head, size_t size) {
  size_t at = 2;
  if (size < 5 || head[0] != 'P' || head[1] != 'G') return false;
  while (at < size && is_blank(head[at])) ++at;
  if (at == 2 || at + 2 > size) return false;
  return (head[at] == 'M' && head[at + 1] == 'L') || (head[at] == 'L' && head[at + 1] == 'M');
}

class PgxReader {
 public:
  PgxReader(const std::vector<uint8_t>& file, Image* image) : file_(file), image_(image) {}

  // Calling recognise_pgx first means the two byte-order letters are known to exist, so reading
  // file_[at_] after skip_blanks stays in range.
  bool decode() {
    if (!recognise_pgx(file_.data(), file_.size())) return fail("not a PGX file");
    at_ = 2;
    skip_blanks();
    const bool big_endian = file_[at_] == 'M';
    at_ += 2;
    bool is_signed = false;
    // Blanks and signs may come in any mix. A single '-' makes the samples signed, and none means
    // unsigned. "-8" works because the digit ends the loop.
    while (at_ < file_.size() && (is_blank(file_[at_]) || file_[at_] == '+' || file_[at_] == '-')) {
      if (file_[at_] == '-') is_signed = true;
      ++at_;
    }
    int64_t depth = 0, width = 0, height = 0;
    // number() has already recorded the error through fail, so only false is returned here.
    if (!number(&depth) || !number(&width) || !number(&height)) return false;
    skip_blanks();
    if (at_ < file_.size() && file_[at_] == '\r') ++at_;
    if (at_ >= file_.size() || file_[at_] != '\n') return fail("bad PGX header");
    ++at_;
    // The depth is checked only after the line end, so a malformed line reports "bad PGX header"
    // before any depth problem.
    if (depth < 1 || depth > kMaxDepth) return fail("unsupported PGX depth: " + std::to_string(depth));
    std::string error;
    if (!check_image_size(width, height, 8, &error)) return fail(error);
    const int bytes_per_sample = depth > 8 ? 2 : 1;
    const uint64_t needed = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                            bytes_per_sample;
    // at_ never passes the file size, so the subtraction cannot wrap. Bytes beyond the samples are
    // ignored.
    if (needed > file_.size() - at_) return fail("truncated PGX samples");
    if (!image_->create(static_cast<int>(width), static_cast<int>(height), 8)) return false;
    // For depth 12, max_value is 4095 and sign_bit is 2048.
    const uint32_t max_value = (uint32_t{1} << depth) - 1;
    const uint32_t sign_bit = uint32_t{1} << (depth - 1);
    const uint8_t* in = file_.data() + at_;
    for (int y = 0; y < image_->height(); ++y) {
      uint8_t* to = image_->row(y);
      for (int x = 0; x < image_->width(); ++x) {
        uint32_t v = in[0];
        if (bytes_per_sample == 2) v = big_endian ? (in[0] << 8) | in[1] : (in[1] << 8) | in[0];
        in += bytes_per_sample;
        // Drops any bits above the stated depth, for example the top four of a 12-bit sample
        // stored in two bytes.
        v &= max_value;
        // Signed samples are two's complement; shift them to 0 .. max_value.
        if (is_signed) v ^= sign_bit;
        // Scales with rounding. A 12-bit 0x800 gives (2048 × 255 + 2047) / 4095 = 128, and a 4-bit
        // 5 gives (1275 + 7) / 15 = 85.
        to[x] = static_cast<uint8_t>((uint64_t{v} * 255 + max_value / 2) / max_value);
      }
    }
    SourceInfo source;
    source.format = kFormatPgx;
    image_->set_source(source);
    return true;
  }

 private:
  // Destroys the image so that every refusal leaves it invalid, with only the error text set.
  bool fail(const std::string& text) {
    image_->destroy();
    image_->set_last_error(text);
    return false;
  }

  void skip_blanks() {
    while (at_ < file_.size() && is_blank(file_[at_])) ++at_;
  }

  // Needs at least one decimal digit after optional blanks and stops at the first non-digit.
  bool number(int64_t* value) {
    skip_blanks();
    if (at_ >= file_.size() || file_[at_] < '0' || file_[at_] > '9') return fail("bad PGX header");
    int64_t v = 0;
    while (at_ < file_.size() && file_[at_] >= '0' && file_[at_] <= '9') {
      v = v * 10 + (file_[at_] - '0');
      if (v > kMaxHeaderNumber) return fail("bad PGX header: number too large");
      ++at_;
    }
    *value = v;
    return true;
  }

  const std::vector<uint8_t>& file_;
  Image* image_;
  size_t at_ = 0;
};

// PGX holds one picture, so the page index is ignored.
bool decode_pgx(const std::vector<uint8_t>& file, int /*page_index*/, Image* image) {
  PgxReader reader(file, image);
  return reader.decode();
}

}  // namespace

constexpr CodecExtension kPgxExtensions[] = {{"pgx", kFormatPgx, false}};

const Codec& pgx_codec() {
  static const Codec codec{kFormatPgx, "PGX", recognise_pgx, decode_pgx, nullptr, nullptr,
                           kPgxExtensions};
  return codec;
}

}  // namespace imaging
