// Pool blocks in the image's memory type, byte copying and GUID comparison.
#pragma once

#include "runtime/app_globals.h"

namespace mg {

// A new pool block of `size` bytes with undefined contents, or null.
[[nodiscard]] void* PoolAllocate(UINTN size);
// As PoolAllocate, with every byte zero.
[[nodiscard]] void* PoolAllocateZeroed(UINTN size);
// Returns the block to the firmware; a null block is passed on as it is.
EFI_STATUS PoolFree(void* block);
// Moves the block's bytes into a new block of `new_size`. The old block is
// always freed, also when the new one cannot be had (the result is null then).
[[nodiscard]] void* PoolResize(void* old_block, UINTN old_size, UINTN new_size);

// Byte copy; source and destination may overlap either way.
void MemoryCopy(void* destination, const void* source, UINTN size);
void MemoryFill(void* buffer, UINTN size, uint8_t value);
void MemoryZero(void* buffer, UINTN size);

// 0 when the two GUIDs are identical, non-zero otherwise.
[[nodiscard]] INTN GuidsEqual(const EFI_GUID* a, const EFI_GUID* b);

}  // namespace mg
