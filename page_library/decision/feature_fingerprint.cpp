/*
 * Computes fingerprints of the two feature sets by building fixed inputs from a seeded number
 * sequence, running them through line_shape_features or orientation_model_features, and hashing
 * the resulting doubles. Each fingerprint function starts its own MadeUpValues at the same seed,
 * so both calls are repeatable, and the order of draws decides every input value.
 */
#include "decision/feature_fingerprint.h"

#include <cmath>

#include "decision/line_shape_cue.h"
#include "decision/orientation_model.h"

namespace {

// Made-up values in 0 .. 1: a small linear congruential sequence.
struct MadeUpValues {
  uint32_t state = 12345u;
  double next() {
    state = state * 1103515245u + 12345u;
    // Keeps 16 bits from the middle of the state (bits 8 to 23) and divides by 65535, so the
    // result lies in 0 .. 1 with both ends included.
    return static_cast<double>((state >> 8) & 0xffffu) / 65535.0;
  }
  // Ranges over 0 .. up_to; up_to itself comes only when next() returns exactly 1.0.
  int32_t count(int32_t up_to) { return static_cast<int32_t>(next() * up_to); }
};

uint32_t hash_values(const double* values, int32_t count) {
  uint32_t hash = 2166136261u;
  for (int32_t i = 0; i < count; ++i) {
    // Rounding to millionths keeps the hash from seeing float noise below about half a millionth;
    // negative values hash as their two's-complement bytes, low byte first.
    const int64_t millionths = std::llround(values[i] * 1e6);
    for (int32_t byte = 0; byte < 8; ++byte) {
      hash ^= static_cast<uint32_t>((millionths >> (8 * byte)) & 0xff);
      hash *= 16777619u;
    }
  }
  return hash;
}

LineShape made_up_shape(MadeUpValues* values) {
  LineShape shape{};
  for (int32_t i = 0; i < kShapeBins; ++i) {
    shape.ink[i] = values->next() * 50;
    shape.tops[i] = values->next() * 20;
    shape.bottoms[i] = values->next() * 20;
    shape.marks[i] = values->next() * 5;
  }
  shape.letters = 900;
  shape.small_letters = 120;
  return shape;
}

}  // namespace

uint32_t line_shape_feature_fingerprint() {
  MadeUpValues values;
  const LineShape shape = made_up_shape(&values);
  double features[kShapeFeatures];
  line_shape_features(shape, features);
  return hash_values(features, kShapeFeatures);
}

uint32_t model_feature_fingerprint() {
  MadeUpValues values;
  MarksCue marks{};
  marks.shape = made_up_shape(&values);
  int32_t* counts[] = {&marks.beyond_last, &marks.beyond_first, &marks.inside_first, &marks.inside_last,
                       &marks.upright, &marks.upside_down, &marks.small_beyond_last, &marks.small_beyond_first,
                       &marks.lines_upright, &marks.lines_upside_down, &marks.lines_used, &marks.small_lines_used,
                       &marks.tiny_lines_used, &marks.char_height, &marks.letters, &marks.reach_last,
                       &marks.reach_first, &marks.small_letters, &marks.tiny_letters, &marks.band_peaks_first,
                       &marks.band_peaks_last};
  // Values are drawn in array order, so reordering these pointers or the draws below changes every
  // later input and fails the table test until the tables are learned again.
  for (int32_t* count : counts) *count = 1 + values.count(400);
  marks.band_ink_first = 1 + values.count(90000);
  marks.band_ink_last = 1 + values.count(90000);
  const OrientationVote library{0, 1 + values.count(3000), 1 + values.count(3000)};
  // The first two counts are at least 1; the last two may be 0.
  const LineEndsCue ends{1 + values.count(60), 1 + values.count(40), values.count(20), values.count(20)};
  double features[kModelFeatures];
  orientation_model_features(library, marks, ends, features);
  return hash_values(features, kModelFeatures);
}
