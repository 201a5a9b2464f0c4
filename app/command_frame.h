// The frame every shell command of this project runs in, and what runs
// inside it may use: the message table and the firmware's BBS table.
#pragma once

#include "efi/hii.h"
#include "efi/legacy_bios.h"
#include "runtime/app_globals.h"

namespace mg {

// The registered message table, from a successful open to the close.
extern constinit efi::EFI_HII_HANDLE CommandHiiHandle;

// Binds the shell, drops empty arguments and registers the message table
// under a GUID derived from `package_guid`; then runs `body` and undoes
// all of that. The result is `body`'s, or the failure of a step before it.
efi::EFI_STATUS RunShellCommand(efi::EFI_HANDLE image_handle, efi::EFI_SYSTEM_TABLE* system_table,
                                const efi::EFI_GUID* package_guid, efi::EFI_STATUS (*body)());

// The Legacy BIOS protocol and its BBS table, as GetBbsInfo hands it over.
struct LegacyBbsTable {
  efi::EFI_LEGACY_BIOS_PROTOCOL* legacy_bios;
  uint16_t count;
  efi::BBS_TABLE* table;  // null only when count is 0
};

// Locates the protocol and reads its table. On failure prints why and
// returns the status to end with: Unsupported without the protocol,
// GetBbsInfo's failure, or Not Found for a counted table that is missing.
efi::EFI_STATUS LocateBbsTable(LegacyBbsTable* ret_bbs);

}  // namespace mg
