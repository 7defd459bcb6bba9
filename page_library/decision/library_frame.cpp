#include "decision/library_frame.h"

#include <algorithm>

namespace {

// A reading in the library's frame: +1 backs the side the library reads as the top, -1
// takes the other side as the top, 0 says nothing. up: the library reads the last-row side
// as the top (an upright page).
typedef int32_t (*FrameReader)(const FrameEvidence& evidence, bool up);

// The marks of lines of small letters take no part: at 100 to 150 dpi broken strokes stand
// beside the lines as marks would, and with them the marks backed wrong readings of Kannada
// pages and read against right ones of Japanese pages.
int32_t read_marks(const FrameEvidence& evidence, bool up) {
  const MarksCue& marks = *evidence.marks;
  const int64_t top = up ? marks.beyond_last : marks.beyond_first;
  const int64_t bottom = up ? marks.beyond_first : marks.beyond_last;
  if (top + bottom < kMarksMinCount) return 0;
  if (top * 1000 >= kBackingMarksRatioPermille * std::max<int64_t>(bottom, 1) &&
      top * 1000 >= static_cast<int64_t>(kBackingMarksPerMilleLetters) * marks.letters) {
    return 1;
  }
  if (bottom * 1000 >= kAgainstMarksRatioPermille * std::max<int64_t>(top, 1)) return -1;
  return 0;
}

// Left-to-right lines end ragged at the right of the page as it stands upright.
int32_t read_line_ends(const FrameEvidence& evidence, bool up) {
  const LineEndsCue& ends = *evidence.line_ends;
  const int64_t with = up ? ends.ragged_right : ends.ragged_left;
  const int64_t against = up ? ends.ragged_left : ends.ragged_right;
  if (with >= kFrameEndsMinPairs && with * 1000 >= kFrameEndsRatioPermille * std::max<int64_t>(against, 1)) return 1;
  if (against >= kFrameEndsMinPairs && against * 1000 >= kFrameEndsRatioPermille * std::max<int64_t>(with, 1)) {
    return -1;
  }
  return 0;
}

int32_t read_model(const FrameEvidence& evidence, bool up) {
  const int32_t score = up ? evidence.model_score_milli : -evidence.model_score_milli;
  if (score >= kFrameModelMilli) return 1;
  if (score <= -kFrameModelMilli) return -1;
  return 0;
}

// The line-shape cue when it decides: it is near prototypes of the renders' scripts only, and
// abstains on most real scans (unlike every prototype), so it reads little there.
int32_t read_line_shape(const FrameEvidence& evidence, bool up) {
  const int32_t verdict = evidence.shape->verdict;
  if (verdict == CUE_NO_DECISION) return 0;
  return (verdict == CUE_UPRIGHT) == up ? 1 : -1;
}

struct NamedReader {
  const char* name;
  FrameReader read;
};

// The readers, each an independent look at the page (the marks cue's leaning lines read the
// same marks, so they are no reader of their own).
constexpr NamedReader kFrameReaders[] = {
    {"marks", read_marks},
    {"line ends", read_line_ends},
    {"model", read_model},
    {"line shape", read_line_shape},
};
constexpr int32_t kReaderCount = static_cast<int32_t>(sizeof kFrameReaders / sizeof kFrameReaders[0]);
static_assert(kFrameReaders[kFrameReaderModel].read == read_model, "kFrameReaderModel names the model's reader");

}  // namespace

void read_library_frame(const FrameEvidence& evidence, FrameReadings* readings) {
  *readings = FrameReadings{};
  readings->library_side = CUE_NO_DECISION;
  if (evidence.library->first_row_disagreements == evidence.library->last_row_disagreements) return;
  const bool up = evidence.library->upside_down == 0;
  readings->library_side = up ? CUE_UPRIGHT : CUE_UPSIDE_DOWN;
  readings->margin_permille = orientation_margin_permille(*evidence.library);
  for (int32_t i = 0; i < kReaderCount; ++i) {
    const int32_t reading = kFrameReaders[i].read(evidence, up);
    if (reading > 0) {
      ++readings->backing;
      readings->backing_mask |= 1u << i;
    } else if (reading < 0) {
      ++readings->against;
      readings->against_mask |= 1u << i;
    }
  }
}

bool library_backed(const FrameReadings& readings) {
  return readings.library_side != CUE_NO_DECISION && readings.margin_permille >= kBackedMinMarginPermille &&
         readings.backing > 0 && readings.against == 0;
}

int32_t frame_reader_count() { return kReaderCount; }

const char* frame_reader_name(int32_t index) {
  return index >= 0 && index < kReaderCount ? kFrameReaders[index].name : "";
}
