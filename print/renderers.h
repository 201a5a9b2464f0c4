// Value renderers behind the engine's x, X, d, g, r and t conversions. Each
// writes a zero-terminated UCS-2 text of at most 99 characters.
#pragma once

#include "runtime/app_globals.h"

namespace mg {

// Upper-case hexadecimal digits, shared with the hex dump.
inline constexpr CHAR8 HexDigits[] = "0123456789ABCDEF";

void StatusText(CHAR16* destination, EFI_STATUS status);
void GuidText(CHAR16* destination, const EFI_GUID* guid);
void HexText(CHAR16* destination, uint64_t value);
void DecimalText(CHAR16* destination, bool grouping, int64_t value);
void TimeText(CHAR16* destination, const EFI_TIME* time);

// The Shell Environment that names GUIDs; null until a lookup succeeds.
extern constinit EFI_SHELL_ENVIRONMENT2* GuidNameLookup;

}  // namespace mg
