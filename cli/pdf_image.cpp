/*
 * Decodes one PDF image XObject into an imaging::Image, as grey or one-bit pixels.
 * decode_pdf_image wraps decode, which reads the image dictionary and picks a route. When the last
 * filter is an image codec (CCITT, JBIG2, JPEG, JPEG 2000), the filters before it are undone
 * through a scratch qpdf stream and the codec's bytes go to libtiff, jbig2dec or the image kit.
 * Otherwise every filter is undone and the raw samples are mapped through /Decode and the colour
 * space to grey. Errors travel as a thrown Failure that the entry point turns into a
 * PdfImageResult and an error text.
 */
#include "pdf_image.h"

#include <jbig2.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "image_io.h"

namespace cli {
namespace {

// One image's encoded stream may hold no more than this many bytes once the filters before
// its image codec are undone: a scanned A0 page in colour JPEG stays far below it.
constexpr size_t kMaxEncodedImageBytes = size_t{256} << 20;
// The largest colour table an /Indexed colour space may have (hival 255, four components).
constexpr int kMaxIndexedEntries = 256;
// /Columns when a CCITT stream's /DecodeParms do not say: the fax width the filter assumes.
constexpr int64_t kDefaultCcittColumns = 1728;

// The result and text thrown by fail(); only decode_pdf_image catches it, so no helper needs to
// return a status.
struct Failure {
  PdfImageResult result;
  std::string text;
};

[[noreturn]] void fail(PdfImageResult result, std::string text) {
  throw Failure{result, std::move(text)};
}

// Collects piped stream data up to a limit; past it the data are cut off and the pipe is
// stopped, so a stream that inflates without end costs no more memory than the image needs.
class BoundedSink : public Pipeline {
 public:
  // A null next pipeline makes this sink the end of the pipe.
  BoundedSink(size_t limit) : Pipeline("bounded sink", nullptr), limit_(limit) {}
  // Keeps only what fits in the room left, then throws so qpdf stops pushing data; the flag lets
  // undo_filters tell an overflow from a decoding failure after the throw.
  void write(unsigned char const* data, size_t len) override {
    const size_t room = limit_ - bytes_.size();
    bytes_.insert(bytes_.end(), data, data + std::min(room, len));
    if (len > room) {
      overflowed_ = true;
      throw std::length_error("stream data beyond the image's size");
    }
  }
  void finish() override {}
  std::vector<uint8_t>& bytes() { return bytes_; }
  bool overflowed() const { return overflowed_; }

