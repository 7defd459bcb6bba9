#include "allocator.h"

#include <atomic>
#include <cstdlib>
#include <cstddef>
#include <cstring>

namespace {

std::atomic<int64_t> g_calls{0};
std::atomic<int64_t> g_fail_at_call{0};  // absolute call number that fails; 0 = none
std::atomic<int64_t> g_outstanding{0};
std::atomic<int64_t> g_outstanding_bytes{0};
std::atomic<int64_t> g_peak_bytes{0};

// Every block carries its size in a header of its own, so that the byte count needs no
// help from the C library. The header keeps the block aligned for any type.
constexpr int64_t kHeaderBytes = alignof(std::max_align_t);

void note_bytes(int64_t delta) {
  int64_t now = g_outstanding_bytes.fetch_add(delta) + delta;
  int64_t peak = g_peak_bytes.load();
  while (now > peak && !g_peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* zero_alloc(int64_t count, int64_t size) {
  if (count <= 0 || size <= 0) return nullptr;
  int64_t call = g_calls.fetch_add(1) + 1;
  int64_t fail_at = g_fail_at_call.load();
  if (fail_at != 0 && call == fail_at) return nullptr;
  if (count > (INT64_MAX - kHeaderBytes) / size) return nullptr;
  int64_t bytes = count * size;
  if (static_cast<uint64_t>(bytes + kHeaderBytes) > SIZE_MAX) return nullptr;
  auto* base = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(bytes + kHeaderBytes)));
  if (base == nullptr) return nullptr;
  std::memcpy(base, &bytes, sizeof bytes);
  g_outstanding.fetch_add(1);
  note_bytes(bytes);
  return base + kHeaderBytes;
}

void zero_free(void* block) {
  if (block == nullptr) return;
  unsigned char* base = static_cast<unsigned char*>(block) - kHeaderBytes;
  int64_t bytes;
  std::memcpy(&bytes, base, sizeof bytes);
  g_outstanding.fetch_sub(1);
  note_bytes(-bytes);
  std::free(base);
}

void alloc_fail_at(int64_t nth) { g_fail_at_call.store(nth <= 0 ? 0 : g_calls.load() + nth); }

int64_t alloc_call_count() { return g_calls.load(); }

int64_t alloc_outstanding() { return g_outstanding.load(); }

int64_t alloc_outstanding_bytes() { return g_outstanding_bytes.load(); }

int64_t alloc_peak_bytes() { return g_peak_bytes.load(); }

void alloc_reset_peak() { g_peak_bytes.store(g_outstanding_bytes.load()); }
