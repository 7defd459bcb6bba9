#include "allocator.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<int64_t> g_calls{0};
std::atomic<int64_t> g_fail_at_call{0};  // absolute call number that fails; 0 = none
std::atomic<int64_t> g_outstanding{0};

}  // namespace

void* zero_alloc(int64_t count, int64_t size) {
  if (count <= 0 || size <= 0) return nullptr;
  int64_t call = g_calls.fetch_add(1) + 1;
  int64_t fail_at = g_fail_at_call.load();
  if (fail_at != 0 && call == fail_at) return nullptr;
  if (count > INT64_MAX / size) return nullptr;
  int64_t bytes = count * size;
  if (static_cast<uint64_t>(bytes) > SIZE_MAX) return nullptr;
  void* block = std::calloc(static_cast<size_t>(count), static_cast<size_t>(size));
  if (block != nullptr) g_outstanding.fetch_add(1);
  return block;
}

void zero_free(void* block) {
  if (block == nullptr) return;
  g_outstanding.fetch_sub(1);
  std::free(block);
}

void alloc_fail_at(int64_t nth) { g_fail_at_call.store(nth <= 0 ? 0 : g_calls.load() + nth); }

int64_t alloc_call_count() { return g_calls.load(); }

int64_t alloc_outstanding() { return g_outstanding.load(); }
