// The Simple File System protocol of a volume and the File protocol of its
// files: opening, reading and seeking, which is all the firmware harness needs
// to load an image and read its plan from the folder it booted from.
#pragma once

#include "efi/types.h"

namespace efi {

inline constexpr EFI_GUID EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID = {
    0x964E5B22, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

inline constexpr uint64_t EFI_FILE_MODE_READ = 0x0000000000000001ull;
// SetPosition to this value moves to the end of the file.
inline constexpr uint64_t kFilePositionEnd = 0xFFFFFFFFFFFFFFFFull;

struct EFI_FILE_PROTOCOL;

using EFI_FILE_OPEN = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** ret_file,
                                          const CHAR16* file_name, uint64_t open_mode,
                                          uint64_t attributes);
using EFI_FILE_CLOSE = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self);
using EFI_FILE_READ = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self, UINTN* buffer_size,
                                          void* buffer);
using EFI_FILE_GET_POSITION = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self, uint64_t* position);
using EFI_FILE_SET_POSITION = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self, uint64_t position);

struct EFI_FILE_PROTOCOL {
  uint64_t Revision;
  EFI_FILE_OPEN Open;
  EFI_FILE_CLOSE Close;
  void* Delete;
  EFI_FILE_READ Read;
  void* Write;
  EFI_FILE_GET_POSITION GetPosition;
  EFI_FILE_SET_POSITION SetPosition;
  void* GetInfo;
  void* SetInfo;
  void* Flush;
};
static_assert(offsetof(EFI_FILE_PROTOCOL, Open) == 0x08);
static_assert(offsetof(EFI_FILE_PROTOCOL, Read) == 0x20);
static_assert(offsetof(EFI_FILE_PROTOCOL, GetPosition) == 0x30);
static_assert(offsetof(EFI_FILE_PROTOCOL, SetPosition) == 0x38);

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;

using EFI_SIMPLE_FILE_SYSTEM_OPEN_VOLUME =
    EFI_STATUS(EFIAPI*)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** ret_root);

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  uint64_t Revision;
  EFI_SIMPLE_FILE_SYSTEM_OPEN_VOLUME OpenVolume;
};
static_assert(offsetof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, OpenVolume) == 0x08);

}  // namespace efi
