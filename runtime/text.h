// UCS-2 and 8-bit string primitives. Lengths count units without the
// terminator; no operation accepts a null string unless it says so.
#pragma once

#include "runtime/app_globals.h"

namespace mg {

// 0 when equal, else the difference of the first differing units.
[[nodiscard]] efi::INTN WideCompare(const efi::CHAR16* a, const efi::CHAR16* b);
void WideCopy(efi::CHAR16* destination, const efi::CHAR16* source);
[[nodiscard]] efi::UINTN WideLength(const efi::CHAR16* string);
// A pool copy of the string, or null. A null string copies nothing.
[[nodiscard]] efi::CHAR16* WideDuplicate(const efi::CHAR16* string);
// Removes the runs of `unit` at both ends of the string, in place.
void WideTrim(efi::CHAR16* string, efi::CHAR16 unit);

[[nodiscard]] efi::UINTN NarrowLength(const efi::CHAR8* string);
void NarrowCopy(efi::CHAR8* destination, const efi::CHAR8* source);
// 0 when the first `limit` bytes agree or both strings end together first.
[[nodiscard]] efi::INTN NarrowCompareN(const efi::CHAR8* a, const efi::CHAR8* b, efi::UINTN limit);

}  // namespace mg
