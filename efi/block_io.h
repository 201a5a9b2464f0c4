// The Block I/O protocol of a medium and the record that describes it.
#pragma once

#include "efi/types.h"

namespace efi {

inline constexpr EFI_GUID EFI_BLOCK_IO_PROTOCOL_GUID = {
    0x964E5B21, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// The first revision: the media record ends at LastBlock.
inline constexpr uint64_t EFI_BLOCK_IO_PROTOCOL_REVISION = 0x00010000;

// The asserts pin the layout: MediaId takes bytes 0 to 3, the five one-byte flags take bytes 4 to
// 8, padding puts BlockSize at 12, IoAlign at 16, and four more bytes of padding put LastBlock at
// 24.
struct EFI_BLOCK_IO_MEDIA {
  uint32_t MediaId;
  BOOLEAN RemovableMedia;
  BOOLEAN MediaPresent;
  BOOLEAN LogicalPartition;
  BOOLEAN ReadOnly;
  BOOLEAN WriteCaching;
  uint32_t BlockSize;
  uint32_t IoAlign;
  uint64_t LastBlock;
};
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, RemovableMedia) == 4);
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, BlockSize) == 12);
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, LastBlock) == 24);

struct EFI_BLOCK_IO_PROTOCOL;

using EFI_BLOCK_RESET = EFI_STATUS(EFIAPI*)(EFI_BLOCK_IO_PROTOCOL* self,
                                            BOOLEAN extended_verification);
// ReadBlocks and WriteBlocks.
using EFI_BLOCK_READ_WRITE = EFI_STATUS(EFIAPI*)(EFI_BLOCK_IO_PROTOCOL* self, uint32_t media_id,
                                                 uint64_t lba, UINTN buffer_size, void* buffer);
using EFI_BLOCK_FLUSH = EFI_STATUS(EFIAPI*)(EFI_BLOCK_IO_PROTOCOL* self);

// Revision, the media record's address and four function pointers, each 8 bytes wide, which places
// FlushBlocks at 0x28; ReadBlocks and WriteBlocks share one signature.
struct EFI_BLOCK_IO_PROTOCOL {
  uint64_t Revision;
  EFI_BLOCK_IO_MEDIA* Media;
  EFI_BLOCK_RESET Reset;
  EFI_BLOCK_READ_WRITE ReadBlocks;
  EFI_BLOCK_READ_WRITE WriteBlocks;
  EFI_BLOCK_FLUSH FlushBlocks;
};
// The Media pointer follows the 8-byte Revision directly.
static_assert(offsetof(EFI_BLOCK_IO_PROTOCOL, Media) == 0x08);
static_assert(offsetof(EFI_BLOCK_IO_PROTOCOL, ReadBlocks) == 0x18);
static_assert(offsetof(EFI_BLOCK_IO_PROTOCOL, FlushBlocks) == 0x28);

}  // namespace efi
