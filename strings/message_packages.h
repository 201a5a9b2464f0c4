// The command's messages: HII string packages for "en-US" and "fr-FR",
// built into the image and registered with the firmware at run time.
#pragma once

#include "efi/hii.h"

namespace mg {

// String ids, the same in every package. French has a text for the
// language's name only and leaves the messages to English.
enum MessageId : efi::EFI_STRING_ID {
  kStringLanguageName = 1,
  kStringTooFewArguments = 2,
  kStringTooManyArguments = 3,
  kStringNoLegacyBios = 4,
  kStringNoBbsTable = 5,
  kStringCallLegacyBios = 6,
  kStringReturned = 7,
};

// Room for the longest built-in English text with its terminator.
inline constexpr uint32_t kEnglishTextUnits = 56;

// A u32 length that counts itself, then both string packages, byte for byte
// as the firmware's HII database parses them. Every length and offset in it
// is worked out from the texts when the image is compiled.
extern const uint8_t* const MessagePackages;

// Copies the built-in English text of `id` out of MessagePackages and
// returns its MessageConversions; an id without one gives the empty text
// and 0.
uint64_t CopyEnglishText(efi::EFI_STRING_ID id, efi::CHAR16 (&ret_text)[kEnglishTextUnits]);

}  // namespace mg
