// The wildcard matcher as it was first written: one recursion per '*' and
// tried position. Kept only as the reference that the bounded matcher must
// agree with; it is exponential in the number of '*' and recurses as deep.
#pragma once

#include "efi/types.h"

namespace reference {

using efi::CHAR16;

// A unit with this value makes the unit after it literal, so a following '*', '?', '[', ']' or '-'
// loses its special meaning.
constexpr CHAR16 kPatternEscape = 0x0003;

// Only ASCII a to z are folded; every other unit compares as it is.
constexpr CHAR16 FoldUpper(CHAR16 unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<CHAR16>(unit - (u'a' - u'A')) : unit;
}

// One pattern element: its unit, whether it came after the escape, and where the next element
// starts.
struct PatternItem {
  CHAR16 unit;
  bool escaped;
  const CHAR16* next;
};

// An escape right before the terminator yields unit 0 and so reads as the end of the pattern.
inline PatternItem ReadItem(const CHAR16* pattern) {
  if (pattern[0] == kPatternEscape) return {pattern[1], true, pattern + 2};
  return {pattern[0], false, pattern + 1};
}

inline bool IsSpecial(const PatternItem& item, CHAR16 unit) {
  return !item.escaped && item.unit == unit;
}

// Scans a set body up to its first unescaped ']'; with no ']' it reports found as false. Exactly
// three items with an unescaped '-' in the middle form a case-folded range, so [a-c] matches 'B';
// any other set tests exact units, so [abc] does not match 'B'. On a match it returns the pattern
// after ']', otherwise null.
inline const CHAR16* MatchSet(const CHAR16* set, CHAR16 unit, bool* found) {
  unsigned count = 0;
  PatternItem first = {};
  PatternItem middle = {};
  PatternItem third = {};
  bool listed = false;
  const CHAR16* at = set;
  for (;;) {
    const PatternItem item = ReadItem(at);
    if (item.unit == 0) {
      *found = false;
      return nullptr;
    }
    if (IsSpecial(item, u']')) {
      at = item.next;
      break;
    }
    if (count == 0) first = item;
    if (count == 1) middle = item;
    if (count == 2) third = item;
    ++count;
    if (item.unit == unit) listed = true;
    at = item.next;
  }
  *found = true;
  bool matches = listed;
  if (count == 3 && IsSpecial(middle, u'-')) {
    const CHAR16 folded = FoldUpper(unit);
    matches = FoldUpper(first.unit) <= folded && folded <= FoldUpper(third.unit);
  }
  return matches ? at : nullptr;
}

inline bool RecursiveMatch(const CHAR16* string, const CHAR16* pattern) {
  for (;;) {
    const PatternItem item = ReadItem(pattern);
    if (item.unit == 0) return *string == 0;

    // '*' tries the rest of the pattern at each remaining position, then against the empty tail,
    // so it can also match nothing at the end.
    if (IsSpecial(item, u'*')) {
      for (; *string != 0; ++string) {
        if (RecursiveMatch(string, item.next)) return true;
      }
      pattern = item.next;
      continue;
    }
    if (*string == 0) return false;

    if (IsSpecial(item, u'?')) {
      ++string;
      pattern = item.next;
      continue;
    }
    // A '[' with no closing ']' matches a literal '['.
    if (IsSpecial(item, u'[')) {
      bool closed = false;
      const CHAR16* after = MatchSet(item.next, *string, &closed);
      if (closed) {
        if (after == nullptr) return false;
        ++string;
        pattern = after;
        continue;
      }
      if (*string != u'[') return false;
      ++string;
      pattern = item.next;
      continue;
    }
    if (FoldUpper(*string) != FoldUpper(item.unit)) return false;
    ++string;
    pattern = item.next;
  }
}

}  // namespace reference
