// Pool blocks in the image's memory type, byte copying, GUID comparison and
// reads of the first MiB, where real-mode code keeps its data.
#pragma once

#include "runtime/app_globals.h"

namespace mg {

// A new pool block of `size` bytes with undefined contents, or null.
[[nodiscard]] void* PoolAllocate(efi::UINTN size);
// As PoolAllocate, with every byte zero.
[[nodiscard]] void* PoolAllocateZeroed(efi::UINTN size);
// Returns the block to the firmware; a null block is passed on as it is.
efi::EFI_STATUS PoolFree(void* block);
// Moves the block's bytes into a new block of `new_size`. The old block is
// always freed, also when the new one cannot be had (the result is null then).
[[nodiscard]] void* PoolResize(void* old_block, efi::UINTN old_size, efi::UINTN new_size);

// Byte copy; source and destination may overlap either way.
void MemoryCopy(void* destination, const void* source, efi::UINTN size);
void MemoryFill(void* buffer, efi::UINTN size, uint8_t value);
void MemoryZero(void* buffer, efi::UINTN size);

// 0 when the two GUIDs are identical, non-zero otherwise.
[[nodiscard]] efi::INTN GuidsEqual(const efi::EFI_GUID* a, const efi::EFI_GUID* b);

// The end of the memory that real-mode segment:offset addresses reach.
inline constexpr uint32_t kLowMemoryEnd = 0x100000;

// Where physical address 0 lies for this program: 0 in firmware, which maps
// memory one to one; host tests point it at a buffer standing for the
// first MiB.
extern constinit uintptr_t LowMemoryBase;

// The byte at physical `address`, which must lie below kLowMemoryEnd.
[[nodiscard]] uint8_t ReadLowMemory(uint32_t address);

}  // namespace mg
