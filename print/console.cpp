/*
 * Connects the format engine to two targets: the firmware console, and a pool string that grows as
 * pieces arrive. The hex dump prints through the first of these. ConsolePrintList fills a
 * FormatState with hooks that forward to OutputString and SetAttribute, derives five highlight
 * attributes from the console's current background, and hands the state to FormatCore.
 * FormatAppendList runs the engine with AppendGrowing as its output hook, which enlarges the
 * PoolText block before leaving the bounded copy to AppendBounded.
 */
#include "print/console.h"

#include "print/format_core.h"
#include "print/renderers.h"
#include "runtime/memory.h"
#include "runtime/text.h"

using namespace efi;

namespace mg {

namespace {

// The engine's hooks take an opaque target; these pass it on to the console.
EFI_STATUS EFIAPI ConsoleOutput(void* target, const CHAR16* text) {
  auto* console = static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*>(target);
  return console->OutputString(console, text);
}

EFI_STATUS EFIAPI ConsoleSetAttribute(void* target, UINTN attribute) {
  auto* console = static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*>(target);
  return console->SetAttribute(console, attribute);
}

constexpr uint64_t kDumpBytesPerLine = 16;

constexpr int32_t kDefaultAttribute = 0x07;

}  // namespace

uint64_t ConsolePrintList(uint64_t column, uint64_t row, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console,
                          const CHAR16* format, const CHAR8* narrow_format, ArgCursor arguments,
                          uint64_t slot_count) {
  FormatState state;
  MemoryFill(&state, sizeof state, 0);
  state.output = ConsoleOutput;
  state.set_attribute = ConsoleSetAttribute;
  state.target = console;

  // The five letters keep the console's background and pick a foreground.
  // A console without its Mode record is taken to be in the default
  // attribute, light grey on black.
  const SIMPLE_TEXT_OUTPUT_MODE* mode = console->Mode;
  state.attribute = static_cast<uint64_t>(
      static_cast<int64_t>(mode != nullptr ? mode->Attribute : kDefaultAttribute));
  // For example, attribute 0x17 has background 1. That gives N 0x16, because the foreground of N
  // is the complement of the background's low three bits, and gives H 0x1F, E 0x1E, B 0x19 and V
  // 0x1A.
  const uint64_t background = (state.attribute >> 4) & 0x0F;
  state.attribute_n = background * 16 | (~background & 7);
  state.attribute_h = background * 16 | 0x0F;
  state.attribute_e = background * 16 | 0x0E;
  state.attribute_b = background * 16 | 0x09;
  state.attribute_v = background * 16 | 0x0A;

  if (format != nullptr) {
    state.format = format;
  } else if (narrow_format != nullptr) {
    state.format = narrow_format;
    state.narrow = 1;
  } else {
    // With neither format given, an empty run still goes through FormatCore and returns 0. It
    // returns EFI_OUT_OF_RESOURCES only if FormatCore's buffers cannot be allocated.
    state.format = u"";
  }
  state.arguments = arguments;
  state.arguments_end = arguments + slot_count;

  if (column != kNoCursorMove) console->SetCursorPosition(console, column, row);
  return FormatCore(&state);
}

EFI_STATUS EFIAPI AppendGrowing(void* pool_text, const CHAR16* piece) {
  auto* text = static_cast<PoolText*>(pool_text);
  const uint64_t needed = text->length + WideLength(piece) + 1;
  if (text->capacity < needed) {
    // Grow with room to spare so that most pieces need no new block.
    const uint64_t capacity = needed + 1024;
    text->text = static_cast<CHAR16*>(
        PoolResize(text->text, text->length * sizeof(CHAR16), capacity * sizeof(CHAR16)));
    // If the resize fails, length and capacity both drop to 0. AppendBounded then stores nothing,
    // not even a terminator, and still returns success.
    if (text->text == nullptr) {
      text->length = 0;
      text->capacity = 0;
    } else {
      text->capacity = capacity;
    }
  }
  return AppendBounded(text, piece);
}

CHAR16* FormatAppendList(PoolText* text, const CHAR16* format, ArgCursor arguments,
                         uint64_t slot_count) {
  // The character count from the run is dropped. Callers get back the text pointer, which may have
  // moved or become null.
  FormatToTarget(format, arguments, slot_count, text, AppendGrowing);
  return text->text;
}

void HexDump(uint64_t indent, uint64_t offset, uint64_t count, const void* bytes) {
  const auto* data = static_cast<const uint8_t*>(bytes);
  while (count != 0) {
    const uint64_t n = count < kDumpBytesPerLine ? count : kDumpBytesPerLine;
    CHAR8 hex[kDumpBytesPerLine * 3 + 1];
    CHAR8 chars[kDumpBytesPerLine + 1];
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t byte = data[i];
      hex[i * 3] = HexDigits[byte >> 4];
      hex[i * 3 + 1] = HexDigits[byte & 0x0F];
      hex[i * 3 + 2] = i == 7 ? '-' : ' ';
      chars[i] = byte >= 0x20 && byte <= 0x7A ? static_cast<CHAR8>(byte) : '.';
    }
    hex[n * 3] = 0;
    chars[n] = 0;
    // The % and * take indent as the width of an empty string, giving indent spaces. %X prints the
    // offset as 8 zero-padded hex digits. The .48 precision pads the hex column to 48 characters,
    // so a 5-byte last line's 15 characters get 33 spaces and its character column still lines up.
    ConsolePrint(u"%*a%X: %-.48a *%a*\n", indent, "", offset, static_cast<const CHAR8*>(hex),
                 static_cast<const CHAR8*>(chars));
    offset += n;
    data += n;
    count -= n;
  }
}

}  // namespace mg
