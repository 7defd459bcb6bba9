/*
 * Tests the model's features and scores without measuring any page. It builds a measurement whose
 * counts all differ, and by hand the counts the same page would give turned. It checks that
 * mirroring the features equals measuring the turned page and that mirroring twice is the
 * identity. It checks that empty counts give finite features and that the score is antisymmetric
 * for random and built-in networks. It also checks that several members give their nearest-zero
 * score when they agree and 0 when they part.
 */
#include "decision/orientation_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "decision/line_shape_test_support.h"

namespace {

// A measured page with every count different, so that a feature read from the wrong count
// shows.
struct Measured {
  OrientationVote library{};
  MarksCue marks{};
  LineEndsCue ends{};
};

Measured sample_page() {
  Measured m;
  m.library.first_row_disagreements = 1200;
  m.library.last_row_disagreements = 3400;
  MarksCue& k = m.marks;
  k.beyond_last = 90;
  k.beyond_first = 14;
  k.inside_last = 33;
  k.inside_first = 61;
  k.small_beyond_last = 7;
  k.small_beyond_first = 2;
  k.lines_used = 41;
  k.small_lines_used = 5;
  k.lines_upright = 30;
  k.lines_upside_down = 4;
  k.letters = 1800;
  k.small_letters = 240;
  k.reach_last = 420;
  k.reach_first = 95;
  k.char_height = 26;
  k.band_ink_last = 52000;
  k.band_ink_first = 47000;
  k.band_peaks_last = 80;
  k.band_peaks_first = 55;
  // Ink rises, tops grow quadratically, bottoms fall and marks cycle through 0, 1, 2, so no
  // histogram is its own reverse and a wrongly mirrored bin shows.
  for (int32_t b = 0; b < kShapeBins; ++b) {
    k.shape.ink[b] = 1 + b;
    k.shape.tops[b] = 1 + b * b;
    k.shape.bottoms[b] = 100 - b;
    k.shape.marks[b] = b % 3;
  }
  // Equals letters plus small_letters (1800 + 240).
  k.shape.letters = 2040;
  m.ends.pairs = 25;
  m.ends.ragged_right = 11;
  m.ends.ragged_left = 3;
  return m;
}

// What the cues measure on the same page turned by half a turn: every first-row count is
// the last-row count of the upright page, the lines are ragged on the other side.
Measured turned(const Measured& u) {
  Measured t = u;
  std::swap(t.library.first_row_disagreements, t.library.last_row_disagreements);
  MarksCue& k = t.marks;
  std::swap(k.beyond_last, k.beyond_first);
  std::swap(k.inside_last, k.inside_first);
  std::swap(k.small_beyond_last, k.small_beyond_first);
  std::swap(k.lines_upright, k.lines_upside_down);
  std::swap(k.reach_last, k.reach_first);
  std::swap(k.band_ink_last, k.band_ink_first);
  std::swap(k.band_peaks_last, k.band_peaks_first);
  k.shape = line_shape_test::blend_with_mirror(u.marks.shape, 0.0);
  // The line-end pair count is kept; only which side is ragged changes.
  std::swap(t.ends.ragged_right, t.ends.ragged_left);
  return t;
}

std::vector<double> features_of(const Measured& m) {
  std::vector<double> f(kModelFeatures);
  orientation_model_features(m.library, m.marks, m.ends, f.data());
  return f;
}

TEST(OrientationModel, MirroredFeaturesAreThoseOfTheTurnedPage) {
  const Measured upright = sample_page();
  const std::vector<double> a = features_of(upright);
  const std::vector<double> b = features_of(turned(upright));
  std::vector<double> mirrored(kModelFeatures), twice(kModelFeatures);
  mirror_orientation_model_features(a.data(), mirrored.data());
  mirror_orientation_model_features(mirrored.data(), twice.data());
  int32_t differing = 0;
  for (int32_t i = 0; i < kModelFeatures; ++i) {
    SCOPED_TRACE(i);
    // A near comparison, because the turned features are computed afresh while the mirror only
    // moves values; applying the mirror twice must match exactly.
    EXPECT_NEAR(mirrored[i], b[i], 1e-12);
    EXPECT_DOUBLE_EQ(twice[i], a[i]);
    EXPECT_TRUE(std::isfinite(a[i]));
    // The sample's pairs hold unequal values, so each paired scalar must differ between the two
    // sides.
    differing += std::fabs(a[i] - b[i]) > 1e-9;
  }
  // Every pair of counts tells the two sides apart.
  EXPECT_GE(differing, kModelPairedScalars);
}

TEST(OrientationModel, FeaturesOfAnEmptyMeasurementAreFinite) {
  // All counts are zero, which exercises every zero guard: share gives 0.5, root_rate gives 0 and
  // log1p gives 0.
  const Measured empty{};
  for (double v : features_of(empty)) EXPECT_TRUE(std::isfinite(v));
}

// Random members of a model, for the tests of the score.
struct RandomModel {
  std::vector<float> mean, scale, w1, b1, w2;
  OrientationNetwork network{};
  // Scales fall between 0.25 and 0.75, so standardising never divides by zero. The network points
  // into this object's vectors.
  RandomModel(int32_t members, int32_t hidden, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    mean.resize(kModelFeatures);
    scale.resize(kModelFeatures);
    w1.resize(static_cast<size_t>(members) * hidden * kModelFeatures);
    b1.resize(static_cast<size_t>(members) * hidden);
    w2.resize(static_cast<size_t>(members) * hidden);
    for (float& v : mean) v = uniform(random) * 0.1f;
    for (float& v : scale) v = 0.5f + uniform(random) * 0.25f;
    for (float& v : w1) v = uniform(random) * 0.3f;
    for (float& v : b1) v = uniform(random);
    for (float& v : w2) v = uniform(random);
    network = OrientationNetwork{members, hidden, mean.data(), scale.data(), w1.data(), b1.data(), w2.data()};
  }
};

// score(turned) = -score(upright), for any weights: no bias can favour a side.
TEST(OrientationModel, ScoreIsAntisymmetric) {
  // One member with three hidden units and seed 7.
  const RandomModel random(1, 3, 7);
  const Measured upright = sample_page();
  const std::vector<double> a = features_of(upright);
  const std::vector<double> b = features_of(turned(upright));
  for (const OrientationNetwork& network : {random.network, builtin_orientation_network()}) {
    const double up = orientation_network_score(network, a.data());
    const double down = orientation_network_score(network, b.data());
    EXPECT_NEAR(up, -down, 1e-9 * (1 + std::fabs(up)));
  }
  // A nonzero score here ensures the antisymmetry check above is not passed trivially by zeros.
  EXPECT_GT(std::fabs(orientation_network_score(random.network, a.data())), 1e-6);
  const OrientationNetwork none{0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(orientation_network_score(none, a.data()), 0.0);
}

// The model's score is its most doubtful member's when all read the same way, and 0 when
// they part.
TEST(OrientationModel, MembersThatPartGiveNoScore) {
  const std::vector<double> a = features_of(sample_page());
  int32_t agreeing = 0, parting = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    // Three members of two hidden units each; over forty seeds, some agree and some part.
    const RandomModel random(3, 2, seed);
    double scores[3];
    for (int32_t m = 0; m < 3; ++m) scores[m] = orientation_member_score(random.network, m, a.data());
    const double score = orientation_network_score(random.network, a.data());
    const bool same_way = (scores[0] > 0) == (scores[1] > 0) && (scores[1] > 0) == (scores[2] > 0);
    if (same_way) {
      ++agreeing;
      double nearest = scores[0];
      for (double s : scores)
        if (std::fabs(s) < std::fabs(nearest)) nearest = s;
      // An exact equality holds, because the network returns one member's value unchanged.
      EXPECT_DOUBLE_EQ(score, nearest);
    } else {
      ++parting;
      EXPECT_EQ(score, 0.0);
    }
  }
  // Forty random models show both cases.
  EXPECT_GT(agreeing, 0);
  EXPECT_GT(parting, 0);
}

TEST(OrientationModel, ANetworkIsBuiltIn) {
  const OrientationNetwork network = builtin_orientation_network();
  ASSERT_GT(network.members, 0);
  ASSERT_GT(network.hidden, 0);
  // standardise divides by each scale, so every one must be positive.
  for (int32_t i = 0; i < kModelFeatures; ++i) EXPECT_GT(network.scale[i], 0.0f);
}

}  // namespace
