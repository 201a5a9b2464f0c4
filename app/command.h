// The command: boot the first eligible legacy device of one BBS class.
#pragma once

#include "app/command_frame.h"

namespace mg {

// Base identity of the command's package list; each run derives its own GUID.
inline constexpr efi::EFI_GUID AppPackageGuid = {
    0x9817D7EF, 0x5C67, 0x46D4, {0x96, 0xE0, 0xB2, 0x6A, 0xF1, 0x17, 0x15, 0xC5}};

}  // namespace mg

// The image entry; its result is the image's exit status.
extern "C" efi::EFI_STATUS EFIAPI EfiMain(efi::EFI_HANDLE image_handle,
                                          efi::EFI_SYSTEM_TABLE* system_table);
