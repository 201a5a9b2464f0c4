// The console and growing pool-string targets of the format engine, and
// the hex dump.
#pragma once

#include "print/format.h"

namespace mg {

inline constexpr uint64_t kNoCursorMove = ~0ull;

// Prints on `console`, first moving the cursor unless `column` is
// kNoCursorMove. Uses `format`, or `narrow_format` when `format` is null.
// Returns the characters produced, or EFI_OUT_OF_RESOURCES.
uint64_t ConsolePrintList(uint64_t column, uint64_t row,
                          efi::EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console, const efi::CHAR16* format,
                          const efi::CHAR8* narrow_format, ArgCursor arguments,
                          uint64_t slot_count);

// Prints on the system table's console at the cursor.
template <typename... Args>
uint64_t ConsolePrint(const efi::CHAR16* format, Args... args) {
  const ArgSlots<Args...> slots(args...);
  return ConsolePrintList(kNoCursorMove, kNoCursorMove, AppGlobals.system_table->ConOut, format,
                          nullptr, slots.cursor(), slots.count);
}

// Output hook that appends a piece to a PoolText, growing its pool block.
efi::EFI_STATUS EFIAPI AppendGrowing(void* pool_text, const efi::CHAR16* piece);

// Appends formatted text to `text`; returns its text pointer after the run.
efi::CHAR16* FormatAppendList(PoolText* text, const efi::CHAR16* format, ArgCursor arguments,
                              uint64_t slot_count);

template <typename... Args>
efi::CHAR16* FormatAppend(PoolText* text, const efi::CHAR16* format, Args... args) {
  const ArgSlots<Args...> slots(args...);
  return FormatAppendList(text, format, slots.cursor(), slots.count);
}

// Prints `count` bytes as lines of 16: offset, hex column, character column.
void HexDump(uint64_t indent, uint64_t offset, uint64_t count, const void* bytes);

}  // namespace mg
