// The floppy drive as the CSM sees it: one handle carrying a device path,
// the ISA I/O protocol of a PC floppy controller and a Block I/O, put in
// place all together or not at all.
#pragma once

#include "csm-firmware/floppy/floppy_drive.h"
#include "efi/block_io.h"
#include "efi/device_path.h"
#include "efi/isa_io.h"
#include "efi/system_table.h"

namespace floppy {

// The three interfaces the handle carries, for whoever checks them.
extern const efi::EFI_ISA_IO_PROTOCOL& kIsaIo;
extern const efi::EFI_BLOCK_IO_PROTOCOL& kBlockIo;
extern const efi::EFI_DEVICE_PATH_PROTOCOL& kDevicePath;

// Installs the drive's protocols on a new handle, in one call so that a
// failure leaves none of them behind (the DXE core unloads a driver whose
// entry point fails, and would leave them pointing into freed pages).
// Returns the firmware's status; *ret_handle is the handle on success.
[[nodiscard]] efi::EFI_STATUS InstallDrive(efi::EFI_BOOT_SERVICES* boot, const Drive& drive,
                                           efi::EFI_HANDLE* ret_handle);

}  // namespace floppy
