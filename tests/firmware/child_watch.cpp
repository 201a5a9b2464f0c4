/*
 * Keeps one shared record, Watch, which StartChildWatch resets and fills before a run and
 * StopChildWatch closes after it. Between the two, AllocatePool, FreePool and Exit in the boot
 * services table point at the wrappers here. Each wrapper notes the call, then passes it to the
 * saved firmware function. A block stays recorded until it is freed. Frees of blocks never seen
 * are tallied apart, and the caller's return address decides whether a block or an Exit came from
 * the child.
 */
#include "tests/firmware/child_watch.h"

#include "tests/firmware/harness.h"

namespace harness {

constinit ChildWatch Watch = {};

namespace {

// The range is half open, so an address equal to child_end is not the child's.
bool FromChild(void* return_address) {
  const auto address = reinterpret_cast<uintptr_t>(return_address);
  return address >= Watch.child_start && address < Watch.child_end;
}

EFI_STATUS EFIAPI WatchedAllocatePool(uint32_t pool_type, UINTN size, void** buffer) {
  // Taken before the real call, because it names whoever called AllocatePool; this is how a block
  // gets marked as the child's.
  void* const caller = __builtin_return_address(0);
  const EFI_STATUS status = Watch.real_allocate(pool_type, size, buffer);
  if (EFI_ERROR(status) || Watch.paused) return status;
  ++Watch.allocations;
  // Once the table is full, later blocks are counted in allocations but not kept.
  if (Watch.block_count == kMaxWatchedBlocks) {
    Watch.overflow = true;
    return status;
  }
  Watch.blocks[Watch.block_count++] = {*buffer, size, pool_type, FromChild(caller)};
  return status;
}

EFI_STATUS EFIAPI WatchedFreePool(void* buffer) {
  if (!Watch.paused) {
    ++Watch.frees;
    bool found = false;
    for (UINTN i = 0; i < Watch.block_count; ++i) {
      if (Watch.blocks[i].address == buffer) {
        // Moves the last entry into the freed slot, so blocks do not stay in allocation order.
        Watch.blocks[i] = Watch.blocks[--Watch.block_count];
        found = true;
        break;
      }
    }
    if (!found) {
      // Every unknown free is counted, even past the stored kMaxForeignFrees, so foreign_count can
      // exceed what foreign_frees holds.
      if (Watch.foreign_count < kMaxForeignFrees) {
        Watch.foreign_frees[Watch.foreign_count] = buffer;
      }
      ++Watch.foreign_count;
    }
  }
  return Watch.real_free(buffer);
}

EFI_STATUS EFIAPI WatchedExit(EFI_HANDLE image_handle, EFI_STATUS exit_status, UINTN exit_data_size,
                              CHAR16* exit_data) {
  if (FromChild(__builtin_return_address(0))) {
    Watch.exit_called = true;
    Watch.exit_status = exit_status;
    if (Watch.inside_exit != nullptr) Watch.inside_exit();
  }
  return Watch.real_exit(image_handle, exit_status, exit_data_size, exit_data);
}

}  // namespace

void StartChildWatch(void* image_base, uint64_t image_size) {
  EFI_BOOT_SERVICES* boot = Firmware.boot;
  // inside_exit is set by the caller before the run and must survive the reset below.
  void (*const inside_exit)() = Watch.inside_exit;
  Watch = {};
  Watch.inside_exit = inside_exit;
  Watch.child_start = reinterpret_cast<uintptr_t>(image_base);
  Watch.child_end = Watch.child_start + image_size;
  Watch.real_allocate = boot->AllocatePool;
  Watch.real_free = boot->FreePool;
  Watch.real_exit = boot->Exit;
  boot->AllocatePool = WatchedAllocatePool;
  boot->FreePool = WatchedFreePool;
  boot->Exit = WatchedExit;
  UpdateTableCrc(&boot->Hdr);
  Watch.active = true;
}

void StopChildWatch() {
  if (!Watch.active) return;
  EFI_BOOT_SERVICES* boot = Firmware.boot;
  boot->AllocatePool = Watch.real_allocate;
  boot->FreePool = Watch.real_free;
  boot->Exit = Watch.real_exit;
  UpdateTableCrc(&boot->Hdr);
  Watch.active = false;
}

}  // namespace harness
