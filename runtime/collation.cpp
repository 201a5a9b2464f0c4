#include "runtime/collation.h"

#include "runtime/firmware_query.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/wildcard_walk.h"

using namespace efi;

namespace mg {

namespace {

[[nodiscard]] constexpr CHAR16 FoldLower(CHAR16 unit) {
  return unit >= u'A' && unit <= u'Z' ? static_cast<CHAR16>(unit + (u'a' - u'A')) : unit;
}

INTN EFIAPI FallbackStriColl(const EFI_UNICODE_COLLATION_PROTOCOL*, const CHAR16* string1,
                             const CHAR16* string2) {
  while (*string1 != 0 && FoldUpper(*string1) == FoldUpper(*string2)) {
    ++string1;
    ++string2;
  }
  return static_cast<INTN>(FoldUpper(*string1)) - static_cast<INTN>(FoldUpper(*string2));
}

BOOLEAN EFIAPI FallbackMetaiMatch(const EFI_UNICODE_COLLATION_PROTOCOL*, const CHAR16* string,
                                  const CHAR16* pattern) {
  return MatchPattern(string, pattern);
}

void EFIAPI FallbackStrLwr(const EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* string) {
  for (; *string != 0; ++string) *string = FoldLower(*string);
}

void EFIAPI FallbackStrUpr(const EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* string) {
  for (; *string != 0; ++string) *string = FoldUpper(*string);
}

// A new zero-filled pool string holding `length` characters of `text`.
[[nodiscard]] CHAR8* PoolNarrowCopy(const CHAR8* text, UINTN length) {
  auto* copy = static_cast<CHAR8*>(PoolAllocateZeroed(length + 1));
  if (copy != nullptr) MemoryCopy(copy, text, length);
  return copy;
}

// True when the first `n` bytes of `a` and `b` are the same; both hold at
// least `n` bytes.
[[nodiscard]] bool SameBytes(const CHAR8* a, const CHAR8* b, UINTN n) {
  for (UINTN i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The three-letter code of the `end` bytes of `supported` that begins with
// the candidate's first (at most three) letters. Sets `*ret_length` to 0
// when there is none.
[[nodiscard]] const CHAR8* FindIso639(const CHAR8* supported, UINTN end, const CHAR8* candidate,
                                      UINTN* ret_length) {
  *ret_length = 0;
  UINTN n = NarrowLength(candidate);
  if (n > 3) n = 3;
  if (n == 0) return nullptr;
  for (UINTN at = 0; at < end; at += 3) {
    // A list whose length is not a multiple of three ends in a short code.
    const UINTN code_length = end - at < 3 ? end - at : 3;
    if (code_length >= n && SameBytes(supported + at, candidate, n)) {
      *ret_length = code_length;
      return supported + at;
    }
  }
  return nullptr;
}

// The first ';'-separated element of the `end` bytes of `supported` that
// begins with the candidate's first `n` characters.
[[nodiscard]] const CHAR8* FindRfc4646Element(const CHAR8* supported, UINTN end,
                                              const CHAR8* candidate, UINTN n, UINTN* ret_length) {
  UINTN at = 0;
  for (;;) {
    while (at < end && supported[at] == ';') ++at;
    if (at == end) return nullptr;
    const UINTN element = at;
    while (at < end && supported[at] != ';') ++at;
    const UINTN length = at - element;
    if (length >= n && SameBytes(supported + element, candidate, n)) {
      *ret_length = length;
      return supported + element;
    }
  }
}

// The element that the candidate's first tag selects, shortening the tag at
// its last '-' each time nothing fits (zh-Hant-TW, zh-Hant, zh).
[[nodiscard]] const CHAR8* FindRfc4646(const CHAR8* supported, UINTN end, const CHAR8* candidate,
                                       UINTN* ret_length) {
  *ret_length = 0;
  UINTN n = 0;
  while (candidate[n] != 0 && candidate[n] != ';') ++n;
  while (n != 0) {
    const CHAR8* element = FindRfc4646Element(supported, end, candidate, n, ret_length);
    if (element != nullptr) return element;
    UINTN k = n - 1;
    while (k >= 1 && candidate[k] != '-') --k;
    n = k;
  }
  return nullptr;
}

// The length of a firmware's language list: up to its NUL, and never past
// kLanguageListLimit bytes, so that a list without one is not followed
// through memory that is not the list's.
[[nodiscard]] UINTN LanguageListLength(const CHAR8* supported) {
  UINTN length = 0;
  while (length < kLanguageListLimit && supported[length] != 0) ++length;
  return length;
}

}  // namespace

constinit const EFI_UNICODE_COLLATION_PROTOCOL FallbackCollation = {
    FallbackStriColl, FallbackMetaiMatch, FallbackStrLwr, FallbackStrUpr, nullptr, nullptr, nullptr,
};

constinit const EFI_UNICODE_COLLATION_PROTOCOL* CurrentCollation = &FallbackCollation;

BOOLEAN MatchPattern(const CHAR16* string, const CHAR16* pattern) {
  return WalkPattern(string, pattern, [] {}) ? 1 : 0;
}

void BindCollation(EFI_HANDLE image_handle) {
  if (EFI_ERROR(TryCollationProtocol(image_handle, &EFI_UNICODE_COLLATION2_PROTOCOL_GUID))) {
    (void)TryCollationProtocol(image_handle, &EFI_UNICODE_COLLATION_PROTOCOL_GUID);
  }
}

EFI_STATUS TryCollationProtocol(EFI_HANDLE image_handle, const EFI_GUID* protocol) {
  const BOOLEAN iso639 = GuidsEqual(protocol, &EFI_UNICODE_COLLATION_PROTOCOL_GUID) == 0 ? 1 : 0;
  EFI_BOOT_SERVICES* bs = AppGlobals.boot_services;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  EFI_STATUS status = bs->LocateHandleBuffer(ByProtocol, protocol, nullptr, &count, &handles);
  if (EFI_ERROR(status)) return status;
  // Handles counted but no buffer to read them from: as good as none.
  if (handles == nullptr) count = 0;

  EFI_STATUS result = EFI_UNSUPPORTED;
  for (UINTN i = 0; i < count; ++i) {
    void* interface = nullptr;
    result = bs->OpenProtocol(handles[i], protocol, &interface, image_handle, nullptr,
                              EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    if (EFI_ERROR(result)) continue;
    if (interface == nullptr) {
      // An interface that opens as null is no interface at all.
      result = EFI_UNSUPPORTED;
      continue;
    }
    const auto* collation = static_cast<const EFI_UNICODE_COLLATION_PROTOCOL*>(interface);
    CHAR8* language = PickSupportedLanguage(collation->SupportedLanguages, iso639);
    if (language == nullptr) {
      // An interface that opens but speaks none of our languages is no
      // binding: report failure so that the older protocol gets its turn.
      result = EFI_UNSUPPORTED;
      continue;
    }
    PoolFree(language);
    CurrentCollation = collation;
    result = EFI_SUCCESS;
    break;
  }
  if (handles != nullptr) PoolFree(handles);
  return result;
}

CHAR8* PickSupportedLanguage(const CHAR8* supported, BOOLEAN iso639) {
  CHAR8* value = ReadLanguageVariable(iso639);
  CHAR8* chosen =
      MatchLanguageList(supported, iso639, value != nullptr ? value : "", iso639 ? "eng" : "en-US");
  if (value != nullptr) PoolFree(value);
  return chosen;
}

CHAR8* MatchLanguageArray(const CHAR8* supported, BOOLEAN iso639, const CHAR8* const* candidates) {
  if (supported == nullptr) return nullptr;
  const UINTN end = LanguageListLength(supported);
  for (; *candidates != nullptr; ++candidates) {
    UINTN length = 0;
    const CHAR8* entry = iso639 ? FindIso639(supported, end, *candidates, &length)
                                : FindRfc4646(supported, end, *candidates, &length);
    if (entry != nullptr) return PoolNarrowCopy(entry, length);
  }
  return nullptr;
}

CHAR8* ReadLanguageVariable(BOOLEAN iso639) {
  UINTN size = 0;
  auto* value = static_cast<CHAR8*>(
      ReadGlobalVariable(iso639 ? u"Lang" : u"PlatformLang", &EFI_GLOBAL_VARIABLE, &size));
  if (value == nullptr) return nullptr;
  for (UINTN i = 0; i < size; ++i) {
    if (value[i] == 0) return value;
  }
  // A value that fills its block has no NUL after it: give it one.
  value = static_cast<CHAR8*>(PoolResize(value, size, size + 1));
  if (value != nullptr) value[size] = 0;
  return value;
}

}  // namespace mg
