// The runtime started on a minimal firmware for host benchmarks: pool
// blocks from the host allocator, and a handle database that holds
// nothing, so protocol lookups (the Device Path To Text converter, GUID
// names) answer EFI_NOT_FOUND as they do on firmware without them.
#pragma once

namespace bench {

// Safe to call from every benchmark; the tables live for the process.
void StartHostFirmware();

}  // namespace bench
