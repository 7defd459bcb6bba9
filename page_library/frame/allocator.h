// The page library's one allocator. Every allocation of the library goes through it.
//
// Memory is zero-filled. Tests can make the Nth call from now fail, to walk every
// out-of-memory path, and can read how many blocks are outstanding, to prove that a
// failing path released everything it built.
#ifndef ORVANE_FRAME_ALLOCATOR_H
#define ORVANE_FRAME_ALLOCATOR_H

#include <cstdint>

// Returns count × size zero-filled bytes, or null when memory is short, when the product
// overflows, or when a test has made this call fail. A count or size of 0 or less gives
// null without counting as a failure.
//   count, size: element count and element size in bytes.
void* zero_alloc(int64_t count, int64_t size);

// Typed convenience: zero_alloc(count, sizeof(T)).
template <typename T>
T* zero_alloc_array(int64_t count) {
  return static_cast<T*>(zero_alloc(count, static_cast<int64_t>(sizeof(T))));
}

// Frees a block from zero_alloc. A null pointer does nothing.
void zero_free(void* block);

// Test control. Makes the nth call of zero_alloc from now (1 = the next one) return null;
// 0 switches the fault off. Only that one call fails. The setting is process-wide.
void alloc_fail_at(int64_t nth);
// Number of zero_alloc calls made so far (successful or not), process-wide.
int64_t alloc_call_count();
// Number of blocks handed out and not yet freed, process-wide.
int64_t alloc_outstanding();
// Bytes held in blocks handed out and not yet freed, and the most held at once since the
// last alloc_reset_peak(), process-wide. For benchmarks that report peak memory.
int64_t alloc_outstanding_bytes();
int64_t alloc_peak_bytes();
void alloc_reset_peak();

#endif  // ORVANE_FRAME_ALLOCATOR_H
