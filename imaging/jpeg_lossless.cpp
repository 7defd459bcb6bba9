#include "jpeg_lossless.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "image_io.h"

namespace imaging {
namespace {

// libjpeg's fatal errors come back here through longjmp; the functions between setjmp and
// libjpeg keep no object with a destructor alive.
struct LosslessErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void on_error_exit(j_common_ptr cinfo) {
  LosslessErrors* err = reinterpret_cast<LosslessErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void on_output_message(j_common_ptr) {}

// Everything transform_into uses across setjmp lives here, allocated by the caller, so that
// no argument or local is clobbered by the jump.
struct LosslessState {
  const std::vector<uint8_t>* file;
  JpegBlockMove move;
  const std::vector<JpegMarker>* markers;
  const JpegCoding* coding;  // null: the coding of `file`
  char text[JMSG_LENGTH_MAX + 64];
  bool not_whole_blocks;
  jpeg_decompress_struct source;
  jpeg_compress_struct target;
  LosslessErrors source_errors;
  LosslessErrors target_errors;
  bool target_created;
  unsigned char* buffer;
  unsigned long size;
};

// Coefficient k of a block is at row k / 8 (vertical frequency) and column k % 8: a block
// moved to the opposite place shows its pixels turned when the coefficients whose two
// frequencies add up to an odd number change sign.
bool changes_sign(int k) { return ((k / DCTSIZE) + (k % DCTSIZE)) % 2 != 0; }

void turn_block(JCOEFPTR block) {
  for (int k = 0; k < DCTSIZE2; ++k) {
    if (changes_sign(k)) block[k] = static_cast<JCOEF>(-block[k]);
  }
}

// Turns the blocks of one component by half a turn. All rows are in memory (the memory
// manager has no backing store), so rows fetched one at a time stay valid together.
void turn_blocks(j_decompress_ptr source, jvirt_barray_ptr array, JDIMENSION columns,
                 JDIMENSION rows) {
  const auto row_at = [&](JDIMENSION y) {
    return (*source->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(source), array, y, 1,
                                              TRUE)[0];
  };
  // Each pair of opposite places once; the middle block of an odd size is its own pair.
  for (JDIMENSION y = 0; y < rows; ++y) {
    const JDIMENSION other_y = rows - 1 - y;
    if (other_y < y) break;
    JBLOCKROW row = row_at(y);
    JBLOCKROW other_row = other_y == y ? row : row_at(other_y);
    for (JDIMENSION x = 0; x < columns; ++x) {
      const JDIMENSION other_x = columns - 1 - x;
      if (other_y == y && other_x < x) break;
      JCOEFPTR a = row[x];
      JCOEFPTR b = other_row[other_x];
      if (a != b) {
        JBLOCK held;
        std::memcpy(held, a, sizeof held);
        std::memcpy(a, b, sizeof held);
        std::memcpy(b, held, sizeof held);
        turn_block(b);
      }
      turn_block(a);
    }
  }
}

// Returns false with the error in s->text.
bool transform_into(LosslessState* s) {
  const std::vector<uint8_t>& file = *s->file;
  const JpegBlockMove move = s->move;
  jpeg_decompress_struct& source = s->source;
  jpeg_compress_struct& target = s->target;
  jpeg_std_error(&s->source_errors.pub);
  s->source_errors.pub.error_exit = on_error_exit;
  s->source_errors.pub.output_message = on_output_message;
  jpeg_std_error(&s->target_errors.pub);
  s->target_errors.pub.error_exit = on_error_exit;
  s->target_errors.pub.output_message = on_output_message;
  source.err = &s->source_errors.pub;
  target.err = &s->target_errors.pub;
  if (setjmp(s->source_errors.jump)) {
    std::snprintf(s->text, sizeof s->text, "cannot read the JPEG's blocks: %s",
                  s->source_errors.message);
    return false;
  }
  if (setjmp(s->target_errors.jump)) {
    std::snprintf(s->text, sizeof s->text, "cannot write the JPEG's blocks: %s",
                  s->target_errors.message);
    return false;
  }
  jpeg_create_decompress(&source);
  source.mem->max_memory_to_use = static_cast<long>(decode_limits().max_bytes);
  jpeg_mem_src(&source, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&source, TRUE);
  // A single component is coded in blocks of 8 x 8, several in MCUs of the largest sampling.
  const int unit_width = source.num_components == 1 ? DCTSIZE : source.max_h_samp_factor * DCTSIZE;
  const int unit_height = source.num_components == 1 ? DCTSIZE : source.max_v_samp_factor * DCTSIZE;
  if (move == JpegBlockMove::kTurnHalf &&
      (source.image_width % unit_width != 0 || source.image_height % unit_height != 0)) {
    s->not_whole_blocks = true;
    return true;
  }
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&source);
  if (move != JpegBlockMove::kNone) {
    for (int c = 0; c < source.num_components; ++c) {
      const jpeg_component_info& component = source.comp_info[c];
      turn_blocks(&source, coefficients[c], component.width_in_blocks,
                  component.height_in_blocks);
    }
  }
  jpeg_create_compress(&target);
  s->target_created = true;
  jpeg_mem_dest(&target, &s->buffer, &s->size);
  jpeg_copy_critical_parameters(&source, &target);
  // The caller's markers are the file's own, JFIF and Adobe included.
  target.write_JFIF_header = FALSE;
  target.write_Adobe_marker = FALSE;
  const bool arithmetic = s->coding != nullptr ? s->coding->arithmetic : source.arith_code != 0;
  const bool progressive = s->coding != nullptr ? s->coding->progressive : source.progressive_mode != 0;
  target.arith_code = arithmetic ? TRUE : FALSE;
  target.optimize_coding = arithmetic ? FALSE : TRUE;
  target.restart_interval = s->coding != nullptr ? s->coding->restart_interval : source.restart_interval;
  if (progressive) jpeg_simple_progression(&target);
  jpeg_write_coefficients(&target, coefficients);
  for (const JpegMarker& marker : *s->markers) {
    jpeg_write_marker(&target, marker.code, marker.data.data(),
                      static_cast<unsigned int>(marker.data.size()));
  }
  jpeg_finish_compress(&target);
  jpeg_finish_decompress(&source);
  return true;
}

}  // namespace

bool read_jpeg_coding(const std::vector<uint8_t>& file, JpegCoding* coding, std::string* error) {
  *coding = JpegCoding{};
  bool framed = false;
  // Marker segments from the start of image to the first scan: FF, code, two length bytes.
  size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const uint8_t code = file[at + 1];
    if (code == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (code == 0xDA) break;  // start of scan
    const size_t length = (static_cast<size_t>(file[at + 2]) << 8) | file[at + 3];
    // Start of frame: C0 to CF but for C4 (Huffman tables), C8 (reserved) and CC
    // (arithmetic conditioning); C9 and above code arithmetically, C2, C6, CA and CE are
    // progressive.
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      framed = true;
      coding->arithmetic = code >= 0xC9;
      coding->progressive = code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
    }
    if (code == 0xDD && length >= 4 && at + 6 <= file.size()) {
      coding->restart_interval = (static_cast<unsigned>(file[at + 4]) << 8) | file[at + 5];
    }
    at += 2 + length;
  }
  if (!framed) *error = "no JPEG frame before the first scan";
  return framed;
}

