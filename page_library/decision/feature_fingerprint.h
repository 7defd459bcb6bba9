// Fingerprints of the features that the learned tables read. The line-shape prototypes
// (line_shape_prototypes.inc) and the orientation model's weights
// (orientation_model_weights.inc) were learned from feature vectors made by
// line_shape_features and orientation_model_features; a table read through features made
// another way reads noise. Each learner writes the fingerprint of the features it learned
// from into its table, and a test compares it with the fingerprint of the features the code
// makes now: change the features, and the test fails until the table is learned again.
#ifndef ORVANE_DECISION_FEATURE_FINGERPRINT_H
#define ORVANE_DECISION_FEATURE_FINGERPRINT_H

#include <cstdint>

// line_shape_features of a fixed, made-up line shape, hashed (FNV-1a over the values in
// millionths).
uint32_t line_shape_feature_fingerprint();

// orientation_model_features of fixed, made-up measurements, hashed the same way.
uint32_t model_feature_fingerprint();

// The fingerprints the built-in tables carry: those of the features they were learned from.
uint32_t builtin_line_shape_feature_fingerprint();
uint32_t builtin_model_feature_fingerprint();

#endif  // ORVANE_DECISION_FEATURE_FINGERPRINT_H
