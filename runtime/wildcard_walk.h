// The walk behind MatchPattern, generic over a step counter so that tests can
// bound its work; the built-in collation passes one that counts nothing.
//
// Every pattern item but '*' consumes exactly one string unit, so the pieces
// between two '*' have fixed lengths and the leftmost place of each piece is
// as good as any later one. On a failure only the last '*' needs to take one
// more unit: no recursion, and at most (string units + 1) restarts of at most
// (pattern items + 1) items each.
#pragma once

#include "efi/types.h"

namespace mg {

// Inside a pattern this unit makes the unit after it an ordinary character.
inline constexpr efi::CHAR16 kPatternEscape = 0x0003;

[[nodiscard]] constexpr efi::CHAR16 FoldUpper(efi::CHAR16 unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<efi::CHAR16>(unit - (u'a' - u'A')) : unit;
}

// One pattern item: a unit, or an escape with the unit it escapes.
struct PatternItem {
  efi::CHAR16 unit;
  bool escaped;
  const efi::CHAR16* next;  // the item after this one; not valid once unit is 0
};

[[nodiscard]] inline PatternItem ReadPatternItem(const efi::CHAR16* pattern) {
  if (pattern[0] == kPatternEscape) return {pattern[1], true, pattern + 2};
  return {pattern[0], false, pattern + 1};
}

[[nodiscard]] inline bool IsSpecial(const PatternItem& item, efi::CHAR16 unit) {
  return !item.escaped && item.unit == unit;
}

// The set after a '[' against the string unit `unit`: the pattern after its
// closing ']' when the unit is a member, null when it is not. Without a
// closing ']' the '[' is an ordinary unit that matches only itself.
template <typename CountStep>
[[nodiscard]] const efi::CHAR16* MatchBracket(const efi::CHAR16* set, efi::CHAR16 unit,
                                              CountStep& count_step) {
  unsigned count = 0;
  PatternItem first = {};
  bool middle_is_dash = false;
  PatternItem third = {};
  bool listed = false;
  const efi::CHAR16* at = set;
  for (;;) {
    count_step();
    const PatternItem item = ReadPatternItem(at);
    if (item.unit == 0) return unit == u'[' ? set : nullptr;
    if (IsSpecial(item, u']')) break;
    if (count == 0) first = item;
    if (count == 1) middle_is_dash = IsSpecial(item, u'-');
    if (count == 2) third = item;
    ++count;
    if (item.unit == unit) listed = true;
    at = item.next;
  }
  const efi::CHAR16* const after = at + 1;
  if (count == 3 && middle_is_dash) {
    // Ranges fold their bounds and the unit; lists compare exactly.
    const efi::CHAR16 folded = FoldUpper(unit);
    return FoldUpper(first.unit) <= folded && folded <= FoldUpper(third.unit) ? after : nullptr;
  }
  return listed ? after : nullptr;
}

// True when the whole string matches the pattern. `count_step` is called once
// per pattern item looked at.
template <typename CountStep>
[[nodiscard]] bool WalkPattern(const efi::CHAR16* string, const efi::CHAR16* pattern,
                               CountStep count_step) {
  // The pattern after the last '*' seen, and where that '*''s share of the
  // string ends; null before the first '*'.
  const efi::CHAR16* star_pattern = nullptr;
  const efi::CHAR16* star_end = nullptr;
  for (;;) {
    count_step();
    const PatternItem item = ReadPatternItem(pattern);
    if (IsSpecial(item, u'*')) {
      star_pattern = item.next;
      star_end = string;
      pattern = item.next;
      continue;
    }
    const efi::CHAR16* after = nullptr;
    if (item.unit == 0) {
      if (*string == 0) return true;
    } else if (*string != 0) {
      if (IsSpecial(item, u'?')) {
        after = item.next;
      } else if (IsSpecial(item, u'[')) {
        after = MatchBracket(item.next, *string, count_step);
      } else if (FoldUpper(*string) == FoldUpper(item.unit)) {
        after = item.next;
      }
    }
    if (after != nullptr) {
      ++string;
      pattern = after;
      continue;
    }
    // The last '*' takes one more unit, unless it already has them all.
    if (star_pattern == nullptr || *star_end == 0) return false;
    string = ++star_end;
    pattern = star_pattern;
  }
}

}  // namespace mg
