// The Unicode Collation protocol and its successor, Unicode Collation 2.
// Both share one interface layout; they differ in their GUID and in the form
// of SupportedLanguages (ISO 639-2 codes back to back for the older one,
// RFC 4646 tags separated by ';' for version 2).
#pragma once

#include "efi/types.h"

namespace efi {

inline constexpr EFI_GUID EFI_UNICODE_COLLATION2_PROTOCOL_GUID = {
    0xA4C751FC, 0x23AE, 0x4C3E, {0x92, 0xE9, 0x49, 0x64, 0xCF, 0x63, 0xF3, 0x49}};
inline constexpr EFI_GUID EFI_UNICODE_COLLATION_PROTOCOL_GUID = {
    0x1D85CD7F, 0xF43D, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

struct EFI_UNICODE_COLLATION_PROTOCOL;

// The interface is passed as a const pointer so that the built-in instance
// can live in read-only data; no implementation writes through it, and the
// calling convention does not see the difference.
using EFI_UNICODE_COLLATION_STRICOLL = INTN(EFIAPI*)(const EFI_UNICODE_COLLATION_PROTOCOL* self,
                                                     const CHAR16* string1, const CHAR16* string2);
using EFI_UNICODE_COLLATION_METAIMATCH = BOOLEAN(EFIAPI*)(
    const EFI_UNICODE_COLLATION_PROTOCOL* self, const CHAR16* string, const CHAR16* pattern);
using EFI_UNICODE_COLLATION_STRLWR = void(EFIAPI*)(const EFI_UNICODE_COLLATION_PROTOCOL* self,
                                                   CHAR16* string);
using EFI_UNICODE_COLLATION_STRUPR = void(EFIAPI*)(const EFI_UNICODE_COLLATION_PROTOCOL* self,
                                                   CHAR16* string);
using EFI_UNICODE_COLLATION_FATTOSTR = void(EFIAPI*)(const EFI_UNICODE_COLLATION_PROTOCOL* self,
                                                     UINTN fat_size, const CHAR8* fat,
                                                     CHAR16* string);
using EFI_UNICODE_COLLATION_STRTOFAT = BOOLEAN(EFIAPI*)(const EFI_UNICODE_COLLATION_PROTOCOL* self,
                                                        const CHAR16* string, UINTN fat_size,
                                                        CHAR8* fat);

struct EFI_UNICODE_COLLATION_PROTOCOL {
  EFI_UNICODE_COLLATION_STRICOLL StriColl;
  EFI_UNICODE_COLLATION_METAIMATCH MetaiMatch;
  EFI_UNICODE_COLLATION_STRLWR StrLwr;
  EFI_UNICODE_COLLATION_STRUPR StrUpr;
  EFI_UNICODE_COLLATION_FATTOSTR FatToStr;
  EFI_UNICODE_COLLATION_STRTOFAT StrToFat;
  const CHAR8* SupportedLanguages;
};
static_assert(offsetof(EFI_UNICODE_COLLATION_PROTOCOL, StriColl) == 0x00);
static_assert(offsetof(EFI_UNICODE_COLLATION_PROTOCOL, MetaiMatch) == 0x08);
static_assert(offsetof(EFI_UNICODE_COLLATION_PROTOCOL, StrLwr) == 0x10);
static_assert(offsetof(EFI_UNICODE_COLLATION_PROTOCOL, StrUpr) == 0x18);
static_assert(offsetof(EFI_UNICODE_COLLATION_PROTOCOL, FatToStr) == 0x20);
static_assert(offsetof(EFI_UNICODE_COLLATION_PROTOCOL, StrToFat) == 0x28);
static_assert(offsetof(EFI_UNICODE_COLLATION_PROTOCOL, SupportedLanguages) == 0x30);
static_assert(sizeof(EFI_UNICODE_COLLATION_PROTOCOL) == 0x38);

using EFI_UNICODE_COLLATION2_PROTOCOL = EFI_UNICODE_COLLATION_PROTOCOL;

}  // namespace efi
