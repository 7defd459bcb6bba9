#include "decision/letter_shape_cue.h"

#include <algorithm>
#include <cmath>

#include "frame/allocator.h"
#include "frame/status.h"

namespace {

#include "decision/letter_shape_weights.inc"

int32_t longer_side(const Component& c) { return std::max(c.right - c.left, c.last_row - c.first_row + 1); }

// The page's typical letter size: the median longer side of its components of at least
// kLetterMinPixels. 0 when there are none; -1 when memory runs out.
int32_t typical_letter_size(const ComponentList& components) {
  int32_t* sizes = zero_alloc_array<int32_t>(components.count);
  if (sizes == nullptr) return -1;
  int32_t n = 0;
  for (int32_t i = 0; i < components.count; ++i) {
    const int32_t s = longer_side(components.items[i]);
    if (s >= kLetterMinPixels) sizes[n++] = s;
  }
  int32_t median = 0;
  if (n > 0) {
    std::nth_element(sizes, sizes + n / 2, sizes + n);
    median = sizes[n / 2];
  }
  zero_free(sizes);
  return median;
}

bool is_letter(const Component& c, int32_t typical) {
  const int32_t s = longer_side(c);
  return s >= kLetterMinPixels && s * 100 >= typical * kLetterMinSizePercent &&
         s * 100 <= typical * kLetterMaxSizePercent;
}

// Adds the rectangle [x0, x1) x [y0, y1) (grid units) to the cells it covers, by the area
// of each overlap.
void add_rectangle(float* grid, double x0, double x1, double y0, double y1) {
  const int32_t first_cy = std::max(0, static_cast<int32_t>(std::floor(y0)));
  const int32_t last_cy = std::min(kLetterGrid - 1, static_cast<int32_t>(std::ceil(y1)) - 1);
  const int32_t first_cx = std::max(0, static_cast<int32_t>(std::floor(x0)));
  const int32_t last_cx = std::min(kLetterGrid - 1, static_cast<int32_t>(std::ceil(x1)) - 1);
  for (int32_t cy = first_cy; cy <= last_cy; ++cy) {
    const double dy = std::min(y1, cy + 1.0) - std::max(y0, static_cast<double>(cy));
    if (dy <= 0) continue;
    for (int32_t cx = first_cx; cx <= last_cx; ++cx) {
      const double dx = std::min(x1, cx + 1.0) - std::max(x0, static_cast<double>(cx));
      if (dx > 0) grid[cy * kLetterGrid + cx] += static_cast<float>(dx * dy);
    }
  }
}

// tanh as a rational function of x (odd degree 13 over even degree 6), within 4e-7 of it over
// every float: a page reads a few tens of thousands of hidden units, and the library's tanh
// would cost more than the rest of the cue together.
float rational_tanh(float x) {
  constexpr float kClamp = 7.90531110763549805f;  // beyond it tanh is 1 in float
  x = std::max(-kClamp, std::min(kClamp, x));
  const float x2 = x * x;
  float p = -2.76076847742355e-16f;
  p = p * x2 + 2.00018790482477e-13f;
  p = p * x2 - 8.60467152213735e-11f;
  p = p * x2 + 5.12229709037114e-08f;
  p = p * x2 + 1.48572235717979e-05f;
  p = p * x2 + 6.37261928875436e-04f;
  p = p * x2 + 4.89352455891786e-03f;
  float q = 1.19825839466702e-06f;
  q = q * x2 + 1.18534705686654e-04f;
  q = q * x2 + 2.26843463243900e-03f;
  q = q * x2 + 4.89352518554385e-03f;
  return x * p / q;
}

}  // namespace

LetterShapeNetwork builtin_letter_shape_network() {
  return LetterShapeNetwork{kLetterShapeHidden, kLetterShapeW1, kLetterShapeB1, kLetterShapeW2};
}

void turn_letter_grid(const float* grid, float* turned) {
  // Pixel (x, row) of a page goes to (row, width - 1 - x) when the page is turned a
  // quarter clockwise; the grid's cells follow its pixels.
  for (int32_t cy = 0; cy < kLetterGrid; ++cy) {
    for (int32_t cx = 0; cx < kLetterGrid; ++cx) {
      turned[(kLetterGrid - 1 - cx) * kLetterGrid + cy] = grid[cy * kLetterGrid + cx];
    }
  }
}

double letter_uprightness(const LetterShapeNetwork& network, const float* grid) {
  const int32_t hidden = std::min(network.hidden, kLetterMaxHidden);
  float sum[kLetterMaxHidden];
  std::copy(network.b1, network.b1 + hidden, sum);
  // Eight hidden units at a time: a loop of known length that the compiler turns into
  // vector operations without being asked.
  const int32_t blocked = hidden - hidden % 8;
  for (int32_t i = 0; i < kLetterGridCells; ++i) {
    const float x = grid[i];
    if (x == 0.0f) continue;
    const float* w = network.w1 + static_cast<int64_t>(i) * network.hidden;
    for (int32_t h = 0; h < blocked; h += 8) {
      for (int32_t k = 0; k < 8; ++k) sum[h + k] += w[h + k] * x;
    }
    for (int32_t h = blocked; h < hidden; ++h) sum[h] += w[h] * x;
  }
  float g = 0;
  for (int32_t h = 0; h < hidden; ++h) g += network.w2[h] * rational_tanh(sum[h]);
  return g;
}

