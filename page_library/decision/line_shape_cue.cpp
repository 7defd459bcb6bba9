/*
 * Decides whether a page is upright or turned by half a turn from its LineShape.
 * line_shape_features turns the four histograms into one vector of square roots of normalised
 * bins, and mirror_line_shape_features gives the turned page's vector. decide_line_shape measures
 * both vectors against every prototype in the included table, keeps the nearest each way, and
 * abstains with a reason on too few letters, too great a reach or too small a gap.
 */
#include "decision/line_shape_cue.h"

#include <cmath>

#include "decision/feature_fingerprint.h"

namespace {

// One row of the included table; features is compared element by element with the vector
// line_shape_features writes.
struct ShapePrototype {
  const char* name;  // language, resolution and font of the pages it was learned from
  float radius;      // nine in ten of those pages lie within this distance of it
  float features[kShapeFeatures];
};

#include "decision/line_shape_prototypes.inc"

double distance_between(const double* features, const float* prototype) {
  double sum = 0;
  for (int32_t i = 0; i < kShapeFeatures; ++i) {
    const double d = features[i] - prototype[i];
    sum += d * d;
  }
  return std::sqrt(sum);
}

// An empty histogram (total 0) gives all zeros instead of dividing by zero; bins {1, 3} give
// sqrt(1/4) = 0.5 and sqrt(3/4) ≈ 0.866, whose squares sum to 1.
void normalise_into(const double* bins, double* out) {
  double total = 0;
  for (int32_t b = 0; b < kShapeBins; ++b) total += bins[b];
  for (int32_t b = 0; b < kShapeBins; ++b) out[b] = total > 0 ? std::sqrt(bins[b] / total) : 0.0;
}

}  // namespace

void line_shape_features(const LineShape& shape, double* features) {
  normalise_into(shape.ink, features);
  normalise_into(shape.tops, features + kShapeBins);
  normalise_into(shape.bottoms, features + 2 * kShapeBins);
  normalise_into(shape.marks, features + 3 * kShapeBins);
}

void mirror_line_shape_features(const double* features, double* mirrored) {
  // Ink and marks reverse in place; the tops of a turned page are the bottoms reversed.
  const int32_t from_block[4] = {0, 2, 1, 3};
  for (int32_t block = 0; block < 4; ++block) {
    const double* source = features + from_block[block] * kShapeBins;
    double* target = mirrored + block * kShapeBins;
    for (int32_t b = 0; b < kShapeBins; ++b) target[b] = source[kShapeBins - 1 - b];
  }
}

void decide_line_shape(const LineShape& shape, LineShapeCue* cue) {
  if (cue == nullptr) return;
  *cue = LineShapeCue{CUE_NO_DECISION, SHAPE_TOO_FEW_LETTERS, 0, 0, 0, -1, 0};
  if (shape.letters < kShapeMinLetters || kShapePrototypeCount == 0) return;
  double features[kShapeFeatures];
  double mirrored[kShapeFeatures];
  line_shape_features(shape, features);
  mirror_line_shape_features(features, mirrored);
  // The distance of the page to a mirrored prototype is that of the mirrored page to it.
  double best_upright = 1e9;
  double best_turned = 1e9;
  int32_t nearest_upright = -1;
  int32_t nearest_turned = -1;
  for (int32_t p = 0; p < kShapePrototypeCount; ++p) {
    const double upright = distance_between(features, kShapePrototypes[p].features);
    const double turned = distance_between(mirrored, kShapePrototypes[p].features);
    if (upright < best_upright) {
      best_upright = upright;
      nearest_upright = p;
    }
    if (turned < best_turned) {
      best_turned = turned;
      nearest_turned = p;
    }
  }
  const double nearest = std::fmin(best_upright, best_turned);
  const double farthest = std::fmax(best_upright, best_turned);
  cue->upright_distance = static_cast<int32_t>(std::lround(best_upright * 1000));
  cue->turned_distance = static_cast<int32_t>(std::lround(best_turned * 1000));
  // Example: distances 0.2 and 0.3 give (0.3 - 0.2) × 1000 / 0.5 = 200. Equal distances give 0,
  // which is below both gap thresholds, so a tie never reaches the verdict.
  cue->gap_permille =
      farthest + nearest > 0 ? static_cast<int32_t>((farthest - nearest) * 1000 / (farthest + nearest)) : 0;
  cue->prototype = best_upright <= best_turned ? nearest_upright : nearest_turned;
  if (cue->prototype < 0) {  // no distance was a number
    cue->reason = SHAPE_FAR;
    return;
  }
  const double radius = kShapePrototypes[cue->prototype].radius;
  // The ratio is capped at 1e6 so that the per mille value, at most 1e9, fits in int32_t; a radius
  // of 0 counts as far. Example: distance 0.3 to a prototype of radius 0.25 gives 1200, within
  // 1500.
  cue->reach_permille = radius > 0 ? static_cast<int32_t>(std::fmin(nearest / radius, 1e6) * 1000) : 1000000;
  if (cue->reach_permille > kShapeMaxReachPermille) {
    cue->reason = SHAPE_FAR;
    return;
  }
  const bool small_print = 2 * shape.small_letters > shape.letters;
  if (cue->gap_permille < (small_print ? kShapeSmallPrintGapPermille : kShapeMinGapPermille)) {
    cue->reason = SHAPE_UNCLEAR;
    return;
  }
  cue->reason = SHAPE_DECIDED;
  cue->verdict = best_upright < best_turned ? CUE_UPRIGHT : CUE_UPSIDE_DOWN;
}

int32_t line_shape_prototype_count() { return kShapePrototypeCount; }

const char* line_shape_prototype_name(int32_t index) {
  // An index outside the table gives an empty name rather than reading past the table.
  return index >= 0 && index < kShapePrototypeCount ? kShapePrototypes[index].name : "";
}

uint32_t builtin_line_shape_feature_fingerprint() { return kShapeFeatureFingerprint; }
