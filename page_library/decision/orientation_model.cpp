/*
 * Turns what the cues measured into one feature vector, builds the same vector for the page turned
 * by half a turn, and scores both with a set of one-hidden-layer networks.
 * orientation_model_features lays out the shape features first, then the paired scalars (last-row
 * side, then first-row side), then the kept scalars, and mirror_orientation_model_features swaps
 * each pair in that layout. standardise prepares both the page and its mirror with the shared mean
 * and scale, so each member's score is g(page) - g(turned). orientation_network_score goes through
 * the members in order and returns the score nearest zero, or 0 once any member scores zero or
 * leans the other way.
 */
#include "decision/orientation_model.h"

#include <cmath>

#include "decision/feature_fingerprint.h"

namespace {

#include "decision/orientation_model_weights.inc"

// The part's fraction of the pair, and 0.5 when both are zero, so an empty pair reads as balanced.
// For example, last-row 3400 against first-row 1200 gives 3400 / 4600 ≈ 0.739, and the swapped
// call gives ≈ 0.261.
double share(double part, double other) { return part + other > 0 ? part / (part + other) : 0.5; }

// Square root of a count per item, and 0 when there are no items. For example, 90 marks over 2040
// letters gives sqrt(0.0441) ≈ 0.21.
double root_rate(double count, double of) { return of > 0 ? std::sqrt(count / of) : 0.0; }

// The network's inputs for a page (standardised features) and for the page turned.
struct StandardisedInputs {
  // Standardised features of the page as measured.
  double page[kModelFeatures];
  // Standardised features of the mirrored vector, which stands for the page turned by half a turn.
  double turned[kModelFeatures];
};

// The mirror is taken from the raw features and then standardised with the same mean and scale, so
// the two inputs differ only by the swaps the mirror makes.
void standardise(const OrientationNetwork& network, const double* features, StandardisedInputs* inputs) {
  double mirrored[kModelFeatures];
  mirror_orientation_model_features(features, mirrored);
  for (int32_t i = 0; i < kModelFeatures; ++i) {
    inputs->page[i] = (features[i] - network.mean[i]) / network.scale[i];
    inputs->turned[i] = (mirrored[i] - network.mean[i]) / network.scale[i];
  }
}

// g of one member on standardised input.
double member_half(const OrientationNetwork& network, int32_t member, const double* input) {
  // A member's hidden units form one block starting at member * hidden in b1 and w2 and in the
  // rows of w1. The index is 64-bit because it is multiplied by kModelFeatures below.
  const int64_t first_unit = static_cast<int64_t>(member) * network.hidden;
  double g = 0;
  for (int32_t h = 0; h < network.hidden; ++h) {
    // Each hidden unit reads one row of kModelFeatures weights.
    const float* row = network.w1 + (first_unit + h) * kModelFeatures;
    double sum = network.b1[first_unit + h];
    for (int32_t i = 0; i < kModelFeatures; ++i) sum += row[i] * input[i];
    g += network.w2[first_unit + h] * std::tanh(sum);
  }
  return g;
}

double member_score(const OrientationNetwork& network, int32_t member, const StandardisedInputs& inputs) {
  // Mirroring twice gives back the original vector, so swapping page and turned negates this
  // difference exactly: a turned page scores the negative of its upright self.
  return member_half(network, member, inputs.page) - member_half(network, member, inputs.turned);
}

}  // namespace

