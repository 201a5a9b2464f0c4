// The image's Unicode collation interface: a firmware Unicode Collation (2)
// interface that supports the platform language once one is bound, the
// built-in ASCII-only collation until then.
#pragma once

#include "efi/unicode_collation.h"
#include "runtime/app_globals.h"

namespace mg {

// Folds only the ASCII letters; FatToStr, StrToFat and SupportedLanguages are null.
extern constinit const efi::EFI_UNICODE_COLLATION_PROTOCOL FallbackCollation;

// The interface in use; starts at FallbackCollation and moves at most once,
// to a firmware interface, in TryCollationProtocol.
extern constinit const efi::EFI_UNICODE_COLLATION_PROTOCOL* CurrentCollation;

// The wildcard matcher behind the built-in MetaiMatch: '*', '?', '[set]' and
// '[a-z]' ranges, with the unit 0x0003 escaping the unit after it. True when
// the whole string matches, letters compared without regard to ASCII case
// (except inside a list set). Walks without recursion; its work grows with
// the product of the two lengths (and a set's size where a set is tried).
[[nodiscard]] efi::BOOLEAN MatchPattern(const efi::CHAR16* string, const efi::CHAR16* pattern);

// Binds a Unicode Collation 2 interface, or an older Unicode Collation one
// when that fails. The outcome shows only in CurrentCollation.
void BindCollation(efi::EFI_HANDLE image_handle);

// Makes the first interface of `protocol` whose languages fit the platform
// language (or the English default) current. EFI_SUCCESS when one is bound.
efi::EFI_STATUS TryCollationProtocol(efi::EFI_HANDLE image_handle, const efi::EFI_GUID* protocol);

// The entry of `supported` that fits the language variable or the English
// default, as a pool string the caller frees; null when none fits.
// `iso639` selects the ISO 639-2 form ("Lang", "eng") over the RFC 4646 one
// ("PlatformLang", "en-US").
[[nodiscard]] efi::CHAR8* PickSupportedLanguage(const efi::CHAR8* supported, efi::BOOLEAN iso639);

// MatchLanguageList over an array of candidates ended by a null pointer.
[[nodiscard]] efi::CHAR8* MatchLanguageArray(const efi::CHAR8* supported, efi::BOOLEAN iso639,
                                             const efi::CHAR8* const* candidates);

// The longest language list read from a firmware interface: a list without a
// NUL within it ends there.
inline constexpr efi::UINTN kLanguageListLimit = 1024;

// The entry of `supported` that the first fitting candidate selects, as a
// pool string the caller frees, or null. A null `supported` fits nothing;
// `supported` ends at its NUL or after kLanguageListLimit bytes.
// The candidates are language codes; the list's end is added here.
template <typename... Candidates>
[[nodiscard]] efi::CHAR8* MatchLanguageList(const efi::CHAR8* supported, efi::BOOLEAN iso639,
                                            Candidates... candidates) {
  const efi::CHAR8* const list[] = {candidates..., nullptr};
  return MatchLanguageArray(supported, iso639, list);
}

// "Lang" (iso639) or "PlatformLang" as a NUL-ended pool string the caller
// frees, or null when the variable cannot be read.
[[nodiscard]] efi::CHAR8* ReadLanguageVariable(efi::BOOLEAN iso639);

}  // namespace mg
