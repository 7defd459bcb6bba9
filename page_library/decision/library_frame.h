// The page read in the library's frame: whether the other cues back the side that the
// library's rule reads as the top of the page, or read the other side as the top.
//
// Why a frame of its own
// ----------------------
// The library's rule is right, by a clear margin, on nearly every real page of Latin script
// (book pages, typewritten documents, Fraktur, receipts) and of some Indic scripts; it is
// wrong, just as clearly, on Cyrillic, Greek, Korean, Tamil or Armenian text, whose letters
// hang below the line more often than they rise above it. Whether the rule can be trusted is
// a property of the script, so it does not change when the page is turned: read in the
// library's frame (its top is "up"), a Latin page shows its i-dots and accents above, the
// ragged ends of its lines at the right and a model score for "up", upright or turned alike;
// a Greek page read wrong shows its accents below and its line ends at the left.
//
// Each reader below gives one such reading: +1 (backs the library's top), -1 (reads the other
// side as the top) or 0 (says nothing). Adding a reader is one row of kFrameReaders in
// library_frame.cpp. The combined decision uses them twice:
//   - a page the rules leave undecided is decided by the library's rule when its margin is
//     at least kBackedMinMarginPermille, at least one reading backs it and none is against;
//   - the rules that overrule the library's rule (marks against it, the line shape, the model
//     alone) stand only with at least kOverruleMinReadingsAgainst readings against it: on
//     Kannada and Bengali pages the vowel signs below the letters read as marks of a turned
//     page, and a Kannada page came nearest a Greek prototype.
// The numbers were set on pages rendered to look like real scans (render_script_pages
// --scan-like, seeds 300 to 302: 23 languages, 75 to 400 dpi, typewriter and blackletter
// faces, borders, bleed-through, noise) and checked on seeds 303 to 305 and on the real
// scans of the evaluation, which were not used to set them.
#ifndef ORVANE_DECISION_LIBRARY_FRAME_H
#define ORVANE_DECISION_LIBRARY_FRAME_H

#include <cstdint>

#include "decision/line_ends_cue.h"
#include "decision/line_shape_cue.h"
#include "decision/marks_cue.h"
#include "frame/orientation_decision.h"

// The least library margin |F - L| / (F + L), per mille, that backed readings may turn into
// a verdict. Below it the rule was wrong on real receipts and title pages as often as right.
constexpr int32_t kBackedMinMarginPermille = 100;

// Marks back the library's top when there are at least kMarksMinCount of them, those on its
// top side are at least this many times (per mille) those on the other side and at least
// this many per mille of the letters (Latin text shows an i-dot or accent on about one
// letter in thirteen, real scans and renders alike).
constexpr int32_t kBackingMarksRatioPermille = 3000;
constexpr int32_t kBackingMarksPerMilleLetters = 20;
// Marks read against the library when those on its bottom side are at least this many times
// those on its top side (Greek accents, Cyrillic and Tamil marks on a page the rule reads
// wrong; also Kannada vowel signs on a page it reads right).
constexpr int32_t kAgainstMarksRatioPermille = 2000;

// Line ends read for left-to-right text: at least this many pairs of lines ragged on one
// side, this many times (per mille) as many as on the other.
constexpr int32_t kFrameEndsMinPairs = 5;
constexpr int32_t kFrameEndsRatioPermille = 2000;

// The orientation model reads a side when it scores at least this (times 1000).
constexpr int32_t kFrameModelMilli = 1000;

// Readings against the library that a verdict overruling it needs ...
constexpr int32_t kOverruleMinReadingsAgainst = 2;
// ... unless it is the model's, confirmed on the page turned, by at least this (times 1000):
// of the model's verdicts against the library's reading, all 68 at 2.5 or more were right (on
// rendered pages of seeds 200, 201 and 300 to 306 and the real scans), 4 of 53 under it wrong
// (a French receipt in capitals at 1.9, Japanese at 1.0).
constexpr int32_t kOverruleModelMilli = 2500;

// What the readers look at.
struct FrameEvidence {
  const OrientationVote* library;
  const MarksCue* marks;
  const LineEndsCue* line_ends;
  const LineShapeCue* shape;  // decided (decide_line_shape) before it is read
  int32_t model_score_milli;  // positive reads upright
};

// The readings of a page in the library's frame.
struct FrameReadings {
  int32_t library_side;  // CUE_UPRIGHT or CUE_UPSIDE_DOWN as the library reads it;
                         // CUE_NO_DECISION when it ties (then nothing is read)
  int32_t margin_permille;  // |F - L| * 1000 / (F + L)
  int32_t backing;       // readings that back the library's top
  int32_t against;       // readings that take the other side as the top
  uint32_t backing_mask;  // bit i: reader i of frame_reader_name backs it
  uint32_t against_mask;  // bit i: reader i reads against it
};

// Reads the page in the library's frame. No pointer of evidence may be null. readings is
// zeroed first.
void read_library_frame(const FrameEvidence& evidence, FrameReadings* readings);

// Whether the readings let the library's rule decide a page the rules left undecided.
bool library_backed(const FrameReadings& readings);

// The index of the model's reader (bit of backing_mask and against_mask).
constexpr int32_t kFrameReaderModel = 2;

// The number of readers and the name of reader i ("marks", "line ends", "model", "line
// shape"; "" beyond).
int32_t frame_reader_count();
const char* frame_reader_name(int32_t index);

#endif  // ORVANE_DECISION_LIBRARY_FRAME_H
