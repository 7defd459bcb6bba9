// Test helper: whether two analyses found the same components, each in the same place and
// on the same line (a session's kept tables must give what a fresh analysis gives).
#ifndef ORVANE_FRAME_TESTING_COMPONENT_MATCH_H
#define ORVANE_FRAME_TESTING_COMPONENT_MATCH_H

#include <gtest/gtest.h>

#include <cstdint>

#include "components/component_list.h"

namespace drawtest {

inline ::testing::AssertionResult same_components(const ComponentList& got, const ComponentList& want) {
  if (got.count != want.count) {
    return ::testing::AssertionFailure() << got.count << " components, expected " << want.count;
  }
  for (int32_t k = 0; k < got.count; ++k) {
    const Component& a = got.items[k];
    const Component& b = want.items[k];
    if (a.left != b.left || a.right != b.right || a.first_row != b.first_row || a.last_row != b.last_row ||
        a.line_index != b.line_index) {
      return ::testing::AssertionFailure() << "component " << k << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace drawtest

#endif  // ORVANE_FRAME_TESTING_COMPONENT_MATCH_H