// The layout is kShapeFeatures shape values, then kModelPairedScalars values in swap pairs, then
// kModelKeptScalars values that a half turn leaves alone.
void orientation_model_features(const OrientationVote& library, const MarksCue& marks, const LineEndsCue& ends,
                                double* features) {
  line_shape_features(marks.shape, features);
  double* paired = features + kShapeFeatures;
  const double letters = marks.letters;
  // The rates of big-print marks below are taken over all letters, small ones included, while the
  // small marks are taken over small letters only.
  const double all_letters = static_cast<double>(marks.letters) + marks.small_letters;
  const double f = static_cast<double>(library.first_row_disagreements);
  const double l = static_cast<double>(library.last_row_disagreements);
  // Each pair: the evidence of the last-row side (upright, for an alphabet), then that of the
  // first-row side.
  const double values[kModelPairedScalars] = {
      share(l, f),
      share(f, l),
      root_rate(marks.beyond_last, all_letters),
      root_rate(marks.beyond_first, all_letters),
      root_rate(marks.inside_last, all_letters),
      root_rate(marks.inside_first, all_letters),
      root_rate(marks.small_beyond_last, marks.small_letters),
      root_rate(marks.small_beyond_first, marks.small_letters),
      marks.lines_used > 0 ? static_cast<double>(marks.lines_upright) / marks.lines_used : 0.0,
      marks.lines_used > 0 ? static_cast<double>(marks.lines_upside_down) / marks.lines_used : 0.0,
      letters > 0 ? marks.reach_last / letters : 0.0,
      letters > 0 ? marks.reach_first / letters : 0.0,
      share(static_cast<double>(marks.band_ink_last), static_cast<double>(marks.band_ink_first)),
      share(static_cast<double>(marks.band_ink_first), static_cast<double>(marks.band_ink_last)),
      share(marks.band_peaks_last, marks.band_peaks_first),
      share(marks.band_peaks_first, marks.band_peaks_last),
      // Upright left-to-right lines end ragged at the right; turned, at the left.
      root_rate(ends.ragged_right, ends.pairs),
      root_rate(ends.ragged_left, ends.pairs),
  };
  for (int32_t i = 0; i < kModelPairedScalars; ++i) paired[i] = values[i];
  double* kept = paired + kModelPairedScalars;
  // log1p keeps zero counts at 0 and compresses large ones. For example, a character height of 26
  // gives ln 27 / 4 ≈ 0.82.
  kept[0] = std::log1p(marks.char_height) / 4;
  kept[1] = all_letters > 0 ? marks.small_letters / all_letters : 0.0;
  kept[2] = std::log1p(all_letters) / 10;
  kept[3] = std::log1p(f + l) / 12;
  kept[4] = std::log1p(static_cast<double>(marks.lines_used) + marks.small_lines_used) / 6;
  kept[5] = std::log1p(ends.pairs) / 5;
}

// Swaps each last-row/first-row pair and copies the kept scalars unchanged, so applying it twice
// returns the input.
void mirror_orientation_model_features(const double* features, double* mirrored) {
  mirror_line_shape_features(features, mirrored);
  const double* paired = features + kShapeFeatures;
  double* out = mirrored + kShapeFeatures;
  for (int32_t i = 0; i < kModelPairedScalars; i += 2) {
    out[i] = paired[i + 1];
    out[i + 1] = paired[i];
  }
  for (int32_t i = kModelPairedScalars; i < kModelPairedScalars + kModelKeptScalars; ++i) out[i] = paired[i];
}

double orientation_member_score(const OrientationNetwork& network, int32_t member, const double* features) {
  // A member index outside the model, or no hidden units, gives the neutral score 0.
  if (member < 0 || member >= network.members || network.hidden <= 0) return 0.0;
  StandardisedInputs inputs;
  standardise(network, features, &inputs);
  return member_score(network, member, inputs);
}

double orientation_network_score(const OrientationNetwork& network, const double* features) {
  if (network.members <= 0 || network.hidden <= 0) return 0.0;
  StandardisedInputs inputs;
  standardise(network, features, &inputs);
  double cautious = 0;
  for (int32_t m = 0; m < network.members; ++m) {
    const double score = member_score(network, m, inputs);
    // After the first member, cautious is never zero, because a zero score returns before it is
    // kept. For example, member scores 0.8, 0.3, 0.5 give 0.3, while 0.8 then -0.1 gives 0.
    if (score == 0 || (m > 0 && (score > 0) != (cautious > 0))) return 0.0;
    if (m == 0 || std::fabs(score) < std::fabs(cautious)) cautious = score;
  }
  return cautious;
}

// Points at the arrays from the included weights; nothing is copied or owned.
OrientationNetwork builtin_orientation_network() {
  return OrientationNetwork{kModelMembers, kModelHidden, kModelMean, kModelScale, kModelW1, kModelB1, kModelW2};
}

uint32_t builtin_model_feature_fingerprint() { return kModelFeatureFingerprint; }