JpegLosslessResult transform_jpeg_losslessly(const std::vector<uint8_t>& file, JpegBlockMove move,
                                             const std::vector<JpegMarker>& markers,
                                             std::vector<uint8_t>* out, std::string* error,
                                             const JpegCoding* coding) {
  out->clear();
  for (const JpegMarker& marker : markers) {
    if (marker.data.size() > 65533) {
      *error = jpeg_marker_name(marker.code) + " marker too long";
      return JpegLosslessResult::kFailed;
    }
  }
  auto* state = static_cast<LosslessState*>(std::calloc(1, sizeof(LosslessState)));
  if (state == nullptr) {
    *error = "out of memory";
    return JpegLosslessResult::kFailed;
  }
  state->file = &file;
  state->move = move;
  state->markers = &markers;
  state->coding = coding;
  const bool done = transform_into(state);
  if (state->target_created) jpeg_destroy_compress(&state->target);
  jpeg_destroy_decompress(&state->source);
  const bool not_whole_blocks = state->not_whole_blocks;
  if (done && !not_whole_blocks) out->assign(state->buffer, state->buffer + state->size);
  if (!done) *error = state->text;
  std::free(state->buffer);
  std::free(state);
  if (!done) return JpegLosslessResult::kFailed;
  return not_whole_blocks ? JpegLosslessResult::kNotWholeBlocks : JpegLosslessResult::kDone;
}

}  // namespace imaging
