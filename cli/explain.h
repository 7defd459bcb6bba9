// orvane explain: a picture of the evidence behind a page's verdict.
#ifndef ORVANE_CLI_EXPLAIN_H
#define ORVANE_CLI_EXPLAIN_H

#include <string>

#include "command_line.h"
#include "frame/page_bitmap.h"
#include "image.h"

namespace cli {

// Colours of the picture (red, green, blue).
constexpr imaging::Rgb kOffLineInk{170, 170, 170};      // a component on no text line
constexpr imaging::Rgb kFirstRowMark{230, 0, 0};        // the pair's lower edges disagree (F)
constexpr imaging::Rgb kLastRowMark{0, 60, 255};        // the pair's upper edges disagree (L)
constexpr imaging::Rgb kBothMark{220, 0, 220};          // both disagree
// The colour of text line `index` (0 or more); neighbouring lines differ.
imaging::Rgb line_colour(int index);

// Draws the page's analysis into picture (a 24-bit image of the page's size): every
// component in its line's colour or grey, and the gap between every pair of neighbouring
// runs that counted for F, for L or for both, as a stripe of at most 4 pixels in the middle
// of the gap in that pair's colour.
// Returns the library status of the analysis (0, or 4 when there is nothing to analyse, in
// which case the components found are still drawn). Takes the run lock.
int32_t draw_explanation(const PageBitmap& page, int x_dpi, int y_dpi, imaging::Image* picture);

// Runs the explain command: prints the page's result line and writes the picture.
// Returns the exit status.
int run_explain(const Options& options);

}  // namespace cli

#endif  // ORVANE_CLI_EXPLAIN_H
