// BMP files: a 14-byte file header in front of a packed DIB. Indices beyond the palette the
// file gives (a damaged file; BMP leaves their colour undefined) read as black, as in PNG.
#include <cstring>

#include "codec.h"
#include "packed_dib.h"

namespace imaging {
namespace {

constexpr size_t kFileHeaderSize = 14;

uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// DIB headers run from 12 bytes (OS/2 core) to 124 (version 5); a stated size within
// kMaxPlausibleHeaderSize that the reader does not know is still taken for a BMP, so that
// the refusal names the header size instead of an unknown format.
constexpr uint32_t kMinHeaderSize = 12;
constexpr uint32_t kMaxPlausibleHeaderSize = 1024;

// "BM" followed, after the file header, by a DIB header size a BMP can have.
bool recognise_bmp(const uint8_t* head, size_t size) {
  if (size < kFileHeaderSize + 4 || head[0] != 'B' || head[1] != 'M') return false;
  const uint32_t header_size = u32(head + kFileHeaderSize);
  return header_size >= kMinHeaderSize && header_size <= kMaxPlausibleHeaderSize;
}

bool decode_bmp(const std::vector<uint8_t>& file, int /*page_index*/, Image* image) {
  if (file.size() < kFileHeaderSize + 4 || file[0] != 'B' || file[1] != 'M') {
    image->set_last_error(file.size() >= 2 && file[0] == 'B' && file[1] == 'M'
                              ? "truncated BMP header"
                              : "not a BMP file");
    return false;
  }
  const uint32_t pixel_offset = u32(file.data() + 10);
  if (pixel_offset < kFileHeaderSize + 12 || pixel_offset > file.size()) {
    image->set_last_error("bad BMP pixel data offset: " + std::to_string(pixel_offset));
    return false;
  }
  if (!read_packed_dib(file.data() + kFileHeaderSize, file.size() - kFileHeaderSize,
                       pixel_offset - kFileHeaderSize, "BMP", image)) {
    return false;
  }
  SourceInfo source;
  source.format = kFormatBmp;
  image->set_source(source);
  return true;
}

bool encode_bmp(const Image& image, const WriteOptions& /*options*/, std::vector<uint8_t>* out,
                std::string* error) {
  const size_t dib = packed_dib_size(image);
  if (dib + kFileHeaderSize > 0xFFFFFFFFu) {
    *error = "image too large for a BMP file";
    return false;
  }
  out->assign(kFileHeaderSize + dib, 0);
  uint8_t* p = out->data();
  p[0] = 'B';
  p[1] = 'M';
  put32(p + 2, static_cast<uint32_t>(out->size()));
  put32(p + 10, static_cast<uint32_t>(kFileHeaderSize + 40 + 4 * image.palette().size()));
  write_packed_dib(image, p + kFileHeaderSize);
  return true;
}

}  // namespace

constexpr CodecExtension kBmpExtensions[] = {{"bmp", kFormatBmp, false}};

const Codec& bmp_codec() {
  static const Codec codec{kFormatBmp, "BMP", recognise_bmp, decode_bmp, nullptr, encode_bmp,
                           kBmpExtensions};
  return codec;
}

}  // namespace imaging
