/*
 * Tests the allocator's zero-filling, alignment, block and byte counts, refusal of empty or
 * overflowing sizes, one-call fault injection and peak tracking. Each test compares against
 * counters read at its start, because the counters are process-wide and other tests move them.
 */
#include "frame/allocator.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Allocator, BlocksAreZeroFilledAndCounted) {
  const int64_t blocks = alloc_outstanding();
  const int64_t bytes = alloc_outstanding_bytes();
  auto* values = zero_alloc_array<int32_t>(1000);
  ASSERT_NE(values, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(values[i], 0);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values) % alignof(std::max_align_t), 0u);
  EXPECT_EQ(alloc_outstanding(), blocks + 1);
  // 1000 int32 values make 4000 bytes; the size header is not counted.
  EXPECT_EQ(alloc_outstanding_bytes(), bytes + 4000);
  zero_free(values);
  EXPECT_EQ(alloc_outstanding(), blocks);
  EXPECT_EQ(alloc_outstanding_bytes(), bytes);
  zero_free(nullptr);
  EXPECT_EQ(alloc_outstanding(), blocks);
}

TEST(Allocator, RefusesEmptyAndOverflowingSizes) {
  struct Case { int64_t count, size; };
  // Zero or negative counts and sizes are refused before the call is counted; the last two
  // overflow the product check.
  const Case cases[] = {{0, 4}, {4, 0}, {-1, 4}, {4, -8}, {INT64_MAX, 2}, {INT64_MAX / 2, 3}};
  const int64_t blocks = alloc_outstanding();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(zero_alloc(c.count, c.size), nullptr);
  }
  EXPECT_EQ(alloc_outstanding(), blocks);
}

TEST(Allocator, FailsExactlyTheNthCallFromNow) {
  // The failing call is the current call count plus 3, so only the third call below returns null.
  alloc_fail_at(3);
  void* first = zero_alloc(1, 8);
  void* second = zero_alloc(1, 8);
  void* third = zero_alloc(1, 8);
  void* fourth = zero_alloc(1, 8);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(third, nullptr);
  EXPECT_NE(fourth, nullptr);
  alloc_fail_at(0);
  for (void* block : {first, second, fourth}) zero_free(block);
}

TEST(Allocator, PeakFollowsTheMostHeldAtOnce) {
  alloc_reset_peak();
  const int64_t base = alloc_outstanding_bytes();
  void* a = zero_alloc(1, 1000);
  void* b = zero_alloc(1, 500);
  zero_free(a);
  void* c = zero_alloc(1, 200);
  // The peak is 1000 + 500 held together; after a is freed, c brings the total only to 700.
  EXPECT_EQ(alloc_peak_bytes(), base + 1500);
  zero_free(b);
  zero_free(c);
  alloc_reset_peak();
  EXPECT_EQ(alloc_peak_bytes(), base);
}

}  // namespace
