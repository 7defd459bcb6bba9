// The global memory stand-in: a table of slots behind one mutex.
#include "global_memory.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Handles carry this tag in their low bits so that small integers and ordinary
// pointers decode as nothing.
constexpr std::uint64_t kHandleTag = 0x5;
constexpr std::uint64_t kTagMask = 0xF;
constexpr unsigned kMaxLockCount = 0xFF;

struct Slot {
  unsigned char* bytes = nullptr;
  std::size_t size = 0;
  std::uint32_t generation = 0;
  unsigned lock_count = 0;
  bool in_use = false;
};

struct BlockTable {
  std::mutex mutex;
  std::vector<Slot> slots;
  std::vector<std::uint32_t> free_slots;
};

BlockTable& table() {
  // Never destroyed: blocks may be freed by other modules' static destructors.
  static BlockTable* instance = new BlockTable;
  return *instance;
}

HGLOBAL make_handle(std::uint32_t index, std::uint32_t generation) {
  std::uint64_t value = (std::uint64_t{generation} << 32) | (std::uint64_t{index} << 4) | kHandleTag;
  return reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(value));
}

// Returns the slot a handle names, or null when the handle is null, made up or stale.
// The caller holds the table's mutex.
Slot* find_slot(BlockTable& t, HGLOBAL handle) {
  std::uint64_t value = reinterpret_cast<std::uintptr_t>(handle);
  if ((value & kTagMask) != kHandleTag) return nullptr;
  std::uint64_t index = (value >> 4) & 0x0FFFFFFF;
  std::uint32_t generation = static_cast<std::uint32_t>(value >> 32);
  if (index >= t.slots.size()) return nullptr;
  Slot& slot = t.slots[index];
  if (!slot.in_use || slot.generation != generation) return nullptr;
  return &slot;
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT /*flags*/, SIZE_T bytes) {
  // One extra byte keeps a zero-byte block distinct from a failed allocation.
  unsigned char* storage = static_cast<unsigned char*>(std::calloc(bytes + 1, 1));
  if (storage == nullptr || bytes + 1 == 0) {
    std::free(storage);
    return nullptr;
  }
  BlockTable& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  std::uint32_t index;
  if (!t.free_slots.empty()) {
    index = t.free_slots.back();
    t.free_slots.pop_back();
  } else {
    if (t.slots.size() >= 0x0FFFFFFF) {
      std::free(storage);
      return nullptr;
    }
    index = static_cast<std::uint32_t>(t.slots.size());
    t.slots.emplace_back();
  }
  Slot& slot = t.slots[index];
  slot.bytes = storage;
  slot.size = bytes;
  slot.lock_count = 0;
  slot.in_use = true;
  return make_handle(index, slot.generation);
}

LPVOID GlobalLock(HGLOBAL block) {
  BlockTable& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  Slot* slot = find_slot(t, block);
  if (slot == nullptr) return nullptr;
  if (slot->lock_count < kMaxLockCount) ++slot->lock_count;
  return slot->bytes;
}

BOOL GlobalUnlock(HGLOBAL block) {
  BlockTable& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  Slot* slot = find_slot(t, block);
  if (slot == nullptr || slot->lock_count == 0) return 0;
  --slot->lock_count;
  return slot->lock_count > 0 ? 1 : 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block == nullptr) return nullptr;
  unsigned char* storage;
  {
    BlockTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    Slot* slot = find_slot(t, block);
    if (slot == nullptr) return block;
    storage = slot->bytes;
    slot->bytes = nullptr;
    slot->size = 0;
    slot->lock_count = 0;
    slot->in_use = false;
    ++slot->generation;
    t.free_slots.push_back(static_cast<std::uint32_t>(slot - t.slots.data()));
  }
  std::free(storage);
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL block) {
  BlockTable& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  Slot* slot = find_slot(t, block);
  return slot == nullptr ? 0 : slot->size;
}

UINT GlobalFlags(HGLOBAL block) {
  BlockTable& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  Slot* slot = find_slot(t, block);
  return slot == nullptr ? GMEM_INVALID_HANDLE : slot->lock_count;
}

}  // extern "C"
