/*
 * Owns AppGlobals and LowMemoryBase, and passes each pool request to the boot services recorded in
 * AppGlobals, in its recorded memory type, so pool calls need start-up to have run.
 * PoolAllocateZeroed and PoolResize build on PoolAllocate and PoolFree.
 */
#include "runtime/memory.h"

using namespace efi;

namespace mg {

constinit AppGlobalsState AppGlobals{};
constinit uintptr_t LowMemoryBase = 0;

void* PoolAllocate(UINTN size) {
  void* block = nullptr;
  if (EFI_ERROR(AppGlobals.boot_services->AllocatePool(AppGlobals.pool_memory_type, size, &block)))
    return nullptr;
  return block;
}

void* PoolAllocateZeroed(UINTN size) {
  void* block = PoolAllocate(size);
  // A zero-size request skips the fill.
  if (block != nullptr && size != 0) MemoryZero(block, size);
  return block;
}

[[gnu::noinline]] EFI_STATUS PoolFree(void* block) {
  return AppGlobals.boot_services->FreePool(block);
}

// Growing 10 bytes to 16 copies 10, and shrinking to 4 copies 4; a new_size of 0 frees the old
// block and returns null.
void* PoolResize(void* old_block, UINTN old_size, UINTN new_size) {
  void* new_block = new_size != 0 ? PoolAllocate(new_size) : nullptr;
  if (old_block == nullptr) return new_block;
  if (new_block != nullptr)
    MemoryCopy(new_block, old_block, old_size < new_size ? old_size : new_size);
  PoolFree(old_block);
  return new_block;
}

void MemoryCopy(void* destination, const void* source, UINTN size) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  // Copying downwards is only needed when the destination starts inside the source.
  if (from < to && to < from + size) {
    while (size-- != 0) to[size] = from[size];
  } else {
    for (UINTN i = 0; i < size; ++i) to[i] = from[i];
  }
}

void MemoryFill(void* buffer, UINTN size, uint8_t value) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (UINTN i = 0; i < size; ++i) bytes[i] = value;
}

void MemoryZero(void* buffer, UINTN size) { MemoryFill(buffer, size, 0); }

// Copying into words reads GUIDs at any alignment; OR-ing the four word differences gives zero
// only when all 16 bytes agree, and its sign means nothing.
INTN GuidsEqual(const EFI_GUID* a, const EFI_GUID* b) {
  uint32_t wa[4];
  uint32_t wb[4];
  MemoryCopy(wa, a, sizeof wa);
  MemoryCopy(wb, b, sizeof wb);
  INTN result = 0;
  for (int i = 0; i < 4; ++i) result |= static_cast<INTN>(static_cast<int32_t>(wa[i] - wb[i]));
  return result;
}

uint8_t ReadLowMemory(uint32_t address) {
  // An integer sum, so that address 0 of the firmware is no null pointer
  // arithmetic for the compiler to reason about.
  return *reinterpret_cast<const uint8_t*>(LowMemoryBase + address);
}

}  // namespace mg
