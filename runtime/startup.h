// Start-up against the shell: the first code of every run.
#pragma once

#include "runtime/app_globals.h"

namespace mg {

// Records AppGlobals once per run; then the collation check on every call.
void StartAppLibrary(efi::EFI_HANDLE image_handle, efi::EFI_SYSTEM_TABLE* system_table);

// Binds the older shell's Shell Interface and a version-2 Shell Environment,
// or else today's Shell Parameters. When neither shell can be bound the image
// ends inside this call through the boot service Exit.
efi::EFI_STATUS AttachShell(efi::EFI_HANDLE image_handle, efi::EFI_SYSTEM_TABLE* system_table);

// Sets the arguments of AppGlobals, empty ones dropped: the older shell's
// vector is rebuilt in place, today's shell is read through a vector of our
// own. On pool exhaustion the shell is left as it was.
efi::EFI_STATUS DropEmptyArguments();

// Frees what DropEmptyArguments made that does not stay with the shell.
void ReleaseArguments();

}  // namespace mg
