// UCS-2 and 8-bit string primitives. Lengths count units without the
// terminator; no operation accepts a null string unless it says so.
#pragma once

#include "runtime/app_globals.h"

namespace mg {

// 0 when equal, else the difference of the first differing units.
[[nodiscard]] INTN WideCompare(const CHAR16* a, const CHAR16* b);
void WideCopy(CHAR16* destination, const CHAR16* source);
[[nodiscard]] UINTN WideLength(const CHAR16* string);
// A pool copy of the string, or null. A null string copies nothing.
[[nodiscard]] CHAR16* WideDuplicate(const CHAR16* string);
// Removes the runs of `unit` at both ends of the string, in place.
void WideTrim(CHAR16* string, CHAR16 unit);

[[nodiscard]] UINTN NarrowLength(const CHAR8* string);
void NarrowCopy(CHAR8* destination, const CHAR8* source);
// 0 when the first `limit` bytes agree or both strings end together first.
[[nodiscard]] INTN NarrowCompareN(const CHAR8* a, const CHAR8* b, UINTN limit);

}  // namespace mg
