// What the harness learns from the firmware itself about a run: the package
// lists the HII database gained and lost, whether the firmware's Unicode
// Collation 2 interface is open with the child as agent, and how the
// firmware's Device Path To Text protocol renders a path.
#pragma once

#include "efi/types.h"

namespace harness {

using namespace efi;

// Locates the HII database and asks it to report every string package
// added or removed from now on.
[[nodiscard]] EFI_STATUS StartHiiWatch();

// Clears what the last run left and hooks the probes into the doubles:
// collation is looked at inside GetBbsInfo, at the child's first console
// output and when it calls Exit; the package list is exported inside
// GetBbsInfo.
void StartProbes(EFI_HANDLE child);
void ReportProbes();

// Appends the firmware's text for a device path (DisplayOnly FALSE,
// AllowShortcuts TRUE, as the command asks) to the current report line.
void ReportFirmwarePathText(const void* path);

}  // namespace harness