int32_t draw_letter_grids(const RunTable* runs, const ComponentList* components, int32_t max_letters,
                          float* grids, int32_t* typical_size) {
  if (typical_size != nullptr) *typical_size = 0;
  if (runs == nullptr || components == nullptr || grids == nullptr || max_letters <= 0 || components->count <= 0) {
    return 0;
  }
  const int32_t typical = typical_letter_size(*components);
  if (typical < 0) return -1;
  if (typical == 0) return 0;
  if (typical_size != nullptr) *typical_size = typical;
  int32_t letters = 0;
  for (int32_t i = 0; i < components->count; ++i) {
    if (is_letter(components->items[i], typical)) ++letters;
  }
  if (letters == 0) return 0;
  // Slot of each component's grid, -1 for those not read; letters are taken evenly.
  int32_t* slot = zero_alloc_array<int32_t>(components->count);
  if (slot == nullptr) return -1;
  const int32_t taken = std::min(letters, max_letters);
  int32_t seen = 0;
  int32_t next = 0;
  for (int32_t i = 0; i < components->count; ++i) {
    slot[i] = -1;
    if (!is_letter(components->items[i], typical)) continue;
    if (next < taken && static_cast<int64_t>(seen) * taken >= static_cast<int64_t>(next) * letters) {
      slot[i] = next++;
    }
    ++seen;
  }
  for (int64_t i = 0; i < static_cast<int64_t>(taken) * kLetterGridCells; ++i) grids[i] = 0.0f;
  for (int32_t row = 0; row < runs->row_count; ++row) {
    const RunRow& r = runs->rows[row];
    for (int32_t k = 0; k < r.run_count; ++k) {
      const InkRun& run = r.runs[k];
      if (run.label < 0 || run.label >= components->count || slot[run.label] < 0) continue;
      const Component& c = components->items[run.label];
      const int32_t w = c.right - c.left;
      const int32_t h = c.last_row - c.first_row + 1;
      const double scale = static_cast<double>(kLetterGrid) / std::max(w, h);
      const double ox = (kLetterGrid - w * scale) / 2;
      const double oy = (kLetterGrid - h * scale) / 2;
      const double y0 = oy + (row - c.first_row) * scale;
      add_rectangle(grids + static_cast<int64_t>(slot[run.label]) * kLetterGridCells, ox + (run.start - c.left) * scale,
                    ox + (run.end - c.left) * scale, y0, y0 + scale);
    }
  }
  zero_free(slot);
  return taken;
}

int32_t measure_letter_shapes(const RunTable* runs, const ComponentList* components,
                              const LetterShapeNetwork& network, LetterShapeCue* cue) {
  if (cue != nullptr) *cue = LetterShapeCue{};
  if (runs == nullptr || components == nullptr || cue == nullptr) return STATUS_MISSING_ARGUMENT;
  if (network.hidden <= 0) return STATUS_OK;
  float* grids = zero_alloc_array<float>(static_cast<int64_t>(kLetterMaxRead) * kLetterGridCells);
  if (grids == nullptr) return STATUS_OUT_OF_MEMORY;
  int32_t typical = 0;
  const int32_t letters = draw_letter_grids(runs, components, kLetterMaxRead, grids, &typical);
  if (letters < 0) {
    zero_free(grids);
    return STATUS_OUT_OF_MEMORY;
  }
  float turned[4][kLetterGridCells];
  double axis_sum = 0;
  for (int32_t l = 0; l < letters; ++l) {
    const float* grid = grids + static_cast<int64_t>(l) * kLetterGridCells;
    std::copy(grid, grid + kLetterGridCells, turned[0]);
    double score[4];
    for (int32_t k = 0; k < 4; ++k) {
      if (k > 0) turn_letter_grid(turned[k - 1], turned[k]);
      score[k] = letter_uprightness(network, turned[k]);
    }
    // The softmax, in terms of the best score: odds[k] = P(k) / P(best).
    const double top = *std::max_element(score, score + 4);
    double odds[4];
    for (int32_t k = 0; k < 4; ++k) odds[k] = std::exp(score[k] - top);
    const double log_total = top + std::log(odds[0] + odds[1] + odds[2] + odds[3]);
    int32_t best = 0;
    for (int32_t k = 0; k < 4; ++k) {
      cue->log_sum[k] += score[k] - log_total;
      if (score[k] > score[best]) best = k;
    }
    ++cue->votes[best];
    // The letter's odds of lying along the columns (a quarter turn either way) against the
    // rows (upright or upside down).
    axis_sum += std::log((odds[1] + odds[3]) / (odds[0] + odds[2]));
  }
  zero_free(grids);
  cue->letters = letters;
  cue->typical_size = typical;
  if (letters == 0) return STATUS_OK;
  int32_t best = 0;
  for (int32_t k = 1; k < 4; ++k) {
    if (cue->log_sum[k] > cue->log_sum[best]) best = k;
  }
  double second = -1e300;
  for (int32_t k = 0; k < 4; ++k) {
    if (k != best) second = std::max(second, cue->log_sum[k]);
  }
  cue->rotation = best;
  cue->margin_milli = static_cast<int32_t>(std::lround(1000.0 * (cue->log_sum[best] - second) / letters));
  cue->columns_milli = static_cast<int32_t>(std::lround(1000.0 * axis_sum / letters));
  return STATUS_OK;
}
