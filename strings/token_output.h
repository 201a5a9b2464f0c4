// Printing a message by its string id: the text is fetched through the HII
// String protocol in the platform language, English as the fallback, and
// run as a format on the console.
#pragma once

#include "efi/hii.h"
#include "print/arguments.h"
#include "runtime/app_globals.h"

namespace mg {

// Room for a PlatformLang of 12 bytes and the terminator put after it.
inline constexpr efi::UINTN kLanguageBufferSize = 13;
// Enough for every built-in message; longer texts take one retry.
inline constexpr efi::UINTN kFirstTextBufferSize = 4096;

// Prints message `token` (low 16 bits) of the package list `handle` with
// `slot_count` argument slots. A fetched text that takes its arguments
// otherwise than the message's built-in English text is not run; that
// English text is printed instead (nothing, for an id without one).
// Returns what ConsolePrintList returns, or 0 when no text could be
// fetched; then nothing is printed.
uint64_t PrintMessageList(uint32_t token, efi::EFI_HII_HANDLE handle, ArgCursor arguments,
                          uint64_t slot_count);

template <typename... Args>
uint64_t PrintMessage(uint32_t token, efi::EFI_HII_HANDLE handle, Args... args) {
  const ArgSlots<Args...> slots(args...);
  return PrintMessageList(token, handle, slots.cursor(), slots.count);
}

// Fetches the text into `ret_text` of `*size` bytes: in the platform
// language, then in "en-US" unless the first answer was EFI_BUFFER_TOO_SMALL,
// which leaves the size needed in `*size`.
[[nodiscard]] efi::EFI_STATUS FetchMessageText(efi::EFI_HII_HANDLE handle, efi::EFI_STRING_ID id,
                                               efi::CHAR16* ret_text, efi::UINTN* size);

// Reads PlatformLang (at most 12 bytes) as a terminated tag; "en-US" when it
// cannot be read. Returns GetVariable's status.
efi::EFI_STATUS ReadPlatformLang(efi::CHAR8 (&ret_language)[kLanguageBufferSize]);

}  // namespace mg
