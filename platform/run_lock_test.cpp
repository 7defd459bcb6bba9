/*
 * Checks the run lock's two promises: it serialises threads, shown by an unguarded counter
 * reaching exactly four times twenty thousand, and a holding thread may enter again and keeps the
 * lock until its last leave.
 */
#include "run_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(RunLock, SerialisesThreads) {
  RunLock* lock = run_lock_create();
  ASSERT_NE(lock, nullptr);
  long counter = 0;  // deliberately not atomic: the lock must protect it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        run_lock_enter(lock);
        counter = counter + 1;
        run_lock_leave(lock);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
  run_lock_delete(lock);
}

TEST(RunLock, HolderMayReenterAndKeepsItUntilTheLastLeave) {
  RunLock* lock = run_lock_create();
  run_lock_enter(lock);
  run_lock_enter(lock);  // would deadlock if the lock were not re-entrant
  run_lock_leave(lock);  // still held once
  std::atomic<bool> entered{false};
  std::thread other([&] {
    run_lock_enter(lock);
    entered = true;
    run_lock_leave(lock);
  });
  // The pause gives the other thread time to try entering; entered staying false shows it is
  // blocked while one hold remains.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load());
  run_lock_leave(lock);
  other.join();
  EXPECT_TRUE(entered.load());
  run_lock_delete(lock);
}

}  // namespace
