#include "decision/feature_fingerprint.h"

#include <gtest/gtest.h>

namespace {

// The learned tables read the features the code makes now; when the features change, the
// tables must be learned again (their learners write the new fingerprint).
TEST(FeatureFingerprint, TheLearnedTablesReadTheFeaturesTheCodeMakes) {
  EXPECT_EQ(line_shape_feature_fingerprint(), builtin_line_shape_feature_fingerprint())
      << "line_shape_features changed: learn the prototypes again with bench/eval/learn_line_shapes";
  EXPECT_EQ(model_feature_fingerprint(), builtin_model_feature_fingerprint())
      << "orientation_model_features changed: learn the weights again with bench/eval/learn_orientation_model";
}

TEST(FeatureFingerprint, TellsTheTwoFeatureSetsApartAndIsStable) {
  EXPECT_NE(line_shape_feature_fingerprint(), model_feature_fingerprint());
  EXPECT_EQ(line_shape_feature_fingerprint(), line_shape_feature_fingerprint());
  EXPECT_EQ(model_feature_fingerprint(), model_feature_fingerprint());
}

}  // namespace
