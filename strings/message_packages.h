// The command's messages: HII string packages for "en-US" and "fr-FR",
// built into the image and registered with the firmware at run time.
#pragma once

#include "efi/hii.h"

namespace mg {

using namespace efi;

// String ids, the same in every package. French has a text for the
// language's name only and leaves the messages to English.
enum MessageId : EFI_STRING_ID {
  kStringLanguageName = 1,
  kStringTooFewArguments = 2,
  kStringTooManyArguments = 3,
  kStringNoLegacyBios = 4,
  kStringNoBbsTable = 5,
  kStringCallLegacyBios = 6,
  kStringReturned = 7,
};

inline constexpr uint32_t kMessagePackagesSize = 601;

// Room for the longest built-in English text with its terminator.
inline constexpr uint32_t kEnglishTextUnits = 56;

// A u32 length that counts itself, then both string packages, byte for byte
// as the firmware's HII database parses them.
extern const uint8_t (&MessagePackages)[kMessagePackagesSize];

// Copies the built-in English text of `id` out of MessagePackages and
// returns its MessageConversions; an id without one gives the empty text
// and 0.
uint64_t CopyEnglishText(EFI_STRING_ID id, CHAR16 (&ret_text)[kEnglishTextUnits]);

}  // namespace mg
