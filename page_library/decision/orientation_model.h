// The learned orientation model: small networks that read what the cues measured (the line
// shape's four histograms, the library's two counters, the marks, the letters' reach, the
// bands' weight, the line ends) and score how much more the page looks upright than turned.
//
// Each network's score is antisymmetric by construction: score = g(x) - g(mirror(x)), where
// x is the page's feature vector, mirror(x) the vector the same page has when turned by
// half a turn (histograms reversed, tops and bottoms swapped, every first-row count traded
// for its last-row count, ragged right for ragged left) and g a network with one hidden
// layer. A turned page therefore scores exactly the negative of its upright self, and no
// bias can favour either side.
//
// The model is several such networks (members), each learned from its own resample of the
// pages, some reading every feature, one only the scalars and one only the histograms (its
// other inputs have weight 0). Its score is the most doubtful member's, and 0 when they do
// not all read the same way: members that look at the page differently rarely err together.
// (On a blurred, lightly thresholded Greek page at 150 dpi whose body text had broken into
// specks, the members reading everything agreed on the wrong side; the two partial views
// leaned that way only weakly.)
// The weights (orientation_model_weights.inc) are made by bench/eval/learn_orientation_model
// from rendered pages of seeds 100 and up, never those the evaluation checks on.
#ifndef ORVANE_DECISION_ORIENTATION_MODEL_H
#define ORVANE_DECISION_ORIENTATION_MODEL_H

#include <cstdint>

#include "decision/line_ends_cue.h"
#include "decision/line_shape_cue.h"
#include "decision/marks_cue.h"
#include "frame/orientation_decision.h"

// Scalars beside the four histograms: nine pairs that a half turn swaps, then six that it
// keeps.
constexpr int32_t kModelPairedScalars = 18;
constexpr int32_t kModelKeptScalars = 6;
constexpr int32_t kModelFeatures = kShapeFeatures + kModelPairedScalars + kModelKeptScalars;

// The page's feature vector (kModelFeatures values) from the cues' measurements.
void orientation_model_features(const OrientationVote& library, const MarksCue& marks, const LineEndsCue& ends,
                                double* features);

// The vector of the same page turned by half a turn.
void mirror_orientation_model_features(const double* features, double* mirrored);

// The model: several networks of one shape, each learned from its own resample of the
// pages. Inputs are standardised ((x - mean) / scale, shared by all), then for each member
// hidden = tanh(w1 * input + b1) and g = w2 . hidden. The arrays are the caller's.
struct OrientationNetwork {
  int32_t members;      // networks, 0 for no model
  int32_t hidden;       // hidden units of each
  const float* mean;    // kModelFeatures
  const float* scale;   // kModelFeatures
  const float* w1;      // members x hidden x kModelFeatures, row by row
  const float* b1;      // members x hidden
  const float* w2;      // members x hidden
};

// One member's g(x) - g(mirror(x)): positive reads upright.
double orientation_member_score(const OrientationNetwork& network, int32_t member, const double* features);

// The model's score: the members' score nearest zero when they all read the same way, 0
// when they do not (or there is no model). Members learned from different resamples agree
// on pages like those they learned from and part on pages unlike them (print broken
// beyond reading, a kind of page the renders never showed), so the cautious score is
// small exactly where the model has not earned trust.
double orientation_network_score(const OrientationNetwork& network, const double* features);

// The built-in model, learned from rendered pages (members is 0 when none is built in).
OrientationNetwork builtin_orientation_network();

#endif  // ORVANE_DECISION_ORIENTATION_MODEL_H
