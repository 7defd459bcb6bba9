// Line shapes made for the tests of the line-shape cue and of its place in the combination.
#ifndef ORVANE_DECISION_LINE_SHAPE_TEST_SUPPORT_H
#define ORVANE_DECISION_LINE_SHAPE_TEST_SUPPORT_H

#include "decision/marks_cue.h"

namespace line_shape_test {

// The shape blended with the shape of the same page turned by half a turn (each histogram
// reversed, tops and bottoms swapped): weight 1 is the page itself, 1/2 a shape as like an
// upright page as a turned one, 0 the turned page.
inline LineShape blend_with_mirror(const LineShape& shape, double weight) {
  LineShape s = shape;
  for (int32_t b = 0; b < kShapeBins; ++b) {
    const int32_t m = kShapeBins - 1 - b;
    s.ink[b] = weight * shape.ink[b] + (1 - weight) * shape.ink[m];
    s.tops[b] = weight * shape.tops[b] + (1 - weight) * shape.bottoms[m];
    s.bottoms[b] = weight * shape.bottoms[b] + (1 - weight) * shape.tops[m];
    s.marks[b] = weight * shape.marks[b] + (1 - weight) * shape.marks[m];
  }
  return s;
}

}  // namespace line_shape_test

#endif  // ORVANE_DECISION_LINE_SHAPE_TEST_SUPPORT_H
