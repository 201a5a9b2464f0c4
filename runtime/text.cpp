/*
 * Wide (CHAR16) and narrow (CHAR8) helpers over NUL-ended strings; comparisons return the
 * difference of the first unequal units, so the sign gives the order.
 */
#include "runtime/text.h"

#include "runtime/memory.h"

using namespace efi;

namespace mg {

INTN WideCompare(const CHAR16* a, const CHAR16* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<INTN>(static_cast<int32_t>(*a) - static_cast<int32_t>(*b));
}

void WideCopy(CHAR16* destination, const CHAR16* source) {
  while ((*destination++ = *source++) != 0) {
  }
}

UINTN WideLength(const CHAR16* string) {
  UINTN length = 0;
  while (string[length] != 0) ++length;
  return length;
}

CHAR16* WideDuplicate(const CHAR16* string) {
  // A null string gets what a zero-byte pool request gives, not an empty string.
  if (string == nullptr) return static_cast<CHAR16*>(PoolAllocate(0));
  const UINTN size = (WideLength(string) + 1) * sizeof(CHAR16);
  auto* copy = static_cast<CHAR16*>(PoolAllocate(size));
  if (copy != nullptr) MemoryCopy(copy, string, size);
  return copy;
}

// Trimming ' ' from "  ab  " moves "ab  " to the front, then cuts it to "ab"; a string of only
// that unit ends empty.
void WideTrim(CHAR16* string, CHAR16 unit) {
  if (string[0] == 0) return;
  UINTN first = 0;
  while (string[first] == unit) ++first;
  if (first != 0)
    MemoryCopy(string, string + first, (WideLength(string + first) + 1) * sizeof(CHAR16));
  UINTN end = WideLength(string);
  while (end > 0 && string[end - 1] == unit) --end;
  string[end] = 0;
}

UINTN NarrowLength(const CHAR8* string) {
  UINTN length = 0;
  while (string[length] != 0) ++length;
  return length;
}

void NarrowCopy(CHAR8* destination, const CHAR8* source) {
  while ((*destination++ = *source++) != 0) {
  }
}

// Stops after limit units: "abc" against "abd" with limit 2 gives 0, and limit 0 always gives 0.
INTN NarrowCompareN(const CHAR8* a, const CHAR8* b, UINTN limit) {
  while (*a != 0) {
    if (limit == 0) return 0;
    if (*a != *b) break;
    ++a;
    ++b;
    --limit;
  }
  if (limit == 0) return 0;
  return static_cast<INTN>(static_cast<uint8_t>(*a)) - static_cast<INTN>(static_cast<uint8_t>(*b));
}

}  // namespace mg
