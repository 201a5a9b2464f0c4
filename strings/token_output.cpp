#include "strings/token_output.h"

#include "print/console.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "strings/message_packages.h"
#include "strings/message_table.h"

using namespace efi;

namespace mg {

namespace {

constexpr CHAR8 kFallbackLanguage[] = "en-US";

// Ends the fetched text inside its block of `capacity` bytes: only the
// `size` bytes the firmware reported are searched for the terminator, and a
// text without one is ended right after them, or in the block's last unit.
// False when the block has no room for even a terminator.
[[nodiscard]] bool EndFetchedText(CHAR16* text, UINTN capacity, UINTN size) {
  const UINTN capacity_units = capacity / sizeof(CHAR16);
  if (capacity_units == 0) return false;
  const UINTN units = (size < capacity ? size : capacity) / sizeof(CHAR16);
  for (UINTN i = 0; i < units; ++i) {
    if (text[i] == 0) return true;
  }
  text[units < capacity_units ? units : capacity_units - 1] = 0;
  return true;
}

}  // namespace

uint64_t PrintMessageList(uint32_t token, EFI_HII_HANDLE handle, ArgCursor arguments,
                          uint64_t slot_count) {
  const auto id = static_cast<EFI_STRING_ID>(token);
  UINTN size = kFirstTextBufferSize;
  UINTN capacity = size;
  auto* text = static_cast<CHAR16*>(PoolAllocate(size));
  if (text == nullptr) return 0;
  EFI_STATUS status = FetchMessageText(handle, id, text, &size);
  if (status == EFI_BUFFER_TOO_SMALL) {
    // One retry, into a block of exactly the size the firmware asked for.
    PoolFree(text);
    capacity = size;
    text = static_cast<CHAR16*>(PoolAllocate(size));
    if (text == nullptr) return 0;
    status = FetchMessageText(handle, id, text, &size);
  }
  if (EFI_ERROR(status) || !EndFetchedText(text, capacity, size)) {
    PoolFree(text);
    return 0;
  }
  // The text runs as a format over the message's arguments: one that would
  // read them otherwise than the built-in English text does (a status as a
  // pointer, say) is not run, and that English text is printed instead. A
  // text that reads none of them is safe as it is.
  CHAR16 english[kEnglishTextUnits];
  const uint64_t english_conversions = CopyEnglishText(id, english);
  const uint64_t conversions = MessageConversions(text);
  const CHAR16* format = conversions == 0 || conversions == english_conversions ? text : english;
  const uint64_t printed =
      ConsolePrintList(kNoCursorMove, kNoCursorMove, AppGlobals.system_table->ConOut, format,
                       nullptr, arguments, slot_count);
  PoolFree(text);
  return printed;
}

EFI_STATUS FetchMessageText(EFI_HII_HANDLE handle, EFI_STRING_ID id, CHAR16* ret_text,
                            UINTN* size) {
  if (EFI_ERROR(LocateHiiProtocols())) return EFI_UNSUPPORTED;
  EFI_HII_STRING_PROTOCOL* strings = HiiProtocols.string;
  CHAR8 language[kLanguageBufferSize];
  static_cast<void>(ReadPlatformLang(language));
  const UINTN capacity = *size;
  const EFI_STATUS status =
      strings->GetString(strings, language, handle, id, ret_text, size, nullptr);
  // A text that exists but does not fit is the caller's to retry, in the
  // same language.
  if (!EFI_ERROR(status) || status == EFI_BUFFER_TOO_SMALL) return status;
  NarrowCopy(language, kFallbackLanguage);
  // The retry offers the same buffer, whatever size the failed call left.
  *size = capacity;
  return strings->GetString(strings, language, handle, id, ret_text, size, nullptr);
}

EFI_STATUS ReadPlatformLang(CHAR8 (&ret_language)[kLanguageBufferSize]) {
  UINTN size = kLanguageBufferSize - 1;
  const EFI_STATUS status = AppGlobals.runtime_services->GetVariable(
      u"PlatformLang", &EFI_GLOBAL_VARIABLE, nullptr, &size, ret_language);
  // The value may be stored without its terminator: end it after what was read.
  if (!EFI_ERROR(status) && size < kLanguageBufferSize) {
    ret_language[size] = 0;
  } else {
    NarrowCopy(ret_language, kFallbackLanguage);
  }
  return status;
}

}  // namespace mg
