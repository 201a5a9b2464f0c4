// The ISA I/O protocol of a device on the ISA bus and its resource list: the
// device's EISA id, then its I/O ranges, DMA channels and interrupts. A CSM
// finds a PC's floppy controller by this protocol (PNP0604) when it builds
// the BBS table, and writes through Io on every such handle before a
// legacy boot.
#pragma once

#include "efi/types.h"

namespace efi {

inline constexpr EFI_GUID EFI_ISA_IO_PROTOCOL_GUID = {
    0x7EE2BD44, 0x3DA0, 0x11D4, {0x9A, 0x38, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

// EFI_ISA_ACPI_RESOURCE_TYPE
inline constexpr uint32_t EfiIsaAcpiResourceEndOfList = 0;
inline constexpr uint32_t EfiIsaAcpiResourceIo = 1;
inline constexpr uint32_t EfiIsaAcpiResourceMemory = 2;
inline constexpr uint32_t EfiIsaAcpiResourceDma = 3;
inline constexpr uint32_t EfiIsaAcpiResourceInterrupt = 4;

// An EISA id in the form of an ACPI _HID: "PNP" compressed in the low 16
// bits, the product number in the high 16.
constexpr uint32_t EisaPnpId(uint32_t product) { return (product << 16) | 0x41D0; }

struct EFI_ISA_ACPI_RESOURCE {
  uint32_t Type;
  uint32_t Attribute;
  uint32_t StartRange;
  uint32_t EndRange;
};
static_assert(sizeof(EFI_ISA_ACPI_RESOURCE) == 16);

struct EFI_ISA_ACPI_DEVICE_ID {
  uint32_t HID;
  uint32_t UID;
};

struct EFI_ISA_ACPI_RESOURCE_LIST {
  EFI_ISA_ACPI_DEVICE_ID Device;
  // Ends with an item of type EfiIsaAcpiResourceEndOfList.
  const EFI_ISA_ACPI_RESOURCE* ResourceItem;
};
static_assert(offsetof(EFI_ISA_ACPI_RESOURCE_LIST, ResourceItem) == 8);

struct EFI_ISA_IO_PROTOCOL;

// Io.Read and Io.Write, Mem.Read and Mem.Write.
using EFI_ISA_IO_PROTOCOL_IO_MEM = EFI_STATUS(EFIAPI*)(EFI_ISA_IO_PROTOCOL* self, uint32_t width,
                                                       uint32_t offset, UINTN count, void* buffer);

struct EFI_ISA_IO_PROTOCOL_ACCESS {
  EFI_ISA_IO_PROTOCOL_IO_MEM Read;
  EFI_ISA_IO_PROTOCOL_IO_MEM Write;
};

using EFI_ISA_IO_PROTOCOL_COPY_MEM = EFI_STATUS(EFIAPI*)(EFI_ISA_IO_PROTOCOL* self, uint32_t width,
                                                         uint32_t dest_offset, uint32_t src_offset,
                                                         UINTN count);
using EFI_ISA_IO_PROTOCOL_MAP = EFI_STATUS(EFIAPI*)(EFI_ISA_IO_PROTOCOL* self, uint32_t operation,
                                                    uint8_t channel, uint32_t channel_attributes,
                                                    void* host_address, UINTN* bytes,
                                                    uint64_t* device_address, void** mapping);
using EFI_ISA_IO_PROTOCOL_ALLOCATE_BUFFER = EFI_STATUS(EFIAPI*)(EFI_ISA_IO_PROTOCOL* self,
                                                                uint32_t allocate_type,
                                                                uint32_t memory_type, UINTN pages,
                                                                void** host_address,
                                                                uint64_t attributes);
using EFI_ISA_IO_PROTOCOL_FREE_BUFFER = EFI_STATUS(EFIAPI*)(EFI_ISA_IO_PROTOCOL* self, UINTN pages,
                                                            void* host_address);
using EFI_ISA_IO_PROTOCOL_UNMAP = EFI_STATUS(EFIAPI*)(EFI_ISA_IO_PROTOCOL* self, void* mapping);
using EFI_ISA_IO_PROTOCOL_FLUSH = EFI_STATUS(EFIAPI*)(EFI_ISA_IO_PROTOCOL* self);

struct EFI_ISA_IO_PROTOCOL {
  EFI_ISA_IO_PROTOCOL_ACCESS Mem;
  EFI_ISA_IO_PROTOCOL_ACCESS Io;
  EFI_ISA_IO_PROTOCOL_COPY_MEM CopyMem;
  EFI_ISA_IO_PROTOCOL_MAP Map;
  EFI_ISA_IO_PROTOCOL_ALLOCATE_BUFFER AllocateBuffer;
  EFI_ISA_IO_PROTOCOL_FREE_BUFFER FreeBuffer;
  EFI_ISA_IO_PROTOCOL_UNMAP Unmap;
  EFI_ISA_IO_PROTOCOL_FLUSH Flush;
  const EFI_ISA_ACPI_RESOURCE_LIST* ResourceList;
  uint32_t RomSize;
  void* RomImage;
};
static_assert(offsetof(EFI_ISA_IO_PROTOCOL, Io) == 0x10);
static_assert(offsetof(EFI_ISA_IO_PROTOCOL, Flush) == 0x48);
static_assert(offsetof(EFI_ISA_IO_PROTOCOL, ResourceList) == 0x50);
static_assert(offsetof(EFI_ISA_IO_PROTOCOL, RomImage) == 0x60);

}  // namespace efi
