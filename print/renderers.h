// Value renderers behind the engine's x, X, d, g, r and t conversions. Each
// writes a zero-terminated UCS-2 text of at most 99 characters.
#pragma once

#include "runtime/app_globals.h"

namespace mg {

// Upper-case hexadecimal digits, shared with the hex dump.
inline constexpr efi::CHAR8 HexDigits[] = "0123456789ABCDEF";

void StatusText(efi::CHAR16* destination, efi::EFI_STATUS status);
void GuidText(efi::CHAR16* destination, const efi::EFI_GUID* guid);
void HexText(efi::CHAR16* destination, uint64_t value);
void DecimalText(efi::CHAR16* destination, bool grouping, int64_t value);
void TimeText(efi::CHAR16* destination, const efi::EFI_TIME* time);

// The Shell Environment that names GUIDs; null until a lookup succeeds.
extern constinit efi::EFI_SHELL_ENVIRONMENT2* GuidNameLookup;

}  // namespace mg
