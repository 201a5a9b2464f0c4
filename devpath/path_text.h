// A device path as text for display: the firmware's Device Path To Text
// protocol when it is there, otherwise the built-in node formatters.
#pragma once

#include "efi/device_path.h"
#include "runtime/app_globals.h"

namespace mg {

// A zero-terminated UCS-2 text in a new pool block, or null. A null path
// gives the empty text. Null comes back when the firmware's converter
// answers null or when the pool is exhausted (the unpacked copy or the
// final block cannot be had); "%s" shows it as "(null)".
[[nodiscard]] efi::CHAR16* PathToText(const efi::EFI_DEVICE_PATH_PROTOCOL* path);

}  // namespace mg
