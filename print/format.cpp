#include "print/format.h"

#include "print/format_core.h"
#include "print/renderers.h"
#include "runtime/memory.h"

using namespace efi;

namespace mg {

namespace {

template <typename Char>
struct MakeUnsigned {
  using Type = Char;
};
template <>
struct MakeUnsigned<CHAR8> {
  using Type = uint8_t;
};

constexpr CHAR16 kWideNull[] = u"(null)";
constexpr CHAR8 kNarrowNull[] = "(null)";

void ResetItem(FormatItem* item) {
  item->narrow = 0;
  item->text = nullptr;
  item->width = 0;
  item->precision = kNoPrecision;
  item->number_target = &item->width;
  item->pad = u' ';
  item->right_align = 1;
  item->grouping = 0;
  item->long_value = 0;
}

// A format may ask for more slots than its caller gave: those read as 0.
uint64_t NextSlot(FormatState* state) {
  if (state->arguments == state->arguments_end) return 0;
  return *state->arguments++;
}

// The item characters that take an argument slot: '*' and the conversions
// X, a, c, d, g, r, s, t and x, the last nine all within 64 of 'X'.
constexpr uint64_t SlotTakerBits(const char* letters) {
  uint64_t bits = 0;
  for (; *letters != 0; ++letters) bits |= 1ull << (*letters - 'X');
  return bits;
}
constexpr uint64_t kSlotTakers = SlotTakerBits("Xacdgrstx");

bool TakesSlot(CHAR16 ch) {
  const unsigned offset = static_cast<unsigned>(ch) - u'X';
  return ch == u'*' || (offset < 64 && ((kSlotTakers >> offset) & 1) != 0);
}

// Stores a width or a precision, clamped, but for a precision of all ones,
// which means none.
void SetField(FormatItem* item, uint64_t value) {
  if (value > kFieldLimit && !(value == kNoPrecision && item->number_target == &item->precision)) {
    value = kFieldLimit;
  }
  *item->number_target = value;
}

// Character conversion for 8-bit and UCS-2 texts alike.
template <typename Char>
CHAR16 Widen(Char ch) {
  return static_cast<CHAR16>(static_cast<typename MakeUnsigned<Char>::Type>(ch));
}

// Characters that end a stretch of text, as a mask of bits 0 to 63.
constexpr uint64_t kTerminatorStop = 1;
constexpr uint64_t kLineFeedStop = 1ull << u'\n';
constexpr uint64_t kTextStops = kTerminatorStop | kLineFeedStop;
constexpr uint64_t kFormatStops = kTextStops | 1ull << u'%';

constexpr CHAR16 HighestStop(uint64_t stops) {
  CHAR16 highest = 0;
  for (CHAR16 ch = 0; ch < 64; ++ch) {
    if (((stops >> ch) & 1) != 0) highest = ch;
  }
  return highest;
}

template <uint64_t kStops>
bool IsStop(CHAR16 ch) {
  // Most characters lie above every stop and take one comparison.
  constexpr CHAR16 kHighest = HighestStop(kStops);
  return ch <= kHighest && ((kStops >> ch) & 1) != 0;
}

// Copies characters of `text` to `out` until a stop character or `room`
// characters; returns how many were copied.
template <uint64_t kStops, typename Char>
uint64_t CopyUntilStop(CHAR16* out, const Char* text, uint64_t room) {
  // Copies character k unless it is a stop.
  const auto copied = [&](uint64_t k) {
    const CHAR16 ch = Widen(text[k]);
    if (IsStop<kStops>(ch)) return false;
    out[k] = ch;
    return true;
  };
  // One test per character and no unrolling: unrolled by hand this loop
  // was no faster on the host and cost the image over a kilobyte.
  for (uint64_t i = 0; i != room; ++i) {
    if (!copied(i)) return i;
  }
  return room;
}

// Stores `count` characters of `text` as PutChar would, one stretch of the
// output buffer at a time; line feeds take the slow way through PutChar.
template <typename Char>
void PutRun(FormatState* state, const Char* text, uint64_t count) {
  while (count != 0) {
    CHAR16* const out = state->write_position;
    const uint64_t room = static_cast<uint64_t>(state->flush_mark - out);
    const uint64_t stretch = count < room ? count : room;
    const uint64_t copied = CopyUntilStop<kLineFeedStop>(out, text, stretch);
    state->write_position = out + copied;
    state->produced += copied;
    text += copied;
    count -= copied;
    if (copied == room) {
      FlushText(state);
    } else if (copied < stretch) {
      PutChar(state, u'\n');
      ++text;
      --count;
    }
  }
}

// Stores text up to a stop character other than a line feed, as PutChar
// would, reading and storing in one pass. Returns where it stopped.
template <uint64_t kStops, typename Char>
const Char* PutUntilStop(FormatState* state, const Char* text) {
  for (;;) {
    CHAR16* const out = state->write_position;
    // Never 0: the buffer is flushed as soon as it is full.
    const uint64_t room = static_cast<uint64_t>(state->flush_mark - out);
    const uint64_t copied = CopyUntilStop<kStops>(out, text, room);
    state->write_position = out + copied;
    state->produced += copied;
    text += copied;
    if (copied == room) {
      FlushText(state);
    } else if (Widen(*text) == u'\n') {
      PutChar(state, u'\n');
      ++text;
    } else {
      return text;
    }
  }
}

// Stores `count` copies of a fill character, which is never a line feed.
void PutFill(FormatState* state, CHAR16 ch, uint64_t count) {
  while (count != 0) {
    CHAR16* const out = state->write_position;
    const uint64_t room = static_cast<uint64_t>(state->flush_mark - out);
    const uint64_t stretch = count < room ? count : room;
    for (uint64_t i = 0; i < stretch; ++i) out[i] = ch;
    state->write_position = out + stretch;
    state->produced += stretch;
    count -= stretch;
    if (state->write_position == state->flush_mark) FlushText(state);
  }
}

// The item text for conversions that make a single character.
const CHAR16* ScratchChar(FormatItem* item, CHAR16 ch) {
  item->scratch[0] = ch;
  item->scratch[1] = 0;
  return item->scratch;
}

// The attribute value for one of the letters N H E B V, either case, or
// null when the character is no attribute letter.
uint64_t* AttributeFor(FormatState* state, CHAR16 letter) {
  switch (letter | 0x20) {
    case u'n':
      return &state->attribute_n;
    case u'h':
      return &state->attribute_h;
    case u'e':
      return &state->attribute_e;
    case u'b':
      return &state->attribute_b;
    case u'v':
      return &state->attribute_v;
    default:
      return nullptr;
  }
}

// FetchChar on the format, its width known, through a cursor that the run
// keeps to itself and stores back as the format position at its end.
template <typename Char>
CHAR16 FetchFormatChar(const Char*& cursor) {
  return Widen(*cursor++);
}

// Emits an item without width or precision: there is nothing to measure,
// its whole text goes out as it is. The usual case, so kept inline.
[[gnu::always_inline]] inline void PutWholeItem(FormatState* state, FormatItem* item) {
  if (item->narrow) {
    const auto* text = static_cast<const CHAR8*>(item->text);
    item->position = static_cast<uint64_t>(PutUntilStop<kTextStops>(state, text) - text);
    return;
  }
  // Most UCS-2 texts fit the buffer in one stretch and end there.
  const auto* text = static_cast<const CHAR16*>(item->text);
  CHAR16* const out = state->write_position;
  const uint64_t room = static_cast<uint64_t>(state->flush_mark - out);
  const uint64_t copied = CopyUntilStop<kTextStops>(out, text, room);
  state->write_position = out + copied;
  state->produced += copied;
  if (copied != room && text[copied] == 0) {
    item->position = copied;
    return;
  }
  // A full buffer or a line feed: the general way, from where it stopped.
  if (copied == room) FlushText(state);
  item->position = static_cast<uint64_t>(PutUntilStop<kTextStops>(state, text + copied) - text);
}

// Characters of an item text before its terminator, no more than `limit`.
template <typename Char>
uint64_t MeasureItem(const Char* text, uint64_t limit) {
  uint64_t length = 0;
  if (limit == kNoPrecision) {
    while (text[length] != 0) ++length;
  } else {
    while (length < limit && text[length] != 0) ++length;
  }
  return length;
}

// Emits an item with a width or a precision (PutItem's steps 1 to 7).
template <typename Char>
void PutSizedText(FormatState* state, FormatItem* item, const Char* text) {
  uint64_t precision = item->precision;
  uint64_t width = item->width;
  const uint64_t length = MeasureItem(text, precision);
  if (precision == kNoPrecision) precision = length;
  if (length > width) width = length;

  item->position = length;
  const uint64_t pad = width - length;
  if (item->right_align && precision > width) PutFill(state, u' ', precision - width);
  PutFill(state, item->pad, pad);
  PutRun(state, text, length);
  if (!item->right_align && precision > width) PutFill(state, u' ', precision - width);
}

// Kept out of line so that the usual case does not pay for the registers
// this one needs.
[[gnu::noinline]] void PutSizedItem(FormatState* state, FormatItem* item) {
  if (item->narrow) {
    PutSizedText(state, item, static_cast<const CHAR8*>(item->text));
  } else {
    PutSizedText(state, item, static_cast<const CHAR16*>(item->text));
  }
}

// Emits the current item, inline in the item loop.
[[gnu::always_inline]] inline void PutItem(FormatState* state) {
  FormatItem* item = state->item;
  if (item->width == 0 && item->precision == kNoPrecision) {
    PutWholeItem(state, item);
  } else {
    PutSizedItem(state, item);
  }
}

// Reads one item, the '%' already read, and emits it. False when the
// format's terminator ended the item, and with it the run.
template <typename Char>
bool ReadItem(FormatState* state, const Char*& cursor) {
  FormatItem* item = state->item;
  ResetItem(item);
  state->restore_attribute = 0;
  bool go_on = true;
  for (bool open = true; open;) {
    const CHAR16 ch = FetchFormatChar(cursor);
    // Each character that takes an argument takes one slot, read here for all.
    const uint64_t slot = TakesSlot(ch) ? NextSlot(state) : 0;
    open = false;
    switch (ch) {
      case 0:
        go_on = false;
        break;
      case u'%':
        item->text = ScratchChar(item, u'%');
        break;
      case u'*':
        SetField(item, slot);
        open = true;
        break;
      case u',':
        item->grouping = 1;
        open = true;
        break;
      case u'-':
        item->right_align = 0;
        open = true;
        break;
      case u'.':
        item->number_target = &item->precision;
        open = true;
        break;
      case u'0':
        item->pad = u'0';
        open = true;
        break;
      case u'1':
      case u'2':
      case u'3':
      case u'4':
      case u'5':
      case u'6':
      case u'7':
      case u'8':
      case u'9': {
        uint64_t value = ch - u'0';
        // Digits past 64 bits are simply too many: no wrap to a small value.
        bool overflow = false;
        for (;;) {
          const CHAR16 digit = FetchFormatChar(cursor);
          if (digit < u'0' || digit > u'9') break;
          overflow |= __builtin_mul_overflow(value, 10, &value);
          overflow |= __builtin_add_overflow(value, digit - u'0', &value);
        }
        // The character after the digits belongs to the item: read it again.
        --cursor;
        SetField(item, overflow ? kFieldLimit : value);
        open = true;
        break;
      }
      case u'l':
        item->long_value = 1;
        open = true;
        break;
      case u'a': {
        const auto* string = reinterpret_cast<const CHAR8*>(slot);
        item->narrow = 1;
        item->text = string != nullptr ? string : kNarrowNull;
        item->right_align = 0;
        break;
      }
      case u's': {
        const auto* string = reinterpret_cast<const CHAR16*>(slot);
        item->text = string != nullptr ? string : kWideNull;
        item->right_align = 0;
        break;
      }
      case u'c':
        item->text = ScratchChar(item, static_cast<CHAR16>(slot));
        break;
      case u'd':
        DecimalText(item->scratch, item->grouping != 0, static_cast<int64_t>(slot));
        item->text = item->scratch;
        break;
      case u'X':
        item->width = item->long_value ? 16 : 8;
        item->pad = u'0';
        [[fallthrough]];
      case u'x':
        HexText(item->scratch, slot);
        item->text = item->scratch;
        break;
      case u'g': {
        const auto* guid = reinterpret_cast<const EFI_GUID*>(slot);
        if (guid == nullptr) {
          open = true;
        } else {
          GuidText(item->scratch, guid);
          item->text = item->scratch;
        }
        break;
      }
      case u'r':
        StatusText(item->scratch, slot);
        item->text = item->scratch;
        break;
      case u't':
        TimeText(item->scratch, reinterpret_cast<const EFI_TIME*>(slot));
        item->text = item->scratch;
        break;
      case u'N':
      case u'H':
      case u'E':
      case u'B':
      case u'V': {
        const uint64_t attribute = *AttributeFor(state, ch);
        if (attribute == 0) {
          // A target without attributes: the letter is no more than a flag.
          open = true;
        } else {
          SwitchAttribute(state, attribute);
          state->restore_attribute = 0;
        }
        break;
      }
      case u'n':
      case u'h':
      case u'e':
      case u'b':
      case u'v':
        SwitchAttribute(state, *AttributeFor(state, ch));
        open = true;
        break;
      default:
        item->text = ScratchChar(item, u'?');
        break;
    }
  }
  if (item->text != nullptr) PutItem(state);
  if (state->restore_attribute != 0) SwitchAttribute(state, state->restore_attribute);
  return go_on;
}

// Run step 3 over a format of `Char`s: text up to each '%' in one stretch,
// then the item.
template <typename Char>
void RunFormat(FormatState* state) {
  const auto* const format = static_cast<const Char*>(state->format);
  const Char* cursor = format + state->position;
  for (;;) {
    // Items often follow one another or end the format: no text between.
    if (*cursor != '%' && *cursor != 0) cursor = PutUntilStop<kFormatStops>(state, cursor);
    // The character it stopped at, '%' or the terminator, is read as by FetchChar.
    if (FetchFormatChar(cursor) == 0 || !ReadItem(state, cursor)) break;
  }
  state->position = static_cast<uint64_t>(cursor - format);
}

// Copies `count` characters between buffers that do not overlap, in blocks
// of eight; a last short stretch is copied as a whole block that overlaps
// the one before it, so no block reaches past either end.
void CopyChars(CHAR16* out, const CHAR16* in, uint64_t count) {
  if (count > 16) {
    for (uint64_t i = 0; i + 8 < count; i += 8) __builtin_memcpy(out + i, in + i, 16);
    __builtin_memcpy(out + count - 8, in + count - 8, 16);
  } else if (count >= 8) {
    __builtin_memcpy(out, in, 16);
    __builtin_memcpy(out + count - 8, in + count - 8, 16);
  } else if (count >= 4) {
    __builtin_memcpy(out, in, 8);
    __builtin_memcpy(out + count - 4, in + count - 4, 8);
  } else {
    for (uint64_t i = 0; i < count; ++i) out[i] = in[i];
  }
}

// AppendBounded for a piece of `count` characters, none of them 0.
void AppendCounted(PoolText* text, const CHAR16* piece, uint64_t count) {
  if (text->length + count > text->capacity) count = text->capacity - text->length;
  CopyChars(text->text + text->length, piece, count);
  text->length += count;
  // With no room at all nothing is stored, not even a terminator.
  if (text->capacity != 0) text->text[text->length] = 0;
}

}  // namespace

void PutChar(FormatState* state, CHAR16 ch) {
  // Before the first flush the character before the text start is 0; after
  // a flush it is the last character of the previous piece.
  if (ch == u'\n' && state->write_position[-1] != u'\r') PutChar(state, u'\r');
  *state->write_position++ = ch;
  ++state->produced;
  if (state->write_position == state->flush_mark) FlushText(state);
}

void SwitchAttribute(FormatState* state, uint64_t attribute) {
  // Pending text goes out in the attribute it was written under.
  FlushText(state);
  state->restore_attribute = state->attribute;
  if (state->set_attribute != nullptr) state->set_attribute(state->target, attribute);
  state->attribute = attribute;
}

void FlushText(FormatState* state) {
  CHAR16* const end = state->write_position;
  *end = 0;
  if (state->output == AppendBounded) {
    // The engine's own fixed-buffer target, served directly: the piece's
    // length is known here and need not be measured again.
    AppendCounted(static_cast<PoolText*>(state->target), state->text_start,
                  static_cast<uint64_t>(end - state->text_start));
  } else {
    state->output(state->target, state->text_start);
  }
  // Keep the last two characters so that a line feed at the start of the
  // next piece still sees what came before it.
  state->text_start[-2] = end[-2];
  state->text_start[-1] = end[-1];
  state->write_position = state->text_start;
}

uint64_t FormatCore(FormatState* state) {
  auto* scratch = static_cast<CHAR16*>(PoolAllocate(kScratchChars * sizeof(CHAR16)));
  if (scratch == nullptr) return EFI_OUT_OF_RESOURCES;
  auto* output = static_cast<CHAR16*>(PoolAllocate(kOutputChars * sizeof(CHAR16)));
  if (output == nullptr) {
    PoolFree(scratch);
    return EFI_OUT_OF_RESOURCES;
  }
  // Only these are read before being written: the two carried-over characters
  // before the first flush, and the scratch text when a nested run fails.
  output[0] = 0;
  output[1] = 0;
  scratch[0] = 0;

  FormatItem item{};
  item.scratch = scratch;
  state->produced = 0;
  state->position = 0;
  state->text_start = output + 2;
  state->write_position = output + 2;
  state->flush_mark = output + kOutputChars - 1;
  state->item = &item;

  if (state->narrow) {
    RunFormat<CHAR8>(state);
  } else {
    RunFormat<CHAR16>(state);
  }

  FlushText(state);
  state->item = nullptr;
  PoolFree(output);
  PoolFree(scratch);
  return state->produced;
}

uint64_t FormatToTarget(const CHAR16* format, ArgCursor arguments, uint64_t slot_count,
                        void* target, OutputHook hook) {
  // Member by member: zero-filling the whole record compiles to a string
  // store whose start-up costs more than a short run's formatting.
  FormatState state;
  state.narrow = 0;
  state.position = 0;
  state.format = format;
  state.arguments = arguments;
  state.arguments_end = arguments + slot_count;
  state.text_start = nullptr;
  state.flush_mark = nullptr;
  state.write_position = nullptr;
  state.produced = 0;
  state.attribute = 0;
  state.restore_attribute = 0;
  state.attribute_n = 0;
  state.attribute_h = 0;
  state.attribute_e = 0;
  state.attribute_b = 0;
  state.attribute_v = 0;
  state.output = hook;
  state.set_attribute = nullptr;
  state.target = target;
  state.item = nullptr;
  return FormatCore(&state);
}

EFI_STATUS EFIAPI AppendBounded(void* pool_text, const CHAR16* piece) {
  auto* text = static_cast<PoolText*>(pool_text);
  // Measures and copies in one pass, cut at the capacity. No calls from
  // here: they would make this firmware-convention function save and
  // restore every vector register it must keep.
  text->length += CopyUntilStop<kTerminatorStop>(text->text + text->length, piece,
                                                 text->capacity - text->length);
  // With no room at all nothing is stored, not even a terminator.
  if (text->capacity != 0) text->text[text->length] = 0;
  return EFI_SUCCESS;
}

uint64_t FormatToBufferList(CHAR16* buffer, uint64_t size, const CHAR16* format,
                            ArgCursor arguments, uint64_t slot_count) {
  // Size 0 means the caller guarantees the room. A 1-byte buffer holds no
  // character and no terminator either, so it gets no room rather than no limit.
  uint64_t capacity = size / sizeof(CHAR16) - 1;
  if (size == 1) capacity = 0;
  PoolText text{buffer, 0, capacity};
  FormatToTarget(format, arguments, slot_count, &text, AppendBounded);
  return text.length;
}

}  // namespace mg
