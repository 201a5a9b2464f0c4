// bbslist: shows the firmware's BBS table as the command finds it, one
// row per entry not marked "ignore", then the entry that each keyword of
// the command would start. It only reads the table.
#pragma once

#include "efi/legacy_bios.h"
#include "runtime/app_globals.h"

namespace mg {

// Base identity of the lister's package list; each run derives its own GUID.
inline constexpr efi::EFI_GUID BbsListPackageGuid = {
    0x3C0B5E2A, 0x71D4, 0x4F0E, {0x9B, 0x61, 0x2D, 0x48, 0xC7, 0x35, 0xA0, 0x9E}};

// The longest description shown, in characters.
inline constexpr efi::UINTN kDescriptionLength = 64;

// The entry's description: the ASCII text at its real-mode
// DescStringSegment:DescStringOffset, cut at kDescriptionLength
// characters, each byte outside printable ASCII shown as '.'. False (and
// an empty text) when the pointer is 0000:0000, the text is empty, or it
// would reach the end of the first MiB before its end or its cut.
[[nodiscard]] bool ReadDescription(const efi::BBS_TABLE& entry,
                                   efi::CHAR16 (&ret_text)[kDescriptionLength + 1]);

}  // namespace mg

// The image entry of bbslist.efi; its result is the image's exit status.
extern "C" efi::EFI_STATUS EFIAPI BbsListMain(efi::EFI_HANDLE image_handle,
                                              efi::EFI_SYSTEM_TABLE* system_table);
