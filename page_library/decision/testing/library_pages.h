// Test helpers: rendered pages as the library holds them, and the same pages turned by
// quarter turns, for the tests of the decisions that read pages lying any way.
#ifndef ORVANE_DECISION_TESTING_LIBRARY_PAGES_H
#define ORVANE_DECISION_TESTING_LIBRARY_PAGES_H

#include <gtest/gtest.h>

#include <cstdint>

#include "decision/quarter_turn.h"
#include "frame/allocator.h"
#include "frame/page_bitmap.h"
#include "frame/status.h"
#include "text_page.h"

namespace decisiontest {

// A rendered page as the library holds it (bottom-up rows); release it with release().
inline PageBitmap* library_page(const textpage::BilevelPage& rendered) {
  HGLOBAL block = textpage::to_dib(rendered);
  PageBitmap* page = page_bitmap_from_dib(block);
  GlobalFree(block);
  return page;
}

inline void release(PageBitmap* page) {
  page_bitmap_clear(page);
  zero_free(page);
}

// The page turned clockwise by quarters (as seen), into a new page (clear it with
// page_bitmap_clear).
inline PageBitmap turned_by(const PageBitmap& page, int32_t quarters) {
  PageBitmap current{};
  EXPECT_EQ(page_bitmap_copy(&page, &current), STATUS_OK);
  for (int32_t k = 0; k < quarters; ++k) {
    PageBitmap next{};
    EXPECT_EQ(turn_page_quarter_clockwise(&current, &next), STATUS_OK);
    page_bitmap_clear(&current);
    current = next;
  }
  return current;
}

}  // namespace decisiontest

#endif  // ORVANE_DECISION_TESTING_LIBRARY_PAGES_H
