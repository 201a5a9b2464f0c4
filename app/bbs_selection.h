// The command's own decisions: which BBS device type a keyword names, how
// the BBS table's boot priorities are rewritten, and the BBS node's bytes.
#pragma once

#include "efi/legacy_bios.h"
#include "runtime/app_globals.h"

namespace mg {

// The device type that a keyword names, or this for anything else.
inline constexpr uint16_t kUnknownDeviceType = efi::BBS_TYPE_UNKNOWN;

[[nodiscard]] uint16_t MapDeviceClass(const efi::CHAR16* argument);

// Gives the first eligible entry of `device_type` priority 0 and every other
// eligible entry 0xFFFE. EFI_SUCCESS when an entry got priority 0.
efi::EFI_STATUS SelectBbsEntry(uint16_t device_type, uint16_t entry_count, efi::BBS_TABLE* table);

// The 9-byte BBS device path node naming `device_type`, with no description.
[[nodiscard]] efi::BBS_BBS_DEVICE_PATH MakeBbsNode(uint16_t device_type);

}  // namespace mg
