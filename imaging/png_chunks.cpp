/*
 * Splits PNG bytes into chunks and splices the ancillary chunks of one PNG into another.
 * read_png_chunks must succeed on both files before carry_png_metadata compares their layouts with
 * same_png_layout, which decides whether chunks stated in terms of the stored samples may travel.
 * Chunks are rewritten from their stored length, type, data and CRC, never re-encoded.
 * swap_png_resolution re-walks the same chunk list to find byte offsets in the file and patches
 * pHYs in place.
 */
#include "png_chunks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace imaging {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A chunk is 4 bytes of length, 4 of type, the data, then 4 of CRC; position advances by this plus
// the length.
constexpr size_t kChunkFrame = 12;  // length, type and CRC around the data
constexpr size_t kBitDepthOffset = 8;   // in IHDR's data
constexpr size_t kColourTypeOffset = 9;

// Chunks whose values are given in terms of the stored samples or palette entries.
constexpr const char* kLayoutChunks[] = {"tRNS", "bKGD", "sBIT", "hIST"};

// Bit 5 of the first type letter is set, that is a lowercase first letter; every type from
// read_png_chunks has four letters.
bool is_ancillary(const std::string& type) { return (type[0] & 0x20) != 0; }

bool is_layout_chunk(const std::string& type) {
  return std::any_of(std::begin(kLayoutChunks), std::end(kLayoutChunks),
                     [&](const char* name) { return type == name; });
}

// Big-endian, as PNG stores lengths and CRCs.
uint32_t read_u32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void append_u32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

// The stored CRC is written unchanged; it still holds because type and data are unchanged.
void append_chunk(std::vector<uint8_t>* out, const PngChunk& chunk) {
  append_u32(out, static_cast<uint32_t>(chunk.data.size()));
  out->insert(out->end(), chunk.type.begin(), chunk.type.end());
  out->insert(out->end(), chunk.data.begin(), chunk.data.end());
  append_u32(out, chunk.crc);
}

// First chunk of the type, or nullptr.
const PngChunk* find_chunk(const std::vector<PngChunk>& chunks, const char* type) {
  for (const PngChunk& chunk : chunks) {
    if (chunk.type == type) return &chunk;
  }
  return nullptr;
}

}  // namespace

bool read_png_chunks(const std::vector<uint8_t>& file, std::vector<PngChunk>* chunks,
                     std::string* error) {
  chunks->clear();
  if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0) {
    *error = "not a PNG file";
    return false;
  }
  size_t position = sizeof kSignature;
  bool seen_image_data = false;
  while (position < file.size()) {
    // At least a full frame must remain before the length is read, so the subtraction below cannot
    // wrap; with 20 bytes left, length may be at most 8.
    if (file.size() - position < kChunkFrame) {
      *error = "truncated PNG chunk";
      return false;
    }
    const size_t length = read_u32(file.data() + position);
    if (length > file.size() - position - kChunkFrame) {
      *error = "truncated PNG chunk";
      return false;
    }
    PngChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(file.data() + position + 4), 4);
    const uint8_t* data = file.data() + position + 8;
    chunk.data.assign(data, data + length);
    chunk.crc = read_u32(data + length);
    if (chunk.type == "IDAT") seen_image_data = true;
    // IDAT chunks themselves stay false; only chunks after the first IDAT are marked.
    chunk.after_image_data = seen_image_data && chunk.type != "IDAT";
    position += kChunkFrame + length;
    const bool end = chunk.type == "IEND";
    chunks->push_back(std::move(chunk));
    // Bytes after IEND are never looked at.
    if (end) return true;
  }
  *error = "PNG file without IEND";
  return false;
}

bool same_png_layout(const std::vector<PngChunk>& a, const std::vector<PngChunk>& b) {
  const PngChunk* header_a = find_chunk(a, "IHDR");
  const PngChunk* header_b = find_chunk(b, "IHDR");
  // IHDR must reach the colour type byte at offset 9 before offsets 8 and 9 are compared.
  if (header_a == nullptr || header_b == nullptr || header_a->data.size() <= kColourTypeOffset ||
      header_b->data.size() <= kColourTypeOffset) {
    return false;
  }
  if (header_a->data[kBitDepthOffset] != header_b->data[kBitDepthOffset] ||
      header_a->data[kColourTypeOffset] != header_b->data[kColourTypeOffset]) {
    return false;
  }
  const PngChunk* palette_a = find_chunk(a, "PLTE");
  const PngChunk* palette_b = find_chunk(b, "PLTE");
  // The palettes match when both are absent or both hold the same bytes.
  if ((palette_a == nullptr) != (palette_b == nullptr)) return false;
  return palette_a == nullptr || palette_a->data == palette_b->data;
}

