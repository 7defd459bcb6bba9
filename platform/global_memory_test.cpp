/*
 * Checks the global memory contract through its public calls only: zero-filled blocks of the asked
 * size, handles that are not pointers, counted locks, valid zero-byte blocks, refusal of null,
 * freed, stale and made-up handles by every call, and concurrent use from eight threads. Each test
 * frees what it allocates.
 */
#include "global_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(GlobalMemory, BlockIsZeroFilledAndSizedAsAsked) {
  HGLOBAL block = GlobalAlloc(GHND, 100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 100u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0) << i;
  // One lock undone brings the count to 0, so 0 here is success, not a refused handle.
  EXPECT_EQ(GlobalUnlock(block), 0);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, HandleIsNotThePointer) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
  void* bytes = GlobalLock(block);
  EXPECT_NE(bytes, block);
  GlobalUnlock(block);
  GlobalFree(block);
}

TEST(GlobalMemory, LocksCount) {
  HGLOBAL block = GlobalAlloc(GHND, 8);
  void* first = GlobalLock(block);
  void* second = GlobalLock(block);
  EXPECT_EQ(first, second);
  EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 2u);
  EXPECT_NE(GlobalUnlock(block), 0);  // still locked once
  EXPECT_EQ(GlobalUnlock(block), 0);  // now unlocked
  EXPECT_EQ(GlobalUnlock(block), 0);  // was not locked
  EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);
  GlobalFree(block);
}

TEST(GlobalMemory, ZeroByteBlockIsAValidHandle) {
  HGLOBAL block = GlobalAlloc(GHND, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  // 0 means a valid handle with no lock held; a bad handle would give GMEM_INVALID_HANDLE instead.
  EXPECT_EQ(GlobalFlags(block), 0u);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, BadHandlesAreRefused) {
  HGLOBAL freed = GlobalAlloc(GHND, 32);
  ASSERT_EQ(GlobalFree(freed), nullptr);
  // The freed slot is handed to a new block: the old handle must still be refused.
  HGLOBAL reused = GlobalAlloc(GHND, 32);
  // Freeing raised the slot's generation, so even when the new block takes the same slot its
  // handle differs from the freed one.
  ASSERT_NE(reused, freed);

  int on_stack = 0;
  // 1 and all-ones fail the tag check; 0x5 and 0x7FFFFFF5 carry the tag, so only the slot index or
  // generation check can refuse them.
  const HGLOBAL bad[] = {
      nullptr,
      freed,
      reinterpret_cast<HGLOBAL>(&on_stack),
      reinterpret_cast<HGLOBAL>(std::uintptr_t{1}),
      reinterpret_cast<HGLOBAL>(std::uintptr_t{0x5}),
      reinterpret_cast<HGLOBAL>(std::uintptr_t{0x7FFFFFF5}),
      reinterpret_cast<HGLOBAL>(~std::uintptr_t{0}),
  };
  for (HGLOBAL handle : bad) {
    SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(handle));
    EXPECT_EQ(GlobalLock(handle), nullptr);
    EXPECT_EQ(GlobalUnlock(handle), 0);
    EXPECT_EQ(GlobalSize(handle), 0u);
    EXPECT_EQ(GlobalFlags(handle), static_cast<UINT>(GMEM_INVALID_HANDLE));
    EXPECT_EQ(GlobalFree(handle), handle);
  }
  // The block that took the freed slot is untouched by all of that.
  EXPECT_EQ(GlobalSize(reused), 32u);
  EXPECT_EQ(GlobalFree(reused), nullptr);
  // The second free finds the generation raised by the first and hands the handle back.
  EXPECT_EQ(GlobalFree(reused), reused);  // double free refused
}

TEST(GlobalMemory, ManyThreadsAllocateLockAndRefuseAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      HGLOBAL stale = nullptr;
      for (int i = 0; i < kRounds; ++i) {
        HGLOBAL block = GlobalAlloc(GHND, 64);
        auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
        if (bytes == nullptr) { ++failures; continue; }
        // t + 1 differs from the zero fill and from every other thread's value, so bytes written
        // by another thread would show in the check below.
        std::memset(bytes, t + 1, 64);
        GlobalUnlock(block);
        // A stale handle of this thread must stay refused while other threads reuse slots.
        if (stale != nullptr && (GlobalLock(stale) != nullptr || GlobalFree(stale) != stale)) ++failures;
        bytes = static_cast<unsigned char*>(GlobalLock(block));
        for (int k = 0; k < 64; ++k) {
          if (bytes[k] != t + 1) { ++failures; break; }
        }
        GlobalUnlock(block);
        // The block becomes stale only after it is freed, so the next round tests a handle this
        // thread has given up while other threads may be reusing its slot.
        if (GlobalFree(block) != nullptr) ++failures;
        stale = block;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
