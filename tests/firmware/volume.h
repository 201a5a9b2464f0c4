// Reads whole files from the FAT volume the harness was booted from.
#pragma once

#include "efi/types.h"

namespace harness {

using namespace efi;

// On success *ret_buffer is a pool block of *ret_size bytes plus two zero
// bytes after them, so a text file can be read as a terminated string.
[[nodiscard]] EFI_STATUS ReadBootVolumeFile(const CHAR16* name, uint8_t** ret_buffer,
                                            UINTN* ret_size);

}  // namespace harness
