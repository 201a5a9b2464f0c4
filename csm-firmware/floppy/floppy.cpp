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
#include "csm-firmware/floppy/floppy_drive.h"
#include "efi/block_io.h"
#include "efi/device_path.h"
#include "efi/isa_io.h"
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

// The PC's floppy controller as a PC/AT has it: ports 3F0h-3F5h and 3F7h,
// IRQ 6, DMA channel 2.
constexpr EFI_ISA_ACPI_RESOURCE kResources[] = {
    {EfiIsaAcpiResourceIo, 0, 0x3F0, 0x3F5}, {EfiIsaAcpiResourceIo, 0, 0x3F7, 0x3F7},
    {EfiIsaAcpiResourceInterrupt, 0, 6, 0},  {EfiIsaAcpiResourceDma, 0, 2, 0},
    {EfiIsaAcpiResourceEndOfList, 0, 0, 0},
};
constexpr EFI_ISA_ACPI_RESOURCE_LIST kResourceList = {{EisaPnpId(0x0604), 0}, kResources};

EFI_STATUS EFIAPI IsaIoUnsupported(EFI_ISA_IO_PROTOCOL*, uint32_t, uint32_t, UINTN, void*) {
  return EFI_UNSUPPORTED;
}

// The CSM reads only the resource list; every slot it never calls is named
// empty, so that the table says so.
constinit EFI_ISA_IO_PROTOCOL IsaIo = {
    .Mem = {IsaIoUnsupported, IsaIoUnsupported},
    .Io = {IsaIoUnsupported, IsaIoUnsupported},
    .CopyMem = nullptr,
    .Map = nullptr,
    .AllocateBuffer = nullptr,
    .FreeBuffer = nullptr,
    .Unmap = nullptr,
    .Flush = nullptr,
    .ResourceList = &kResourceList,
    .RomSize = 0,
    .RomImage = nullptr,
};

EFI_STATUS EFIAPI Reset(EFI_BLOCK_IO_PROTOCOL*, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI ReadWrite(EFI_BLOCK_IO_PROTOCOL*, uint32_t, uint64_t, UINTN, void*) {
  return EFI_DEVICE_ERROR;
}
EFI_STATUS EFIAPI Flush(EFI_BLOCK_IO_PROTOCOL*) { return EFI_SUCCESS; }

// The medium is taken as present: telling would mean driving the
// controller, and an empty drive only makes the BIOS go on to the next
// device.
constinit EFI_BLOCK_IO_MEDIA Media = {
    .MediaId = 0,
    .RemovableMedia = 1,
    .MediaPresent = 1,
    .LogicalPartition = 0,
    .ReadOnly = 0,
    .WriteCaching = 0,
    .BlockSize = 512,
    .IoAlign = 0,
    .LastBlock = 0,
};
constinit EFI_BLOCK_IO_PROTOCOL BlockIo = {
    .Revision = EFI_BLOCK_IO_PROTOCOL_REVISION,
    .Media = &Media,
    .Reset = Reset,
    .ReadBlocks = ReadWrite,
    .WriteBlocks = ReadWrite,
    .FlushBlocks = Flush,
};

struct FloppyDevicePath {
  VENDOR_DEVICE_PATH vendor;
  EFI_DEVICE_PATH_PROTOCOL end;
};
static_assert(sizeof(FloppyDevicePath) == 24);
// VenHw(1772BCA0-B57B-42C6-A4CD-80D56FCA876C): the rig's floppy drive.
constinit FloppyDevicePath DevicePath = {
    {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}},
     {0x1772BCA0, 0xB57B, 0x42C6, {0xA4, 0xCD, 0x80, 0xD5, 0x6F, 0xCA, 0x87, 0x6C}}},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}},
};

}  // namespace

extern "C" EFI_STATUS EFIAPI FloppyMain(EFI_HANDLE, EFI_SYSTEM_TABLE* system_table) {
  const floppy::Drive drive = floppy::DriveZeroFromCmos(ReadCmos(floppy::kCmosFloppyTypes));
  // No drive, nothing to say: the driver is unloaded again.
  if (!drive.present) return EFI_NOT_FOUND;
  Media.LastBlock = drive.sectors - 1;

  EFI_BOOT_SERVICES* boot = system_table->BootServices;
  EFI_HANDLE handle = nullptr;
  // The path first, so that whoever sees the other two finds it.
  EFI_STATUS status = boot->InstallProtocolInterface(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                     0 /* native interface */, &DevicePath);
  if (!EFI_ERROR(status)) {
    status = boot->InstallProtocolInterface(&handle, &EFI_ISA_IO_PROTOCOL_GUID, 0, &IsaIo);
  }
  if (!EFI_ERROR(status)) {
    status = boot->InstallProtocolInterface(&handle, &EFI_BLOCK_IO_PROTOCOL_GUID, 0, &BlockIo);
  }
  return status;
}
