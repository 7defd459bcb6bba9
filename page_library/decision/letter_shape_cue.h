// The letter-shape cue: which of the four quarter turns makes the page's letters upright,
// read from the shapes of the letters themselves, one by one, and summed over the page.
//
// Each letter-sized component is drawn into a small square grid (kLetterGrid cells a side,
// its longer side filling the grid, centred; each cell holds the share of it that is ink).
// A small network g scores how upright a grid looks. A letter's reading of rotation k (the
// clockwise quarter turns that make the page upright) is g of its grid turned by k quarter
// turns, and the four readings are made probabilities by a softmax. The page's reading is
// the sum of the letters' log-probabilities.
//
// Why letters one by one: the line-based cues need text lines along the right axis and a
// script whose lines show their top (ascenders, accents, dots); a letter's shape tells its
// up direction in any script and on any axis, and lines of vertical CJK writing are read
// as what they are (upright letters). A single letter is often ambiguous ('d' and 'p',
// 'n' and 'u'); hundreds of them are not.
//
// The cue is exactly equivariant: the grid of a letter of the page turned a quarter is its
// grid turned a quarter (the grid is square and centred), so the readings of a turned page
// are those of the page, shifted by the turn. No bias can favour a rotation.
//
// The network's weights (letter_shape_weights.inc) are made by bench/eval/learn_letter_shapes
// from rendered pages (render_script_pages --scan-like), never from the real scans.
#ifndef ORVANE_DECISION_LETTER_SHAPE_CUE_H
#define ORVANE_DECISION_LETTER_SHAPE_CUE_H

#include <cstdint>

#include "components/component_list.h"
#include "components/run_table.h"

constexpr int32_t kLetterGrid = 16;
constexpr int32_t kLetterGridCells = kLetterGrid * kLetterGrid;

// A letter is a component whose longer side lies between kLetterMinSizePercent and
// kLetterMaxSizePercent of the page's typical letter size (the median longer side of the
// components of at least kLetterMinPixels) and is at least kLetterMinPixels: smaller ones
// are marks and specks too coarse to draw, larger ones headings' ligatures, pictures and
// rules. The test reads only the longer side, so it picks the same letters on every turn
// of the page.
constexpr int32_t kLetterMinPixels = 8;
constexpr int32_t kLetterMinSizePercent = 50;
constexpr int32_t kLetterMaxSizePercent = 250;

// At most this many letters are read on a page, taken evenly over the page's components:
// beyond a few hundred the reading no longer changes, only its cost.
constexpr int32_t kLetterMaxRead = 240;

// The network: hidden = tanh(w1 * grid + b1), g = w2 . hidden (+ a constant, which the
// softmax ignores). The arrays are the caller's. w1 is stored cell by cell (the weights of
// one cell to every hidden unit together): a letter's blank cells are skipped and the
// hidden units of an inked cell are added up side by side.
constexpr int32_t kLetterMaxHidden = 128;

struct LetterShapeNetwork {
  int32_t hidden;     // hidden units, 0 for no network, at most kLetterMaxHidden
  const float* w1;    // kLetterGridCells x hidden, cell by cell
  const float* b1;    // hidden
  const float* w2;    // hidden
};

// The built-in network (hidden 0 when none is built in).
LetterShapeNetwork builtin_letter_shape_network();

struct LetterShapeCue {
  int32_t letters;          // letters read
  int32_t typical_size;     // the page's typical letter size in pixels (see kLetterMinPixels)
  double log_sum[4];        // sum over the letters of log P(rotation k), k quarter turns
                            // clockwise
  int32_t votes[4];         // letters whose most likely rotation is k
  int32_t rotation;         // the most likely rotation, in quarter turns (0 without letters)
  int32_t margin_milli;     // (log_sum of the best - that of the second) / letters, times
                            // 1000: the mean evidence a letter gives for the best over the
                            // runner-up
  int32_t columns_milli;    // the mean over the letters of log(P(90) + P(270)) -
                            // log(P(0) + P(180)), times 1000: positive when the letters lie
                            // along the columns (a quarter turn either way), negative along
                            // the rows, whichever way up
};

// Turns a grid by one quarter turn, the same way a page turned a quarter clockwise by
// turn_page_quarter_clockwise (decision/quarter_turn.h) turns its letters.
void turn_letter_grid(const float* grid, float* turned);

// g of one grid.
double letter_uprightness(const LetterShapeNetwork& network, const float* grid);

// The grids of the page's letters (see kLetterMinSizePercent): at most max_letters, each
// kLetterGridCells floats, written to grids (max_letters x kLetterGridCells, the caller's).
//   runs, components: the labelled run table and the components of analyse_page.
//   typical_size: when not null, receives the page's typical letter size (0 without).
// Returns the number of grids written (0 when the page has no letters), or -1 when memory
// runs out.
int32_t draw_letter_grids(const RunTable* runs, const ComponentList* components, int32_t max_letters,
                          float* grids, int32_t* typical_size = nullptr);

// Reads the cue with the given network. cue is zeroed first.
// Returns 0; 3 when an argument is missing; 1 when memory runs out.
int32_t measure_letter_shapes(const RunTable* runs, const ComponentList* components,
                              const LetterShapeNetwork& network, LetterShapeCue* cue);

#endif  // ORVANE_DECISION_LETTER_SHAPE_CUE_H
