// The command's own decisions: which BBS device type a keyword names, which
// entry a type selects, how the BBS table's boot priorities are rewritten,
// and the BBS node's bytes.
#pragma once

#include "efi/legacy_bios.h"
#include "runtime/app_globals.h"

namespace mg {

// A keyword of the command line and the BBS device type it selects.
struct DeviceClass {
  const efi::CHAR16* keyword;
  uint16_t device_type;
};

// Every keyword, in the order the command's users know them.
inline constexpr DeviceClass DeviceClassTable[] = {
    {u"FD", efi::BBS_TYPE_FLOPPY},   {u"HD", efi::BBS_TYPE_HARDDRIVE},
    {u"CDROM", efi::BBS_TYPE_CDROM}, {u"PCMCIA", efi::BBS_TYPE_PCMCIA},
    {u"USB", efi::BBS_TYPE_USB},     {u"NET", efi::BBS_TYPE_EMBEDDED_NETWORK},
    {u"BEV", efi::BBS_TYPE_BEV},
};
static_assert(sizeof DeviceClassTable / sizeof DeviceClassTable[0] == 7);

// The device type that a keyword names, or this for anything else.
inline constexpr uint16_t kUnknownDeviceType = efi::BBS_TYPE_UNKNOWN;

[[nodiscard]] uint16_t MapDeviceClass(const efi::CHAR16* argument);

// The keyword that selects `device_type`, or null when none does.
[[nodiscard]] const efi::CHAR16* DeviceClassKeyword(uint16_t device_type);

// The index of the first eligible entry (priority other than ignore, do not
// boot and lowest) of `device_type`, or `entry_count` when there is none.
[[nodiscard]] uint16_t FirstEligibleEntry(uint16_t device_type, uint16_t entry_count,
                                          const efi::BBS_TABLE* table);

// Gives FirstEligibleEntry priority 0 and every other eligible entry
// 0xFFFE. EFI_SUCCESS when an entry got priority 0.
efi::EFI_STATUS SelectBbsEntry(uint16_t device_type, uint16_t entry_count, efi::BBS_TABLE* table);

// The 9-byte BBS device path node naming `device_type`, with no description.
[[nodiscard]] efi::BBS_BBS_DEVICE_PATH MakeBbsNode(uint16_t device_type);

}  // namespace mg