 private:
  size_t limit_;
  std::vector<uint8_t> bytes_;
  bool overflowed_ = false;
};

// /Filter and /DecodeParms may be one object or an array; a missing key gives an empty list, so
// loops over filters need no special case.
std::vector<QPDFObjectHandle> as_list(QPDFObjectHandle object) {
  if (object.isArray()) return object.getArrayAsVector();
  if (object.isNull()) return {};
  return {object};
}

// A real is rounded, so /Columns 1728.0 reads as 1728; any other type gives the fallback.
int64_t integer_of(QPDFObjectHandle dict, const char* key, int64_t fallback) {
  QPDFObjectHandle value = dict.getKey(key);
  if (value.isInteger()) return value.getIntValue();
  if (value.isReal()) return static_cast<int64_t>(std::llround(value.getNumericValue()));
  return fallback;
}

bool boolean_of(QPDFObjectHandle dict, const char* key, bool fallback) {
  QPDFObjectHandle value = dict.getKey(key);
  return value.isBool() ? value.getBoolValue() : fallback;
}

// The data of a stream with its filters undone up to (not including) filter `upto`; raw
// bytes when upto is 0. Cut off at limit; a stream cut off is a failure unless allow_cut.
std::vector<uint8_t> undo_filters(QPDFObjectHandle stream, size_t upto, size_t limit,
                                  bool allow_cut, std::vector<QPDFObjectHandle> filters,
                                  std::vector<QPDFObjectHandle> parms) {
  // Without filters to hand to the scratch stream, the stream itself is piped.
  QPDFObjectHandle source = stream;
  // Filters before the image codec: a scratch stream holding only those.
  QPDF scratch;
  // The scratch QPDF is declared outside this block because the new stream belongs to it and must
  // stay alive until pipeStreamData below has finished.
  if (upto < filters.size()) {
    std::shared_ptr<Buffer> raw = stream.getRawStreamData();
    scratch.emptyPDF();
    scratch.setSuppressWarnings(true);
    std::string data(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    source = QPDFObjectHandle::newStream(&scratch);
    std::vector<QPDFObjectHandle> kept_parms;
    // Missing parameters are padded with null so each kept filter keeps its own entry in
    // /DecodeParms.
    for (size_t i = 0; i < upto; ++i) {
      kept_parms.push_back(i < parms.size() ? parms[i] : QPDFObjectHandle::newNull());
    }
    filters.resize(upto);
    source.replaceStreamData(data, QPDFObjectHandle::newArray(filters),
                             QPDFObjectHandle::newArray(kept_parms));
  }
  // upto 0 pipes raw bytes (qpdf_dl_none); otherwise qpdf undoes the filters it handles at the
  // specialized level, which are all the kept filters here, or every filter of a colour table or
  // globals stream.
  BoundedSink sink(limit);
  bool filtered = false;
  bool ok = false;
  try {
    ok = source.pipeStreamData(&sink, &filtered, 0,
                               upto == 0 ? qpdf_dl_none : qpdf_dl_specialized, true);
  } catch (const std::length_error&) {
    ok = false;
  }
  // An overflow is checked first because the throw also leaves ok false; sample data longer than
  // the image is fine to cut, a codec stream is not.
  if (sink.overflowed()) {
    if (!allow_cut) fail(PdfImageResult::kFailed, "image stream larger than allowed");
    return std::move(sink.bytes());
  }
  // filtered false means qpdf could not apply some filter, for example an unknown one, so the
  // bytes are not the decoded data.
  if (!ok || (upto > 0 && !filtered)) {
    fail(PdfImageResult::kFailed, "the image stream's data cannot be decoded");
  }
  return std::move(sink.bytes());
}

// Whether a one-component /Decode array maps sample 0 to 1 and the highest sample to 0.
bool decode_inverts(QPDFObjectHandle decode) {
  // Only the first pair matters for one component: [1 0] gives true, [0 1] or a missing array
  // gives false.
  if (!decode.isArray() || decode.getArrayNItems() < 2) return false;
  QPDFObjectHandle d0 = decode.getArrayItem(0);
  QPDFObjectHandle d1 = decode.getArrayItem(1);
  if (!d0.isNumber() || !d1.isNumber()) return false;
  return d0.getNumericValue() > d1.getNumericValue();
}

// Gives a one-bit image the colours its samples show: palette entry s for sample value s.
void set_one_bit_colours(imaging::Image* image, uint8_t grey_of_zero, uint8_t grey_of_one) {
  // Palette index equals sample value, so the first argument colours sample 0 and the second
  // sample 1.
  image->set_palette({{grey_of_zero, grey_of_zero, grey_of_zero},
                      {grey_of_one, grey_of_one, grey_of_one}});
}

// A one-strip little-endian TIFF around CCITT data, for libtiff to decode.
std::vector<uint8_t> ccitt_tiff(const std::vector<uint8_t>& data, uint32_t columns, uint32_t rows,
                                int k, bool byte_aligned) {
  // One TIFF directory entry holding a single value; a SHORT goes in the low two bytes of the
  // value field, padded with zero.
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  constexpr uint16_t kShort = 3;
  constexpr uint16_t kLong = 4;
  // The TIFF Compression tag takes 4 for Group 4 (K < 0) and 3 for Group 3, which is
  // two-dimensional when K > 0 and one-dimensional when K = 0.
  const uint16_t compression = k < 0 ? 4 : 3;  // G4, or G3
  uint32_t t4_options = k > 0 ? 1u : 0u;       // two-dimensional coding
  if (byte_aligned) t4_options |= 4u;          // fill bits before each line
  std::vector<Entry> entries = {
      {256, kLong, columns}, {257, kLong, rows},      {258, kShort, 1},
      {259, kShort, compression},                     {262, kShort, 0},  // 0 is white
      {273, kLong, 0},       {277, kShort, 1},        {278, kLong, rows},
      {279, kLong, static_cast<uint32_t>(data.size())},
      {static_cast<uint16_t>(k < 0 ? 293 : 292), kLong, k < 0 ? 0u : t4_options},
  };
  // Ten entries give 2 + 120 + 4 = 126 bytes of directory after the 8-byte header, so the strip
  // starts at offset 134.
  const uint32_t ifd_size = 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  const uint32_t data_offset = 8 + ifd_size;
  // Entry 5 is StripOffsets (tag 273), which can only be filled in once the directory size is
  // known.
  entries[5].value = data_offset;
  std::vector<uint8_t> out;
  out.reserve(data_offset + data.size());
  auto put16 = [&out](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  // "II" and 42 make a little-endian TIFF header, and the first directory sits at offset 8, right
  // after it.
  out.push_back('I');
  out.push_back('I');
  put16(42);
  put32(8);
  put16(static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(1);
    if (e.type == kShort) {
      put16(e.value);
      put16(0);
    } else {
      put32(e.value);
    }
  }
  // A zero next-directory offset ends the chain after this one directory.
  put32(0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The grey a one-bit image shows for sample value s, through /Decode (image masks: the
// painted samples are black).
uint8_t one_bit_grey(int s, bool inverted) { return (s ^ (inverted ? 1 : 0)) != 0 ? 255 : 0; }

// Builds a TIFF around the CCITT data, lets the image kit decode it, then sets the palette to the
// greys the PDF shows.
void decode_ccitt(const std::vector<uint8_t>& data, QPDFObjectHandle parms, int64_t height,
                  bool inverted, imaging::Image* image) {
  const int64_t k = integer_of(parms, "/K", 0);
  const int64_t columns = integer_of(parms, "/Columns", kDefaultCcittColumns);
  int64_t rows = integer_of(parms, "/Rows", 0);
  // /Rows missing or not positive falls back to the image's /Height.
  if (rows <= 0) rows = height;
  std::string error;
  if (!imaging::check_image_size(columns, rows, 1, &error)) fail(PdfImageResult::kFailed, error);
  // This keeps the strip offset plus data.size() within the 32-bit fields of the TIFF.
  if (data.size() > UINT32_MAX - 4096) fail(PdfImageResult::kFailed, "CCITT stream too large");
  // TIFF can say that lines start on a byte boundary only through the fill bits before a
  // Group 3 end-of-line code; other byte-aligned streams are left to Poppler's decoder.
  const bool byte_aligned = boolean_of(parms, "/EncodedByteAlign", false);
  // Only Group 3 data with /EndOfLine can be byte-aligned here, through the fill-bits option.
  if (byte_aligned && (k < 0 || !boolean_of(parms, "/EndOfLine", false))) {
    fail(PdfImageResult::kUnsupported, "byte-aligned CCITT lines without end-of-line codes");
  }
  const std::vector<uint8_t> tiff =
      ccitt_tiff(data, static_cast<uint32_t>(columns), static_cast<uint32_t>(rows),
                 k < 0 ? -1 : (k > 0 ? 1 : 0), byte_aligned);
  if (!image->load_from_memory(tiff, imaging::kFormatTiff, 0)) {
    fail(PdfImageResult::kFailed, "CCITT image: " + image->last_error());
  }
  // libtiff decodes the black runs of the code as ink; the PDF shows them as the grey of the
  // sample value the filter gives them (1 with /BlackIs1, else 0) through /Decode.
  const int black_sample = boolean_of(parms, "/BlackIs1", false) ? 1 : 0;
  // For example, /BlackIs1 false with /Decode [1 0] maps sample 0 through the inverted decode, so
  // black runs show as white (255).
  const uint8_t black_shows = one_bit_grey(black_sample, inverted);
  // The palette lookups below need a two-entry one-bit image.
  if (image->bits_per_pixel() != 1) fail(PdfImageResult::kFailed, "CCITT image not bilevel");
  // The kit's palette says which index is a black run; give it the colour the PDF shows.
  const int black_index =
      image->palette_color(0).red < image->palette_color(1).red ? 0 : 1;
  // The other palette entry always gets the opposite grey, so the two runs never share a colour.
  const uint8_t other = static_cast<uint8_t>(255 - black_shows);
  if (black_index == 0) {
    set_one_bit_colours(image, black_shows, other);
  } else {
    set_one_bit_colours(image, other, black_shows);
  }
}

// jbig2dec's allocations, counted against the kit's byte limit.
struct CappedAllocator {
  // base must stay the first member, since jbig2dec hands back this Jbig2Allocator pointer and the
  // callbacks cast it to the whole struct.
  Jbig2Allocator base;
  size_t used = 0;
  size_t limit = 0;
};

void* capped_alloc(Jbig2Allocator* allocator, size_t size) {
  auto* capped = reinterpret_cast<CappedAllocator*>(allocator);
  // The min keeps the subtraction from wrapping when used has reached limit; a request that would
  // pass the limit is refused as jbig2dec's out-of-memory.
  if (size > capped->limit - std::min(capped->limit, capped->used)) return nullptr;
  // Each block carries its size in a header of sizeof(max_align_t) bytes, so the pointer handed
  // out stays aligned and free can subtract the right amount from used.
  auto* block = static_cast<size_t*>(std::malloc(size + sizeof(max_align_t)));
  if (block == nullptr) return nullptr;
  *block = size;
  capped->used += size;
  return reinterpret_cast<uint8_t*>(block) + sizeof(max_align_t);
}

void capped_free(Jbig2Allocator* allocator, void* p) {
  if (p == nullptr) return;
  auto* capped = reinterpret_cast<CappedAllocator*>(allocator);
  auto* block = reinterpret_cast<size_t*>(static_cast<uint8_t*>(p) - sizeof(max_align_t));
  capped->used -= *block;
  std::free(block);
}

// On failure the old block is left as it was, as with realloc; on success min(old, new) bytes are
// copied.
void* capped_realloc(Jbig2Allocator* allocator, void* p, size_t size) {
  if (p == nullptr) return capped_alloc(allocator, size);
  auto* block = reinterpret_cast<size_t*>(static_cast<uint8_t*>(p) - sizeof(max_align_t));
  void* fresh = capped_alloc(allocator, size);
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh, p, std::min(*block, size));
  capped_free(allocator, p);
  return fresh;
}

// jbig2dec's messages are dropped; failures are seen through the return codes below.
void ignore_jbig2_message(void*, const char*, Jbig2Severity, uint32_t) {}

// Decodes an embedded JBIG2 stream (with its global segments) into a one-bit image.
void decode_jbig2(const std::vector<uint8_t>& data, const std::vector<uint8_t>* globals,
                  int64_t width, int64_t height, bool inverted, imaging::Image* image) {
  // Both contexts share one allocator, so globals and page data count against the same limit.
  CappedAllocator allocator;
  allocator.base = {capped_alloc, capped_free, capped_realloc};
  allocator.limit = static_cast<size_t>(imaging::decode_limits().max_bytes);
  Jbig2GlobalCtx* global_ctx = nullptr;
  if (globals != nullptr) {
    // Global segments are read in their own context, which jbig2_make_global_ctx then turns into
    // the shared globals for the page context.
    Jbig2Ctx* ctx = jbig2_ctx_new(&allocator.base, JBIG2_OPTIONS_EMBEDDED, nullptr,
                                  ignore_jbig2_message, nullptr);
    if (ctx == nullptr) fail(PdfImageResult::kFailed, "JBIG2: out of memory");
    if (jbig2_data_in(ctx, globals->data(), globals->size()) < 0) {
      jbig2_ctx_free(ctx);
      fail(PdfImageResult::kFailed, "JBIG2: damaged global segments");
    }
    global_ctx = jbig2_make_global_ctx(ctx);
  }
  Jbig2Ctx* ctx = jbig2_ctx_new(&allocator.base, JBIG2_OPTIONS_EMBEDDED, global_ctx,
                                ignore_jbig2_message, nullptr);
  if (ctx == nullptr) {
    if (global_ctx != nullptr) jbig2_global_ctx_free(global_ctx);
    fail(PdfImageResult::kFailed, "JBIG2: out of memory");
  }
  Jbig2Image* page = nullptr;
  // A page is taken only when all data was read and the page completed; otherwise page stays null
  // and the error below names damaged data.
  if (jbig2_data_in(ctx, data.data(), data.size()) >= 0 && jbig2_complete_page(ctx) >= 0) {
    page = jbig2_page_out(ctx);
  }
  std::string error;
  bool ok = page != nullptr && page->width == width && page->height >= 1 &&
            imaging::check_image_size(page->width, page->height, 1, &error) &&
            image->create(static_cast<int>(page->width), static_cast<int>(page->height), 1);
  if (ok) {
    // Rows are copied one at a time because jbig2dec's stride may be wider than the image's packed
    // row.
    const size_t row_bytes = (page->width + 7) / 8;
    for (uint32_t y = 0; y < page->height; ++y) {
      std::memcpy(image->row(static_cast<int>(y)), page->data + size_t{y} * page->stride,
                  std::min<size_t>(row_bytes, page->stride));
    }
    // jbig2dec gives 1 for black; the PDF filter gives 0 for black, which /Decode may turn.
    const uint8_t black_shows = one_bit_grey(0, inverted);
    // Index 1 (jbig2dec's black) gets the grey that sample 0 shows through /Decode: black by
    // default, white with [1 0].
    set_one_bit_colours(image, static_cast<uint8_t>(255 - black_shows), black_shows);
  } else if (error.empty()) {
    // An error text from check_image_size is kept; only otherwise is one chosen here.
    error = page == nullptr ? "JBIG2: damaged image data"
                            : "JBIG2: page size differs from the image's";
  }
  // Page and contexts are freed on both paths before fail throws, since the throw would skip them.
  if (page != nullptr) jbig2_release_page(ctx, page);
  jbig2_ctx_free(ctx);
  if (global_ctx != nullptr) jbig2_global_ctx_free(global_ctx);
  (void)height;
  if (!ok) fail(PdfImageResult::kFailed, error);
}

// A colour space read for raw samples: how many components, and for /Indexed the grey of
// every entry.
struct ColourSpace {
  // For /Indexed, components is 1 (the index), and the base fields describe the table's entries.
  int components = 1;
  enum Kind { kGrey, kRgb, kCmyk, kIndexed } kind = kGrey;
  int base_components = 1;  // /Indexed: components of the base space
  Kind base = kGrey;
  std::vector<uint8_t> index_grey;  // /Indexed: grey of each entry (hival + 1)
};

uint8_t grey_of(ColourSpace::Kind kind, const uint8_t* c) {
  switch (kind) {
    // Weights 0.299, 0.587 and 0.114: pure red (255, 0, 0) gives 76 275 / 1000 = 76.
    case ColourSpace::kRgb: return static_cast<uint8_t>((299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000);
    case ColourSpace::kCmyk: {
      // CMYK goes through RGB first: cyan alone (255, 0, 0, 0) gives r 0, g 255, b 255 and grey
      // 178.
      const int k = 255 - c[3];
      const int r = (255 - c[0]) * k / 255, g = (255 - c[1]) * k / 255, b = (255 - c[2]) * k / 255;
      return static_cast<uint8_t>((299 * r + 587 * g + 114 * b) / 1000);
    }
    default: return c[0];
  }
}

// A device-like space: DeviceGray/RGB/CMYK, CalGray/CalRGB, ICCBased by /N.
bool device_space(QPDFObjectHandle space, ColourSpace::Kind* kind, int* components) {
  std::string name;
  QPDFObjectHandle stream;
  if (space.isName()) {
    name = space.getName();
  } else if (space.isArray() && space.getArrayNItems() >= 1 && space.getArrayItem(0).isName()) {
    name = space.getArrayItem(0).getName();
    if (space.getArrayNItems() >= 2) stream = space.getArrayItem(1);
  }
  // /G, /RGB and /CMYK are the short names used in inline images.
  if (name == "/DeviceGray" || name == "/CalGray" || name == "/G") {
    *kind = ColourSpace::kGrey, *components = 1;
  } else if (name == "/DeviceRGB" || name == "/CalRGB" || name == "/RGB") {
    *kind = ColourSpace::kRgb, *components = 3;
  } else if (name == "/DeviceCMYK" || name == "/CMYK") {
    *kind = ColourSpace::kCmyk, *components = 4;
  } else if (name == "/ICCBased" && stream.isStream()) {
    // An ICCBased space is read only by its component count; any /N other than 1, 3 or 4 is
    // refused.
    const int64_t n = integer_of(stream.getDict(), "/N", 0);
    if (n == 1) *kind = ColourSpace::kGrey;
    else if (n == 3) *kind = ColourSpace::kRgb;
    else if (n == 4) *kind = ColourSpace::kCmyk;
    else return false;
    *components = static_cast<int>(n);
  } else {
    return false;
  }
  return true;
}

ColourSpace read_colour_space(QPDFObjectHandle space) {
  ColourSpace cs;
  if (device_space(space, &cs.kind, &cs.components)) return cs;
  if (!space.isArray() || space.getArrayNItems() != 4 || !space.getArrayItem(0).isName() ||
      (space.getArrayItem(0).getName() != "/Indexed" && space.getArrayItem(0).getName() != "/I")) {
    // Anything else, such as Separation or Lab, is kUnsupported rather than kFailed.
    fail(PdfImageResult::kUnsupported, "colour space not read from the stream");
  }
  cs.kind = ColourSpace::kIndexed;
  cs.components = 1;
  if (!device_space(space.getArrayItem(1), &cs.base, &cs.base_components)) {
    fail(PdfImageResult::kUnsupported, "indexed colour space on a base not read here");
  }
  // hival must be from 0 to 255, so the table has 1 to 256 entries.
  const int64_t hival = space.getArrayItem(2).isInteger() ? space.getArrayItem(2).getIntValue() : -1;
  if (hival < 0 || hival >= kMaxIndexedEntries) fail(PdfImageResult::kFailed, "bad indexed colour table");
  QPDFObjectHandle lookup = space.getArrayItem(3);
  std::vector<uint8_t> table;
  // For example, hival 255 on RGB needs 768 bytes; a longer table is used only up to that.
  const size_t needed = static_cast<size_t>(hival + 1) * static_cast<size_t>(cs.base_components);
  if (lookup.isString()) {
    const std::string text = lookup.getStringValue();
    table.assign(text.begin(), text.end());
  } else if (lookup.isStream()) {
    // A stream table has all its filters undone and is cut at needed bytes, which is allowed here.
    table = undo_filters(lookup, as_list(lookup.getDict().getKey("/Filter")).size(), needed, true,
                         as_list(lookup.getDict().getKey("/Filter")),
                         as_list(lookup.getDict().getKey("/DecodeParms")));
  }
  if (table.size() < needed) fail(PdfImageResult::kFailed, "indexed colour table too short");
  // Each entry is turned to grey once here, so pixels need only one lookup.
  for (int64_t i = 0; i <= hival; ++i) {
    cs.index_grey.push_back(grey_of(cs.base, table.data() + i * cs.base_components));
  }
  return cs;
}

// Raw samples to an 8-bit grey image (one-bit grey and masks to a one-bit image).
void decode_samples(const std::vector<uint8_t>& data, int64_t width, int64_t height, int bpc,
                    const ColourSpace& cs, QPDFObjectHandle decode, bool mask,
                    imaging::Image* image) {
  // Rows are padded to whole bytes: width 10, three components at 4 bits gives 120 bits, which is
  // 15 bytes.
  const int n = cs.components;
  const size_t row_bytes = (static_cast<size_t>(width) * n * bpc + 7) / 8;
  if (data.size() < row_bytes * static_cast<size_t>(height)) {
    fail(PdfImageResult::kFailed, "image stream shorter than the image");
  }
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  // One-bit grey and mask samples are copied packed, and only the two palette entries carry
  // /Decode.
  if ((mask || cs.kind == ColourSpace::kGrey) && bpc == 1) {
    if (!image->create(w, h, 1)) fail(PdfImageResult::kFailed, image->last_error());
    for (int y = 0; y < h; ++y) std::memcpy(image->row(y), data.data() + y * row_bytes, row_bytes);
    const bool inverted = decode_inverts(decode);
    set_one_bit_colours(image, one_bit_grey(0, inverted), one_bit_grey(1, inverted));
    return;
  }
  // Each component's sample values (their top 8 bits for 16-bit samples) through /Decode.
  const int levels = 1 << std::min(bpc, 8);
  const double max_sample = static_cast<double>(levels - 1);
  std::vector<std::vector<uint8_t>> table(static_cast<size_t>(n), std::vector<uint8_t>(levels));
  for (int c = 0; c < n; ++c) {
    // The default /Decode is [0 1] for colour components and [0 2^bpc - 1] for an index, so an
    // index maps to itself.
    double d0 = 0.0, d1 = cs.kind == ColourSpace::kIndexed ? max_sample : 1.0;
    if (decode.isArray() && decode.getArrayNItems() >= 2 * (c + 1) &&
        decode.getArrayItem(2 * c).isNumber() && decode.getArrayItem(2 * c + 1).isNumber()) {
      d0 = decode.getArrayItem(2 * c).getNumericValue();
      d1 = decode.getArrayItem(2 * c + 1).getNumericValue();
    }
    for (int s = 0; s < levels; ++s) {
      const double v = d0 + s * (d1 - d0) / max_sample;
      if (cs.kind == ColourSpace::kIndexed) {
        const double top = static_cast<double>(cs.index_grey.size() - 1);
        // Index values are rounded and clamped to hival, so a /Decode that pushes past the table
        // stays inside index_grey.
        table[c][s] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, std::lround(top)));
      } else {
        // Other components go to 0 to 255: at 8 bits with [1 0], sample 0 gives 255 and sample 255
        // gives 0.
        table[c][s] = static_cast<uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
      }
    }
  }
  if (!image->create(w, h, 8)) fail(PdfImageResult::kFailed, image->last_error());
  uint8_t comps[4] = {};
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = data.data() + y * row_bytes;
    uint8_t* out = image->row(y);
    size_t bit = 0;
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < n; ++c) {
        unsigned s = 0;
        if (bpc == 8) {
          s = row[bit / 8];
        } else if (bpc == 16) {
          s = row[bit / 8];  // the high byte
        } else {
          // Samples narrower than a byte are read most significant first: at 2 bits with bit
          // offset 2, the shift is 8 - 2 - 2 = 4.
          s = (row[bit / 8] >> (8 - bpc - bit % 8)) & ((1u << bpc) - 1);
        }
        bit += static_cast<size_t>(bpc);
        comps[c] = table[c][s];
      }
      out[x] = cs.kind == ColourSpace::kIndexed ? cs.index_grey[comps[0]]
               : mask                           ? comps[0]
                                                : grey_of(cs.kind, comps);
    }
  }
}

// The image codecs that undo_filters leaves in place for the decoders in this file; /CCF and /DCT
// are inline-image short names.
bool is_special_filter(const std::string& name) {
  return name == "/CCITTFaxDecode" || name == "/DCTDecode" || name == "/JBIG2Decode" ||
         name == "/JPXDecode" || name == "/CCF" || name == "/DCT";
}

void decode(QPDFObjectHandle stream, imaging::Image* image) {
  QPDFObjectHandle dict = stream.getDict();
  const int64_t width = integer_of(dict, "/Width", 0);
  const int64_t height = integer_of(dict, "/Height", 0);
  std::string error;
  // Width and height are checked before either one sizes anything below.
  if (!imaging::check_image_size(width, height, 8, &error)) fail(PdfImageResult::kFailed, error);
  const bool mask = boolean_of(dict, "/ImageMask", false);
  // An image mask always has one bit per sample, whatever /BitsPerComponent says.
  const int bpc = mask ? 1 : static_cast<int>(integer_of(dict, "/BitsPerComponent", 0));
  QPDFObjectHandle decode_array = dict.getKey("/Decode");
  const bool inverted = decode_inverts(decode_array);

  std::vector<QPDFObjectHandle> filters = as_list(dict.getKey("/Filter"));
  std::vector<QPDFObjectHandle> parms = as_list(dict.getKey("/DecodeParms"));
  for (QPDFObjectHandle filter : filters) {
    if (!filter.isName()) fail(PdfImageResult::kFailed, "bad /Filter");
  }
  const std::string last = filters.empty() ? "" : filters.back().getName();
  if (is_special_filter(last)) {
    // Only the last filter may be a codec; the filters before it are undone first, with no cutting
    // and a 256 MiB cap.
    const size_t upto = filters.size() - 1;
    const std::vector<uint8_t> data =
        undo_filters(stream, upto, kMaxEncodedImageBytes, false, filters, parms);
    QPDFObjectHandle last_parms = upto < parms.size() ? parms[upto] : QPDFObjectHandle::newNull();
    // An empty dictionary stands in for missing parameters, so every integer_of and boolean_of
    // lookup falls back to its default.
    if (!last_parms.isDictionary()) last_parms = QPDFObjectHandle::newDictionary();
    if (last == "/CCITTFaxDecode" || last == "/CCF") {
      decode_ccitt(data, last_parms, height, inverted, image);
    } else if (last == "/JBIG2Decode") {
      QPDFObjectHandle globals = last_parms.getKey("/JBIG2Globals");
      std::vector<uint8_t> global_bytes;
      if (globals.isStream()) {
        global_bytes = undo_filters(globals, as_list(globals.getDict().getKey("/Filter")).size(),
                                    kMaxEncodedImageBytes, false,
                                    as_list(globals.getDict().getKey("/Filter")),
                                    as_list(globals.getDict().getKey("/DecodeParms")));
      }
      decode_jbig2(data, globals.isStream() ? &global_bytes : nullptr, width, height, inverted,
                   image);
    } else {
      const int format = imaging::detect_format_in_memory(data);
      const bool jpeg = last == "/DCTDecode" || last == "/DCT";
      // A JPEG filter needs JPEG data; under JPXDecode any format the kit recognises is loaded.
      if (format != (jpeg ? imaging::kFormatJpeg : format) || format == imaging::kFormatUnknown) {
        fail(PdfImageResult::kFailed, jpeg ? "not a JPEG stream" : "not a JPEG 2000 stream");
      }
      if (!image->load_from_memory(data, format, 0)) {
        fail(PdfImageResult::kFailed, image->last_error());
      }
      // A grey JPEG whose /Decode is [1 0] shows its samples inverted.
      if (inverted && image->bits_per_pixel() == 8 && decode_array.getArrayNItems() == 2) {
        std::vector<imaging::Rgb> palette = image->palette();
        std::reverse(palette.begin(), palette.end());
        image->set_palette(palette);
      }
    }
    // Every codec route ends with this width check against /Width.
    if (image->width() != width) fail(PdfImageResult::kFailed, "image width differs from /Width");
    return;
  }

  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
    fail(PdfImageResult::kFailed, "bad /BitsPerComponent");
  }
  ColourSpace cs;
  if (!mask) cs = read_colour_space(dict.getKey("/ColorSpace"));
  // A mask keeps the default one-component grey space, so its size is 1 bit per sample.
  const size_t row_bytes = (static_cast<size_t>(width) * cs.components * bpc + 7) / 8;
  const size_t needed = row_bytes * static_cast<size_t>(height);
  // The size is checked against the kit's byte limit before any data is read.
  if (needed > static_cast<size_t>(imaging::decode_limits().max_bytes)) {
    fail(PdfImageResult::kFailed, "image too large: " + std::to_string(width) + " x " +
                                      std::to_string(height));
  }
  // Data past the image's size is cut off rather than failed on; data too short is rejected in
  // decode_samples.
  const std::vector<uint8_t> data = undo_filters(stream, filters.size(), needed, true, filters, parms);
  decode_samples(data, width, height, bpc, cs, decode_array, mask, image);
}

}  // namespace

// The image is destroyed first and again on each failure, so it holds pixels only after kDecoded.
PdfImageResult decode_pdf_image(QPDFObjectHandle stream, imaging::Image* image,
                                std::string* error) {
  image->destroy();
  try {
    if (!stream.isStream()) fail(PdfImageResult::kFailed, "not an image stream");
    decode(stream, image);
    return PdfImageResult::kDecoded;
  } catch (const Failure& failure) {
    *error = failure.text;
    image->destroy();
    // kUnsupported is kept apart from kFailed here; the header comment elsewhere leaves such
    // streams to Poppler.
    return failure.result;
  } catch (const std::exception& e) {
    *error = std::string("damaged image: ") + e.what();
    image->destroy();
    return PdfImageResult::kFailed;
  }
}

}  // namespace cli
