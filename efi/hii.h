// The HII Database and HII String protocols, and the package formats the
// program hands to them. Members the program never calls stay opaque so the
// offsets of the ones it does call stay right.
#pragma once

#include "efi/types.h"

namespace efi {

using EFI_HII_HANDLE = void*;
using EFI_STRING_ID = uint16_t;
struct EFI_FONT_INFO;

// Package list: this header, then packages, the last one an end package.
struct EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  uint32_t PackageLength;
};
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20);

// Every package starts with a u32 holding a 24-bit length (this header
// included) in its low bits and the package type in its top byte.
inline constexpr uint32_t kHiiPackageHeaderSize = 4;
inline constexpr uint8_t EFI_HII_PACKAGE_STRINGS = 0x04;
inline constexpr uint8_t EFI_HII_PACKAGE_END = 0xDF;
inline constexpr uint32_t kHiiEndPackageHeader = (uint32_t{EFI_HII_PACKAGE_END} << 24) | 4;

// EFI_HII_STRING_PACKAGE_HDR is packed and ends in a variable-length ASCII
// language tag, so it is described by its byte offsets.
inline constexpr uint32_t kStringPackageHdrSizeOffset = 4;
inline constexpr uint32_t kStringPackageStringInfoOffset = 8;
inline constexpr uint32_t kStringPackageLanguageWindowOffset = 12;
inline constexpr uint32_t kStringPackageLanguageWindowUnits = 16;
inline constexpr uint32_t kStringPackageLanguageNameOffset = 44;
inline constexpr uint32_t kStringPackageLanguageOffset = 46;

// String information block types.
inline constexpr uint8_t EFI_HII_SIBT_END = 0x00;
inline constexpr uint8_t EFI_HII_SIBT_STRING_UCS2 = 0x14;
inline constexpr uint8_t EFI_HII_SIBT_SKIP2 = 0x21;

struct EFI_HII_DATABASE_PROTOCOL;
using EFI_HII_DATABASE_NEW_PACK = EFI_STATUS(EFIAPI*)(const EFI_HII_DATABASE_PROTOCOL* self,
                                                      const EFI_HII_PACKAGE_LIST_HEADER* list,
                                                      EFI_HANDLE driver_handle,
                                                      EFI_HII_HANDLE* handle);
using EFI_HII_DATABASE_REMOVE_PACK = EFI_STATUS(EFIAPI*)(const EFI_HII_DATABASE_PROTOCOL* self,
                                                         EFI_HII_HANDLE handle);

struct EFI_HII_DATABASE_PROTOCOL {
  EFI_HII_DATABASE_NEW_PACK NewPackageList;
  EFI_HII_DATABASE_REMOVE_PACK RemovePackageList;
  void* UpdatePackageList;
  void* ListPackageLists;
  void* ExportPackageLists;
  void* RegisterPackageNotify;
  void* UnregisterPackageNotify;
  void* FindKeyboardLayouts;
  void* GetKeyboardLayout;
  void* SetKeyboardLayout;
  void* GetPackageListHandle;
};
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, NewPackageList) == 0x00);
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, RemovePackageList) == 0x08);
static_assert(sizeof(EFI_HII_DATABASE_PROTOCOL) == 0x58);

struct EFI_HII_STRING_PROTOCOL;
using EFI_HII_GET_STRING = EFI_STATUS(EFIAPI*)(const EFI_HII_STRING_PROTOCOL* self,
                                               const CHAR8* language, EFI_HII_HANDLE package_list,
                                               EFI_STRING_ID string_id, CHAR16* string,
                                               UINTN* string_size,
                                               EFI_FONT_INFO** string_font_info);

struct EFI_HII_STRING_PROTOCOL {
  void* NewString;
  EFI_HII_GET_STRING GetString;
  void* SetString;
  void* GetLanguages;
  void* GetSecondaryLanguages;
};
static_assert(offsetof(EFI_HII_STRING_PROTOCOL, GetString) == 0x08);
static_assert(sizeof(EFI_HII_STRING_PROTOCOL) == 0x28);

inline constexpr EFI_GUID EFI_HII_DATABASE_PROTOCOL_GUID = {
    0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};
inline constexpr EFI_GUID EFI_HII_STRING_PROTOCOL_GUID = {
    0x0FD96974, 0x23AA, 0x4CDC, {0xB9, 0xCB, 0x98, 0xD1, 0x77, 0x50, 0x32, 0x2A}};

}  // namespace efi
