// Watches the boot services a child image calls while it runs: every pool
// block taken and returned, and Exit. The harness puts its own functions into
// the boot services table for the length of StartImage (and fixes the
// table's CRC each way), so the firmware's allocator still does the work.
#pragma once

#include "efi/system_table.h"

namespace harness {

using namespace efi;

inline constexpr UINTN kMaxWatchedBlocks = 512;
inline constexpr UINTN kMaxForeignFrees = 64;

struct WatchedBlock {
  void* address;
  UINTN size;
  uint32_t memory_type;
  bool by_child;  // AllocatePool was called from inside the child's image
};

struct ChildWatch {
  EFI_ALLOCATE_POOL real_allocate;
  EFI_FREE_POOL real_free;
  EFI_EXIT real_exit;
  uintptr_t child_start;
  uintptr_t child_end;
  bool active;
  bool paused;  // while the harness itself calls the firmware from a probe
  // Blocks taken during the run and not yet returned.
  WatchedBlock blocks[kMaxWatchedBlocks];
  UINTN block_count;
  bool overflow;
  UINTN allocations;
  UINTN frees;
  // Blocks returned during the run that were taken before it.
  void* foreign_frees[kMaxForeignFrees];
  UINTN foreign_count;
  bool exit_called;
  EFI_STATUS exit_status;
  // Run when the child calls Exit, before the firmware unwinds it.
  void (*inside_exit)();
};
extern constinit ChildWatch Watch;

// Starts watching calls for the child image [image_base, image_base + size).
void StartChildWatch(void* image_base, uint64_t image_size);
void StopChildWatch();

}  // namespace harness
