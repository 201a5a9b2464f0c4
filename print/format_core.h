// The engine's inner parts, shared by its targets and by the tests: the
// state of one run, the state of one %-item and the steps that act on them.
#pragma once

#include "print/format.h"

namespace mg {

struct FormatItem;

// One run of the engine. A target sets narrow, format, arguments and their
// end, the attribute members, both hooks and target, and leaves the rest zero.
struct FormatState {
  uint8_t narrow;                  // format made of 8-bit characters
  uint64_t position;               // index of the next format character
  const void* format;              // zero-terminated format
  ArgCursor arguments;             // next argument slot
  ArgCursor arguments_end;         // past the last slot given; reading there gives 0
  efi::CHAR16* text_start;         // character 2 of the output buffer
  efi::CHAR16* flush_mark;         // character 1023 of the output buffer
  efi::CHAR16* write_position;     // where the next character goes
  uint64_t produced;               // characters stored, inserted ones included
  uint64_t attribute;              // attribute last switched to
  uint64_t restore_attribute;      // set by an item-scoped letter; 0 means none
  uint64_t attribute_n;            // N and n; 0 when the target has none
  uint64_t attribute_h;            // H and h
  uint64_t attribute_e;            // E and e
  uint64_t attribute_b;            // B and b
  uint64_t attribute_v;            // V and v
  OutputHook output;               // receives every flushed piece
  SetAttributeHook set_attribute;  // called at every switch; may be null
  void* target;                    // first argument of both hooks
  FormatItem* item;                // the item being read
};

// One %-item; reset at every '%'.
struct FormatItem {
  uint8_t narrow;           // item text made of 8-bit characters
  uint64_t position;        // index while the text is measured and emitted
  const void* text;         // what the conversion produced
  efi::CHAR16* scratch;     // the run's scratch buffer
  uint64_t width;           // minimum size of text and fill
  uint64_t precision;       // most characters taken, and total size; kNoPrecision for none
  uint64_t* number_target;  // where digits and '*' go: width, or precision after '.'
  efi::CHAR16 pad;          // ' ', or '0' after the 0 flag
  uint8_t right_align;      // cleared by '-', 'a' and 's'
  uint8_t grouping;         // set by ','
  uint8_t long_value;       // set by 'l'
};

// FetchChar reads the format and item texts alike: both records begin with
// the same three members.
static_assert(offsetof(FormatState, narrow) == offsetof(FormatItem, narrow));
static_assert(offsetof(FormatState, position) == offsetof(FormatItem, position));
static_assert(offsetof(FormatState, format) == offsetof(FormatItem, text));

inline constexpr uint64_t kNoPrecision = ~0ull;

// Sizes of the run's two pool buffers.
inline constexpr uint64_t kOutputChars = 1024;
inline constexpr uint64_t kScratchChars = 100;
// Characters handed to the output hook at most per flush.
inline constexpr uint64_t kFlushChars = kOutputChars - 3;

// Widths and precisions, from '*' or from digits, are clamped to this many
// characters, so that a wild value still ends the run in reasonable time.
// A precision of all ones is no precision and stays so.
inline constexpr uint64_t kFieldLimit = 0x10000;

// Runs the engine; returns the characters produced, or EFI_OUT_OF_RESOURCES
// when a buffer cannot be had (nothing is output then).
uint64_t FormatCore(FormatState* state);

// The character at the position of a format or an item text; the position
// moves on by one. 8-bit characters are zero-extended.
inline efi::CHAR16 FetchCharAt(uint8_t narrow, uint64_t* position, const void* text) {
  const uint64_t index = (*position)++;
  if (narrow) return static_cast<uint8_t>(static_cast<const efi::CHAR8*>(text)[index]);
  return static_cast<const efi::CHAR16*>(text)[index];
}
inline efi::CHAR16 FetchChar(FormatState* source) {
  return FetchCharAt(source->narrow, &source->position, source->format);
}
inline efi::CHAR16 FetchChar(FormatItem* source) {
  return FetchCharAt(source->narrow, &source->position, source->text);
}

void PutChar(FormatState* state, efi::CHAR16 ch);
void SwitchAttribute(FormatState* state, uint64_t attribute);
void FlushText(FormatState* state);

}  // namespace mg
