// Registration of the message packages with the firmware's HII database,
// reference-counted for the length of a run.
#pragma once

#include "efi/hii.h"
#include "runtime/app_globals.h"

namespace mg {

// The HII protocol instances, searched for once per run; a failed search is
// repeated on the next call.
struct HiiProtocolsState {
  bool located = false;
  efi::EFI_HII_DATABASE_PROTOCOL* database = nullptr;
  efi::EFI_HII_STRING_PROTOCOL* string = nullptr;
};
extern constinit HiiProtocolsState HiiProtocols;

// The registered package list. A failed registration, and the close that
// removes the list, leave it as never opened, so a later open registers anew.
struct MessageTableState {
  bool opened = false;
  efi::EFI_HII_HANDLE handle = nullptr;
  uint64_t references = 0;
  // The database that holds the list, which the last close removes it from.
  efi::EFI_HII_DATABASE_PROTOCOL* database = nullptr;
};
extern constinit MessageTableState MessageTable;

// Finds the HII Database and HII String protocols unless already found.
efi::EFI_STATUS LocateHiiProtocols();

// A package list in a new pool block (freed by the caller) under `guid`:
// the packages of `count` arrays, each a u32 length that counts itself
// followed by whole packages, then an end package. Null when the pool is
// exhausted or a length prefix is below 4 or the list would pass 4 GiB.
[[nodiscard]] efi::EFI_HII_PACKAGE_LIST_HEADER* BuildPackageList(efi::UINTN count,
                                                                 const efi::EFI_GUID* guid,
                                                                 const uint8_t* const* arrays);

// Registers `packages` (length-prefixed, like MessagePackages) under a
// per-run GUID derived from `base_guid`, or adds a reference when already
// registered; `*ret_handle` receives the package list's handle.
[[nodiscard]] efi::EFI_STATUS OpenMessageTable(efi::EFI_HII_HANDLE* ret_handle,
                                               const uint8_t* packages,
                                               const efi::EFI_GUID* base_guid);

// Drops a reference; the last one removes the package list.
efi::EFI_STATUS CloseMessageTable();

}  // namespace mg
