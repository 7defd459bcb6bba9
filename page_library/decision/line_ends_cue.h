// The line-ends cue: on which side are the text lines ragged?
//
// A line that is flush with the line next to it on one side and stops well short of it on
// the other (the last line of a paragraph, a line of ragged text) shows the side where the
// writing ends. Left-to-right scripts start their lines flush at the left and end them
// ragged at the right; right-to-left scripts (Hebrew, Arabic) the reverse, and a page turned
// by half a turn swaps the sides. Real pages (tables, captions, multi-column layouts) make
// the cue noisy: it only ever confirms another cue.
//
// Columns are the library's: column 0 is the left of the page whatever the row order.
#ifndef ORVANE_DECISION_LINE_ENDS_CUE_H
#define ORVANE_DECISION_LINE_ENDS_CUE_H

#include <cstdint>

#include "components/component_list.h"

// A pair of neighbouring lines counts when the shorter one is flush with the longer one on
// one side (within this many per mille of a character height) ...
constexpr int32_t kLineEndsFlushPermille = 1000;
// ... and stops short of it on the other side by at least this many per mille of a character
// height (more than a paragraph indent).
constexpr int32_t kLineEndsShortPermille = 5000;

struct LineEndsCue {
  int32_t lines_used;    // text lines with letters, at least 3 members
  int32_t pairs;         // neighbouring pairs of them, one above the other in one column
  int32_t ragged_right;  // pairs flush at the left, the shorter line ending short at the right
  int32_t ragged_left;   // pairs flush at the right, the shorter line starting late
};

// Measures the cue from the components and their line indices (read only). cue is zeroed
// first. Returns 0; 3 when an argument is missing; 1 when memory runs out.
int32_t measure_line_ends(const ComponentList* components, LineEndsCue* cue);

#endif  // ORVANE_DECISION_LINE_ENDS_CUE_H
