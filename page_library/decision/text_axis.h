// The text axis of a page, read cheaply from its ink profiles: do the text lines run along
// the rows (an upright or upside-down page) or along the columns (a page lying on its side,
// or vertical writing)? It is read before any analysis, so that an ordinary page pays for no
// more than two profiles.
//
// Lines of text leave gaps of blank or nearly blank paper between them; summed across a
// page, the ink per row of a page of horizontal lines rises and falls with every line, while
// the ink per column evens out (the letters of many lines fall at different places). So the
// profile across the lines has many low stretches and many peaks, the profile along them
// few. A page with a few short lines (a title page) or mostly a picture shows neither clearly:
// the reading is then "unsure", and the caller compares the lines the analysis finds along
// both axes.
//
// The rules that read the axis are the rows of kAxisRules in text_axis.cpp, tried in order;
// the numbers beside them were measured with bench/eval/measure_text_axis on pages rendered
// in 23 languages (render_script_pages --scan-like), each turned by 0, 90, 180 and 270
// degrees.
#ifndef ORVANE_DECISION_TEXT_AXIS_H
#define ORVANE_DECISION_TEXT_AXIS_H

#include <cstdint>

#include "frame/page_bitmap.h"

enum TextAxis : int32_t {
  AXIS_UNSURE = 0,
  AXIS_ROWS = 1,     // text lines run along the rows
  AXIS_COLUMNS = 2,  // text lines run along the columns
};

// One profile of the page's ink: per row (across horizontal lines) or per column.
struct InkProfileShape {
  int32_t extent;         // positions from the first to the last that hold ink
  int32_t low_permille;   // of those, the share whose ink is under a fifth of their mean
  int32_t peaks;          // stretches of positions at or above that mean's fifth
};

struct TextAxisCue {
  InkProfileShape rows;     // ink per row: its peaks are the lines of an upright page
  InkProfileShape columns;  // ink per column
  int32_t axis;             // TextAxis
  int32_t rule;             // index of the rule of kAxisRules that read it, -1 when none did
};

// Measures both profiles of the page and reads the axis. cue is zeroed first.
// Returns 0; 3 when an argument is missing or the page has no pixels; 1 when memory runs
// out. A page without ink reads AXIS_UNSURE.
int32_t read_text_axis(const PageBitmap* page, TextAxisCue* cue);

// The axis rules alone, from the two profile shapes; sets axis and rule.
void read_axis_rules(TextAxisCue* cue);

// The number of axis rules and the name of rule i ("" beyond the last).
int32_t axis_rule_count();
const char* axis_rule_name(int32_t index);

// "rows", "columns", "unsure".
const char* text_axis_name(int32_t axis);

#endif  // ORVANE_DECISION_TEXT_AXIS_H
