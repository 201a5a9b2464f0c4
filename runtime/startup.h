// Start-up against the shell: the first code of every run.
#pragma once

#include "runtime/app_globals.h"

namespace mg {

// Records AppGlobals once per run; then the collation check on every call.
void StartAppLibrary(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table);

// Binds the Shell Interface and a version-2 Shell Environment. When either
// is missing the image ends inside this call through the boot service Exit.
EFI_STATUS AttachShell(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table);

// Rebuilds the shell's argument vector without empty arguments. On pool
// exhaustion the Shell Interface is left as it was.
EFI_STATUS DropEmptyArguments();

}  // namespace mg
