#include "csm-firmware/floppy/floppy_device.h"

using namespace efi;

namespace floppy {
namespace {

// The PC's floppy controller as a PC/AT has it: ports 3F0h-3F5h and 3F7h,
// IRQ 6, DMA channel 2. The CSM records the last I/O range of the list as
// the controller's address, so 3F7h comes first and the base last.
constexpr EFI_ISA_ACPI_RESOURCE kResources[] = {
    {EfiIsaAcpiResourceIo, 0, 0x3F7, 0x3F7}, {EfiIsaAcpiResourceIo, 0, 0x3F0, 0x3F5},
    {EfiIsaAcpiResourceInterrupt, 0, 6, 0},  {EfiIsaAcpiResourceDma, 0, 2, 0},
    {EfiIsaAcpiResourceEndOfList, 0, 0, 0},
};
constexpr EFI_ISA_ACPI_RESOURCE_LIST kResourceList = {{EisaPnpId(0x0604), 0}, kResources};

// Nothing reaches the controller through this driver: the BIOS drives it.
// Every member answers Unsupported (the CSM writes through Io on each ISA
// I/O handle before a legacy boot and goes on), so no caller jumps to 0.
EFI_STATUS EFIAPI IoMemUnsupported(EFI_ISA_IO_PROTOCOL*, uint32_t, uint32_t, UINTN, void*) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI CopyMemUnsupported(EFI_ISA_IO_PROTOCOL*, uint32_t, uint32_t, uint32_t, UINTN) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI MapUnsupported(EFI_ISA_IO_PROTOCOL*, uint32_t, uint8_t, uint32_t, void*, UINTN*,
                                 uint64_t*, void**) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI AllocateBufferUnsupported(EFI_ISA_IO_PROTOCOL*, uint32_t, uint32_t, UINTN, void**,
                                            uint64_t) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FreeBufferUnsupported(EFI_ISA_IO_PROTOCOL*, UINTN, void*) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI UnmapUnsupported(EFI_ISA_IO_PROTOCOL*, void*) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FlushUnsupported(EFI_ISA_IO_PROTOCOL*) { return EFI_UNSUPPORTED; }

constinit EFI_ISA_IO_PROTOCOL IsaIo = {
    .Mem = {IoMemUnsupported, IoMemUnsupported},
    .Io = {IoMemUnsupported, IoMemUnsupported},
    .CopyMem = CopyMemUnsupported,
    .Map = MapUnsupported,
    .AllocateBuffer = AllocateBufferUnsupported,
    .FreeBuffer = FreeBufferUnsupported,
    .Unmap = UnmapUnsupported,
    .Flush = FlushUnsupported,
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

const EFI_ISA_IO_PROTOCOL& kIsaIo = IsaIo;
const EFI_BLOCK_IO_PROTOCOL& kBlockIo = BlockIo;
const EFI_DEVICE_PATH_PROTOCOL& kDevicePath = DevicePath.vendor.Header;

EFI_STATUS InstallDrive(EFI_BOOT_SERVICES* boot, const Drive& drive, EFI_HANDLE* ret_handle) {
  Media.LastBlock = drive.sectors - 1;
  EFI_HANDLE handle = nullptr;
  const EFI_STATUS status = boot->InstallMultipleProtocolInterfaces(
      &handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &DevicePath, &EFI_ISA_IO_PROTOCOL_GUID, &IsaIo,
      &EFI_BLOCK_IO_PROTOCOL_GUID, &BlockIo, static_cast<const EFI_GUID*>(nullptr));
  if (!EFI_ERROR(status)) *ret_handle = handle;
  return status;
}

}  // namespace floppy
