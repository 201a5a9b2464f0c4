// The rig's floppy driver: a boot-service driver in the firmware image that
// tells OVMF's CSM a PC floppy drive is there, which no driver of edk2
// 2022.11 does. The CSM makes BBS entry 0 bootable only if, when it first
// builds the table, a handle carries the ISA I/O protocol of a floppy
// controller (EISA PNP0604) and a Block I/O whose medium is present; its
// SIO data (I/O, IRQ and DMA of the controller) then sets the BDA's
// equipment word and CMOS register 0x10 before a legacy boot, from which
// the CSM16 learns the drive. The handle's device path is a hardware vendor
// node of its own, not under PCI: the CSM leaves such block devices out of
// its disk entries, and the boot manager needs a path on every Block I/O.
// Nothing reads the drive through this driver: the BIOS drives it.
#include "csm-firmware/floppy/floppy_device.h"
#include "csm-firmware/floppy/floppy_drive.h"
#include "efi/system_table.h"

using namespace efi;

namespace {

constexpr uint16_t kCmosIndexPort = 0x70;
constexpr uint16_t kCmosDataPort = 0x71;

uint8_t ReadCmos(uint8_t reg) {
  uint8_t value;
  __asm__ volatile("outb %0, %1" : : "a"(reg), "Nd"(kCmosIndexPort));
  __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(kCmosDataPort));
  return value;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI FloppyMain(EFI_HANDLE, EFI_SYSTEM_TABLE* system_table) {
  const floppy::Drive drive = floppy::DriveZeroFromCmos(ReadCmos(floppy::kCmosFloppyTypes));
  // No drive, nothing to say: the driver is unloaded again.
  if (!drive.present) return EFI_NOT_FOUND;
  EFI_HANDLE handle = nullptr;
  return floppy::InstallDrive(system_table->BootServices, drive, &handle);
}
