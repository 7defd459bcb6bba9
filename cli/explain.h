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
constexpr imaging::Rgb kCoreBand{255, 244, 170};        // a line segment's core band
constexpr imaging::Rgb kMarkAbove{0, 170, 0};           // a mark above the band (upright)
constexpr imaging::Rgb kMarkBelow{255, 130, 0};         // a mark below the band (upside down)
// The colour of text line `index` (0 or more); neighbouring lines differ.
imaging::Rgb line_colour(int index);

// Draws the page's analysis into picture (a 24-bit image of the page's size): the core band
// of every line segment that the marks were weighed against, shaded; every component in its
// line's colour or grey; the gap between every pair of neighbouring runs that counted for
// F, for L or for both, as a stripe of at most 4 pixels in the middle of the gap in that
// pair's colour; and a box around every mark that counted, one pixel clear of it.
// Returns the library status of the analysis (0, or 4 when there is nothing to analyse, in
// which case the components found are still drawn). Takes the run lock.
int32_t draw_explanation(const PageBitmap& page, int x_dpi, int y_dpi, imaging::Image* picture);

// Why the picture of explain cannot be written to the path picture given for the input
// file input, or "" when it can: its extension is not .png (the picture is always a PNG
// file; a name without an extension is accepted), it is not a regular file (a folder, a
// FIFO, a device), or it is the input itself under any name, symbolic link or hard link.
// Sets *target to the file to write (the file a symbolic link points to).
std::string explain_picture_problem(const std::string& input, const std::string& picture,
                                    std::string* target);

// Runs the explain command: prints the page's result line and writes the picture.
// Returns the exit status: 1 as well for a damaged file (its damage on standard error),
// whose page is explained as far as it could be read.
int run_explain(const Options& options);

}  // namespace cli

#endif  // ORVANE_CLI_EXPLAIN_H