std::vector<PngChunk> png_metadata_chunks(const std::vector<PngChunk>& chunks, bool same_layout) {
  std::vector<PngChunk> kept;
  for (const PngChunk& chunk : chunks) {
    // Critical chunks are always left out, and so is tRNS, whatever the layout.
    if (!is_ancillary(chunk.type) || chunk.type == "tRNS") continue;
    if (!same_layout && is_layout_chunk(chunk.type)) continue;
    kept.push_back(chunk);
  }
  return kept;
}

bool carry_png_metadata(const std::vector<uint8_t>& source, const std::vector<uint8_t>& encoded,
                        std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  std::vector<PngChunk> from;
  std::vector<PngChunk> written;
  if (!read_png_chunks(source, &from, error)) return false;
  if (!read_png_chunks(encoded, &written, error)) {
    *error = "the PNG written: " + *error;
    return false;
  }
  // With the same layout the source's tRNS is carried and the writer's dropped; otherwise the
  // reverse.
  const bool same_layout = same_png_layout(from, written);
  // The source's ancillary chunks by place: before PLTE (before IDAT without one), between
  // PLTE and IDAT, after IDAT.
  std::vector<const PngChunk*> before_palette, before_image, after_image;
  bool seen_palette = false;
  for (const PngChunk& chunk : from) {
    // Set before the skip so that ancillary chunks after PLTE count as between PLTE and IDAT.
    if (chunk.type == "PLTE") seen_palette = true;
    if (!is_ancillary(chunk.type) || (!same_layout && is_layout_chunk(chunk.type))) continue;
    if (chunk.after_image_data) {
      after_image.push_back(&chunk);
    } else if (seen_palette) {
      before_image.push_back(&chunk);
    } else {
      before_palette.push_back(&chunk);
    }
  }
  // The writer's ancillary chunks are dropped below, except its tRNS when the layouts differ.
  out->assign(std::begin(kSignature), std::end(kSignature));
  bool image_data_done = false;
  for (const PngChunk& chunk : written) {
    if (is_ancillary(chunk.type)) {
      if (chunk.type == "tRNS" && !same_layout) append_chunk(out, chunk);
      continue;
    }
    // Source chunks from before PLTE go right before the writer's PLTE.
    if (chunk.type == "PLTE") {
      for (const PngChunk* c : before_palette) append_chunk(out, *c);
      before_palette.clear();
      append_chunk(out, chunk);
      continue;
    }
    // Without PLTE, chunks from before it land here too; clearing the lists keeps them from being
    // written again before a second IDAT or IEND.
    if (chunk.type == "IDAT" || chunk.type == "IEND") {
      for (const PngChunk* c : before_palette) append_chunk(out, *c);
      before_palette.clear();
      for (const PngChunk* c : before_image) append_chunk(out, *c);
      before_image.clear();
    }
    if (chunk.type == "IEND") {
      // IEND reached before any IDAT: out is emptied so no partial file is returned.
      if (!image_data_done) {
        *error = "the PNG written has no image data";
        out->clear();
        return false;
      }
      // Source chunks from after the image data go just before IEND.
      for (const PngChunk* c : after_image) append_chunk(out, *c);
    }
    if (chunk.type == "IDAT") image_data_done = true;
    append_chunk(out, chunk);
  }
  return true;
}

bool swap_png_resolution(std::vector<uint8_t>* file, std::string* error) {
  std::vector<PngChunk> chunks;
  if (!read_png_chunks(*file, &chunks, error)) return false;
  // Byte offset of the current chunk in the file, kept in step with the parsed list.
  size_t position = sizeof kSignature;
  for (const PngChunk& chunk : chunks) {
    constexpr size_t kPhysBytes = 9;  // x and y pixels per unit, the unit
    if (chunk.type == "pHYs" && chunk.data.size() == kPhysBytes) {
      uint8_t* data = file->data() + position + 8;
      // Swaps the 4-byte x and y pixels per unit; the unit byte at offset 8 stays put. With equal
      // values the bytes, and so the CRC, come out unchanged.
      std::swap_ranges(data, data + 4, data + 4);
      // The CRC covers the type and the data, 13 bytes starting after the length.
      const uLong crc = crc32(crc32(0L, Z_NULL, 0), file->data() + position + 4, 4 + kPhysBytes);
      // Stored big-endian right after the data; only the first 9-byte pHYs is patched.
      for (int i = 0; i < 4; ++i) data[kPhysBytes + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
      return true;
    }
    position += kChunkFrame + chunk.data.size();
  }
  return true;
}

}  // namespace imaging
