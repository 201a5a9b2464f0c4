// The format engine: a format string and an argument list become UCS-2
// text, handed to a target's output hook in pieces of at most 1021
// characters. This header also holds the fixed-buffer string target.
#pragma once

#include "print/arguments.h"
#include "runtime/app_globals.h"

namespace mg {

// A UCS-2 text with its bookkeeping; length never exceeds capacity.
struct PoolText {
  efi::CHAR16* text;  // zero-terminated whenever capacity is not 0; null until allocated
  uint64_t length;    // characters stored, terminator excluded
  uint64_t capacity;  // bound on length when appending
};

// Output hooks receive the target and one zero-terminated piece; results are ignored.
using OutputHook = efi::EFI_STATUS(EFIAPI*)(void* target, const efi::CHAR16* text);
using SetAttributeHook = efi::EFI_STATUS(EFIAPI*)(void* target, efi::UINTN attribute);

// Runs the engine over `format` and `slot_count` argument slots into `target`
// through `hook`, without attributes.
uint64_t FormatToTarget(const efi::CHAR16* format, ArgCursor arguments, uint64_t slot_count,
                        void* target, OutputHook hook);

// The conversions of `format` as a message text that can be checked: the
// character after each '%' other than "%%" and the five upper-case
// attribute switches, sixteen bits each, the last in the low bits (the
// first ones shift out past four). An item with a flag, a width or any
// other prefix shows as that prefix, never as a plain conversion.
constexpr uint64_t MessageConversions(const efi::CHAR16* format) {
  // The set as bits from '%' on: 'V' lies 49 after it.
  constexpr uint64_t kAlwaysFine = 1ull << 0 | 1ull << ('B' - '%') | 1ull << ('E' - '%') |
                                   1ull << ('H' - '%') | 1ull << ('N' - '%') | 1ull << ('V' - '%');
  uint64_t conversions = 0;
  for (; *format != 0; ++format) {
    if (*format != u'%') continue;
    const efi::CHAR16 next = *++format;
    if (next == 0) break;
    const unsigned offset = static_cast<unsigned>(next) - u'%';
    if (offset >= 64 || ((kAlwaysFine >> offset) & 1) == 0) conversions = conversions << 16 | next;
  }
  return conversions;
}

// Output hook that appends a piece to a PoolText without growing it.
efi::EFI_STATUS EFIAPI AppendBounded(void* pool_text, const efi::CHAR16* piece);

// Formats into a caller's buffer of `size` bytes; returns the characters
// stored, terminator excluded. A size of 0 means the caller guarantees room;
// sizes 1 to 3 hold no character and get nothing, not even a terminator.
uint64_t FormatToBufferList(efi::CHAR16* buffer, uint64_t size, const efi::CHAR16* format,
                            ArgCursor arguments, uint64_t slot_count);

template <typename... Args>
uint64_t FormatToBuffer(efi::CHAR16* buffer, uint64_t size, const efi::CHAR16* format,
                        Args... args) {
  const ArgSlots<Args...> slots(args...);
  return FormatToBufferList(buffer, size, format, slots.cursor(), slots.count);
}

}  // namespace mg
