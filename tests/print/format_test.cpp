/*
 * Tests the format engine through its entry points. Format runs one engine pass on a recording
 * target with exactly the given slots, ExpectCases compares the joined text and the returned
 * count, and the remaining tests check piece sizes, line-feed handling, slot counts and pool
 * allocations against the firmware simulation. Each test starts from the PrintTest fixture, so
 * GuidNameLookup is null and GUIDs print in their numeric form. Some tests count allocations, so
 * the order of allocations within one run matters to them: the run's own two come first, then any
 * nested run's.
 */
#include "print/format.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "efi/legacy_bios.h"
#include "print/format_core.h"
#include "tests/print/print_fixture.h"

namespace print_test {
namespace {

using FormatEngine = PrintTest;

// One expectation: the format, the exact slots the engine may read, and the whole text it must
// produce.
struct Case {
  const char16_t* format;
  std::vector<uint64_t> slots;
  std::u16string expected;
};

// Builds the fill strings that the width and clamp cases expect, so that long runs of blanks need
// not be typed out.
std::u16string Spaces(size_t count) { return std::u16string(count, u' '); }

// Checks both the joined text and the returned count, so a run whose count differs from its output
// fails even when the text matches.
void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const EngineRun run = Format(c.format, c.slots);
    EXPECT_EQ(c.expected, run.text) << "format " << Show(c.format);
    EXPECT_EQ(c.expected.size(), run.produced) << "format " << Show(c.format);
  }
}

// In these cases the width is only a minimum and fills on the left, while a precision cuts the
// text and fills it out with spaces on the right; "%5.2s" first cuts "abc" to "ab" and then pads
// that to "   ab".
TEST_F(FormatEngine, WidthPrecisionAndAlignment) {
  ExpectCases({
      {u"%5d", {42}, u"   42"},
      {u"%-5d", {42}, u"   42"},  // '-' does not move the width's fill
      {u"%-.5d", {42}, u"42   "},
      {u"%5.10d", {42}, Spaces(8) + u"42"},
      {u"%05.10d", {42}, Spaces(5) + u"00042"},
      {u"%05d", {42}, u"00042"},
      {u"%.3d", {12345}, u"123"},  // numbers are cut like strings
      {u"%10s", {Slot(u"abc")}, Spaces(7) + u"abc"},
      {u"%-10s", {Slot(u"abc")}, Spaces(7) + u"abc"},
      {u"%.10s", {Slot(u"abc")}, u"abc" + Spaces(7)},
      {u"%-.10s", {Slot(u"abc")}, u"abc" + Spaces(7)},
      {u"%.2s", {Slot(u"abc")}, u"ab"},
      {u"%.0s", {Slot(u"abc")}, u"abc"},  // a 0 is always the pad flag, never a number
      {u"%.*s", {0, Slot(u"abc")}, u""},
      {u"%5.2s", {Slot(u"abc")}, u"   ab"},
      {u"%2s", {Slot(u"abcdef")}, u"abcdef"},  // the width is a minimum
      {u"%*d", {6, 42}, u"    42"},
      {u"%.*s", {2, Slot(u"abc")}, u"ab"},
      {u"%*.*s", {4, 2, Slot(u"abc")}, u"  ab"},
      {u"%5c", {65}, u"    A"},
      {u"%*a", {3, Slot("")}, u"   "},
      {u"%-8a", {Slot("ab")}, u"      ab"},
      {u"%10d", {12}, Spaces(8) + u"12"},  // a 0 after the first digit is a digit
      {u"%1$d", {7}, u"?d"},
  });
}

// Every slot is 64 bits, and kMin is built from int64_t so that "%d" gets the one value whose
// negation does not fit.
TEST_F(FormatEngine, NumberConversions) {
  const uint64_t kMin = static_cast<uint64_t>(std::numeric_limits<int64_t>::min());
  // The cases pin the widths: %x has no leading zeros, %X has at least eight digits and %lX
  // exactly sixteen, and a given width never changes %X.
  ExpectCases({
      {u"%x", {26}, u"1A"},
      {u"%X", {26}, u"0000001A"},
      {u"%lX", {26}, u"000000000000001A"},
      {u"%2X", {26}, u"0000001A"},  // the given width is replaced
      {u"%20X", {26}, u"0000001A"},
      {u"%lx", {26}, u"1A"},  // l changes only X
      {u"%X", {0x123456789ull}, u"123456789"},
      {u"%X", {~0ull}, u"FFFFFFFFFFFFFFFF"},
      {u"%x", {0}, u"0"},
      {u"%08x", {0xBEEF}, u"0000BEEF"},
      {u"%d", {0}, u"0"},
      {u"%,d", {0}, u"0"},
      {u"%d", {static_cast<uint64_t>(-1)}, u"-1"},
      {u"%d", {1234567}, u"1234567"},
      {u"%,d", {1234567}, u"1,234,567"},
      {u"%,d", {static_cast<uint64_t>(-1234)}, u"-1,234"},
      {u"%,d", {123}, u"123"},
      {u"%d", {kMin}, u"-9223372036854775808"},
      {u"%,d", {kMin}, u"-9,223,372,036,854,775,808"},
      {u"%,12d", {1234567}, u"   1,234,567"},
      {u"%c", {0x10041}, u"A"},  // only the low 16 bits
      {u"%c", {0x263A}, u"\u263A"},
  });
}

// An unknown letter becomes "?", a format that ends inside an item stops there without output, and
// a null string pointer prints "(null)", including under a width.
TEST_F(FormatEngine, OddItemsAndTheFormatsEnd) {
  ExpectCases({
      {u"%%", {}, u"%"},
      {u"5%%", {}, u"5%"},
      {u"%q", {}, u"?"},
      {u"%5q", {}, u"    ?"},
      {u"100%", {}, u"100"},
      {u"100%5", {}, u"100"},
      {u"100%-", {}, u"100"},
      {u"%", {}, u""},
      {u"", {}, u""},
      {u"%s", {0}, u"(null)"},
      {u"%a", {0}, u"(null)"},
      {u"%8s", {0}, u"  (null)"},
      {u"%a", {Slot("\xE9t\xE9")}, u"\u00E9t\u00E9"},  // 8-bit text zero-extended
      {u"%Hfoo", {}, u"?oo"},                          // no attributes: H is only a flag
      {u"%hs", {Slot(u"x")}, u"x"},
      {u"%NEBVs", {Slot(u"x")}, u"x"},
      {u"%gd", {0, 7}, u"7"},  // a null GUID leaves the item open
      {u"%g", {0}, u""},
      {u"%r", {0x800000000000000Eull}, u"Not Found"},
      {u"%r", {6}, u"00000006"},
      {u"[%12r]", {0}, u"[     Success]"},
  });
}

// A carriage return goes before each lone line feed, whether it comes from the format, a string or
// %c; a line feed that already follows a carriage return is left alone.
TEST_F(FormatEngine, LineFeedsGetACarriageReturn) {
  ExpectCases({
      {u"a\nb", {}, u"a\r\nb"},
      {u"a\r\nb", {}, u"a\r\nb"},
      {u"\nx", {}, u"\r\nx"},
      {u"\n\n", {}, u"\r\n\r\n"},
      {u"%s", {Slot(u"a\nb\r\n")}, u"a\r\nb\r\n"},
      {u"%c%c", {'\r', '\n'}, u"\r\n"},
      {u"%c", {'\n'}, u"\r\n"},
  });
}

// The variadic entry point widens each argument into a 64-bit slot, so signed types keep their
// sign for %d and unsigned ones stay positive for %x. The text "-5 -7 FFFFFFFF FF Z end" is 23
// characters.
TEST_F(FormatEngine, ArgumentsAreWidenedIntoSlots) {
  CHAR16 buffer[64];
  const uint64_t length =
      FormatToBuffer(buffer, sizeof buffer, u"%d %d %x %x %c %s", int8_t{-5}, int32_t{-7},
                     uint32_t{0xFFFFFFFF}, uint8_t{0xFF}, u'Z', u"end");
  EXPECT_EQ(u"-5 -7 FFFFFFFF FF Z end", std::u16string(buffer));
  EXPECT_EQ(23u, length);
}

// With pieces of 1021 characters, 3000 splits into 1021 + 1021 + 958, and the last piece is handed
// over when the run ends.
TEST_F(FormatEngine, FlushesInPiecesOf1021WithTheLastAtTheEnd) {
  const std::u16string text(3000, u'x');
  const EngineRun run = Format(u"%s", {Slot(text.c_str())});
  ASSERT_EQ(3u, run.pieces.size());
  EXPECT_EQ(1021u, run.pieces[0].size());
  EXPECT_EQ(1021u, run.pieces[1].size());
  EXPECT_EQ(958u, run.pieces[2].size());
  EXPECT_EQ(text, run.text);
  EXPECT_EQ(3000u, run.produced);
}

// A format of exactly kFlushChars characters fills the buffer, so it is flushed during the run and
// the end of the run hands over a second, empty piece.
TEST_F(FormatEngine, ExactlyFullBufferFlushesThenHandsOverAnEmptyPiece) {
  const std::u16string text(kFlushChars, u'y');
  const EngineRun run = Format(text);
  EXPECT_EQ((std::vector<std::u16string>{text, u""}), run.pieces);
}

TEST_F(FormatEngine, LineFeedAfterAFlushSeesTheCarriedOverCharacters) {
  struct FlushCase {
    std::u16string format;
    std::u16string second_piece;
  };
  // full leaves one free place in the first piece, so the character that comes next decides
  // whether a carriage return needs to be inserted at the flush boundary.
  const std::u16string full(kFlushChars - 1, u'x');
  for (const FlushCase& c : {
           // In the first case the CR fills the first piece, and the engine must still see it in
           // the second piece so that the following LF gets no second CR.
           FlushCase{full + u"\r\nz", u"\nz"},   // CR was the last of the first piece
           FlushCase{full + u"x\nz", u"\r\nz"},  // it was not
           FlushCase{full + u"\n", u"\n"},       // the inserted CR fills the first piece
       }) {
    const EngineRun run = Format(c.format);
    ASSERT_EQ(2u, run.pieces.size()) << Show(c.format.substr(full.size()));
    EXPECT_EQ(kFlushChars, run.pieces[0].size());
    EXPECT_EQ(c.second_piece, run.pieces[1]) << Show(c.format.substr(full.size()));
  }
}

// Even with no text, the end of the run hands over one empty piece, and the count is 0.
TEST_F(FormatEngine, EmptyFormatStillHandsOverOneEmptyPiece) {
  const EngineRun run = Format(u"");
  EXPECT_EQ(std::vector<std::u16string>{u""}, run.pieces);
  EXPECT_EQ(0u, run.produced);
}

// Each width or precision is clamped so that a field is at most kFieldLimit characters long, and a
// number in the format that overflows 64 bits stays huge instead of wrapping round. Each piece
// still fits within kFlushChars.
TEST_F(FormatEngine, WildWidthsAndPrecisionsAreClampedSoTheRunEnds) {
  const uint64_t kHuge = ~0ull;
  struct ClampCase {
    const char16_t* format;
    std::vector<uint64_t> slots;
    std::u16string expected;
  };
  for (const ClampCase& c : {
           ClampCase{u"%*d", {kHuge, 1}, Spaces(kFieldLimit - 1) + u"1"},
           ClampCase{u"%0*d", {kHuge, 1}, std::u16string(kFieldLimit - 1, u'0') + u"1"},
           ClampCase{u"%.*s", {kHuge - 1, Slot(u"ab")}, u"ab" + Spaces(kFieldLimit - 2)},
           ClampCase{u"%.*s", {kFieldLimit + 1, Slot(u"ab")}, u"ab" + Spaces(kFieldLimit - 2)},
           ClampCase{u"%99999999999999999999999c", {'c'}, Spaces(kFieldLimit - 1) + u"c"},
           ClampCase{u"%18446744073709551615c", {'c'}, Spaces(kFieldLimit - 1) + u"c"},
           // Past 64 bits the digits are too many, not wrapped round to 0.
           ClampCase{u"%.18446744073709551616s", {Slot(u"ab")}, u"ab" + Spaces(kFieldLimit - 2)},
           ClampCase{u"%.36893488147419103231s", {Slot(u"ab")}, u"ab" + Spaces(kFieldLimit - 2)},
           ClampCase{u"%*.*d", {kHuge, 1ull << 63, 1}, Spaces(kFieldLimit - 1) + u"1"},
           ClampCase{u"%*d", {kFieldLimit, 1}, Spaces(kFieldLimit - 1) + u"1"},
       }) {
    const EngineRun run = Format(c.format, c.slots);
    EXPECT_EQ(c.expected, run.text) << Show(c.format);
    EXPECT_EQ(c.expected.size(), run.produced) << Show(c.format);
    for (const std::u16string& piece : run.pieces) EXPECT_LE(piece.size(), kFlushChars);
  }
}

// A precision of all ones, whether it comes from a slot or from digits, acts as though no
// precision was given; a width of all ones still clamps to kFieldLimit.
TEST_F(FormatEngine, APrecisionOfAllOnesIsNoPrecisionWhereverItComesFrom) {
  const uint64_t kAllOnes = ~0ull;
  ExpectCases({
      {u"%.*d", {kAllOnes, 0}, u"0"},
      {u"%.*s", {kAllOnes, Slot(u"abc")}, u"abc"},
      {u"%5.*d", {kAllOnes, 42}, u"   42"},
      {u"%-.*a", {kAllOnes, Slot("xy")}, u"xy"},
      {u"%.18446744073709551615d", {7}, u"7"},
      {u"%*.*s",
       {kAllOnes, kAllOnes, Slot(u"ab")},
       Spaces(kFieldLimit - 2) + u"ab"},  // width clamps
  });
}

// A format may hold more conversions than its caller's slots, as a message
// text from the firmware can: each of those reads 0.
TEST_F(FormatEngine, ConversionsPastTheLastSlotReadZero) {
  // Each conversion after the last slot reads 0, which means a null pointer for %s, %a and %t, an
  // empty %c, and width and precision 0 for '*'.
  ExpectCases({
      {u"%s", {}, u"(null)"},
      {u"%a", {}, u"(null)"},
      {u"%d|%d", {5}, u"5|0"},
      {u"%x %X %r", {}, u"0 00000000 Success"},
      {u"[%c]", {}, u"[]"},
      {u"%t", {}, u"(null)"},
      {u"%*d", {}, u"0"},
      {u"%*.*s|", {3}, u"   |"},  // width 3, precision 0
      {u"%gd", {}, u"0"},         // a null GUID leaves the item open, then d reads 0 too
      {u"%s%s", {Slot(u"ab")}, u"ab(null)"},
  });
}

// FormatToBufferList reads one of its two slots, so the second %s prints "(null)": 5 + 6 = 11
// characters.
TEST_F(FormatEngine, EveryEntryPointStopsAtItsSlotCount) {
  // Slots past the count hold a string that must never be read.
  const uint64_t slots[] = {Slot(u"given"), Slot(u"not given")};
  CHAR16 buffer[32];
  EXPECT_EQ(11u, FormatToBufferList(buffer, sizeof buffer, u"%s%s", slots, 1));
  EXPECT_EQ(u"given(null)", std::u16string(buffer));
  // The variadic form counts its own arguments, so a single 7 leaves %s with nothing to read.
  EXPECT_EQ(8u, FormatToBuffer(buffer, sizeof buffer, u"%d,%s", 7));
  EXPECT_EQ(u"7,(null)", std::u16string(buffer));

  Recorder recorder;
  // A count of 0 leaves even the first %s unread.
  EXPECT_EQ(6u, FormatToTarget(u"%s", slots, 0, &recorder, RecordPiece));
  EXPECT_EQ(u"(null)", recorder.Text());
}

// Records the sizes of the live pool blocks while a piece is handed over.
std::vector<size_t> live_sizes;
// Uses no target, so a null target pointer is passed to it; it runs while a piece is handed over,
// when both of the run's blocks are live.
EFI_STATUS EFIAPI RecordLiveBlocks(void*, const CHAR16*) {
  sim::Firmware& firmware = sim::Firmware::Current();
  for (const void* block : firmware.LiveBlocks()) live_sizes.push_back(firmware.BlockSize(block));
  return EFI_SUCCESS;
}

// "%s-%3d" gives "abc- 12", 7 characters. The two blocks that are live during the flush are 200
// and 2048 bytes, and both are freed by the time the run returns.
TEST_F(FormatEngine, ARunMakesExactlyTwoZeroFilledAllocationsAndFreesBoth) {
  live_sizes.clear();
  const int before = firmware.allocations;
  const int frees_before = firmware.frees;
  const uint64_t slots[] = {Slot(u"abc"), 12};
  EXPECT_EQ(7u, FormatToTarget(u"%s-%3d", slots, 2, nullptr, RecordLiveBlocks));
  EXPECT_EQ(2, firmware.allocations - before);
  EXPECT_EQ(2, firmware.frees - frees_before);
  std::sort(live_sizes.begin(), live_sizes.end());
  EXPECT_EQ((std::vector<size_t>{200, 2048}), live_sizes);
}

// Allocation 1 and allocation 2 are the run's two blocks. If either fails, the run returns
// EFI_OUT_OF_RESOURCES as its count, hands over no piece, and frees the block it did get.
TEST_F(FormatEngine, EitherAllocationFailingOutputsNothingAndKeepsNothing) {
  for (int failing : {1, 2}) {
    Recorder recorder;
    firmware.FailAllocation(failing);
    const uint64_t slots[] = {Slot(u"abc")};
    EXPECT_EQ(EFI_OUT_OF_RESOURCES, FormatToTarget(u"x%sy", slots, 1, &recorder, RecordPiece))
        << "allocation " << failing;
    EXPECT_TRUE(recorder.pieces.empty()) << "allocation " << failing;
    EXPECT_EQ(0u, firmware.LiveBlockCount()) << "allocation " << failing;
  }
}

TEST_F(FormatEngine, RenderersRunTheEngineNestedWithBuffersOfTheirOwn) {
  const int before = firmware.allocations;
  // Six allocations: the outer run's two, plus two for each nested run that a renderer starts.
  const EngineRun run = Format(u"%r|%r|%t", {6, 0x8000000000000020ull, 0});
  EXPECT_EQ(u"00000006|8000000000000020|(null)", run.text);
  EXPECT_EQ(6, firmware.allocations - before);
}

// If the nested run fails, it writes nothing, so %r shows whatever the outer scratch buffer held:
// empty in the first case, and the "42" left there by %d in the second.
TEST_F(FormatEngine, FailedNestedRunShowsWhatTheScratchBufferHeld) {
  // Allocation 3 is the nested run's scratch buffer.
  firmware.FailAllocation(3);
  EXPECT_EQ(u"[]", Format(u"[%r]", {6}).text);
  firmware.FailAllocation(3);
  EXPECT_EQ(u"42|42", Format(u"%d|%r", {42, 6}).text);
}

TEST_F(FormatEngine, GuidsByNumber) {
  const EngineRun run = Format(u"<%g>", {Slot(&EFI_LEGACY_BIOS_PROTOCOL_GUID)});
  EXPECT_EQ(u"<DB9A1E3D-45CB-4ABB-853B-E5387FDB2E2D>", run.text);
}

// A narrow item reads bytes and zero-extends them. A format state reads CHAR16s and returns 0 at
// the terminator, and position advances on that read too, so it reaches 3 after two characters.
TEST_F(FormatEngine, FetchCharReadsEitherWidthAndAdvances) {
  FormatItem item{};
  item.narrow = 1;
  item.text =
      "\xFF"
      "a";
  EXPECT_EQ(u'\u00FF', FetchChar(&item));
  EXPECT_EQ(u'a', FetchChar(&item));
  EXPECT_EQ(2u, item.position);
  FormatState state{};
  state.format = u"\u4E2D!";
  EXPECT_EQ(u'\u4E2D', FetchChar(&state));
  EXPECT_EQ(u'!', FetchChar(&state));
  EXPECT_EQ(0, FetchChar(&state));
  EXPECT_EQ(3u, state.position);
}

// The fixed-buffer target.

using FormatToBufferTest = PrintTest;

// The size is in bytes, so an odd byte is ignored (11 acts like 10, i.e. five characters, four of
// text plus the terminator). A size of 2 or 3 holds one character, so nothing is stored. Size 0
// means no limit, and the full text is returned.
TEST_F(FormatToBufferTest, StoresWhatFitsWithItsTerminator) {
  struct BufferCase {
    uint64_t size;
    std::u16string stored;  // terminator included when one is stored
    uint64_t result;
  };
  for (const BufferCase& c : {
           BufferCase{10, std::u16string(u"abcd\0", 5), 4},
           BufferCase{11, std::u16string(u"abcd\0", 5), 4},
           BufferCase{14, std::u16string(u"abcdef\0", 7), 6},
           BufferCase{4, std::u16string(u"a\0", 2), 1},
           BufferCase{3, u"", 0},
           BufferCase{2, u"", 0},
           BufferCase{1, u"", 0},  // no room at all, not no limit
           BufferCase{0, std::u16string(u"abcdef\0", 7), 6},
       }) {
    CHAR16 buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(c.result, FormatToBuffer(buffer, c.size, u"%s", u"abcdef")) << "size " << c.size;
    EXPECT_EQ(c.stored, std::u16string(buffer, c.stored.size())) << "size " << c.size;
    EXPECT_EQ(u'#', buffer[c.stored.size()]) << "size " << c.size << ": written past the text";
  }
}

// 20 bytes is ten characters: nine z's and the terminator, although the text spans three flushes;
// buffer[10] stays untouched.
TEST_F(FormatToBufferTest, CutsLongTextAcrossSeveralFlushes) {
  const std::u16string text(3000, u'z');
  CHAR16 buffer[12];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(9u, FormatToBuffer(buffer, 20, u"%s", text.c_str()));
  EXPECT_EQ(std::u16string(9, u'z'), std::u16string(buffer));
  EXPECT_EQ(u'#', buffer[10]);
}

TEST_F(FormatToBufferTest, AttributeLettersChangeNothing) {
  CHAR16 buffer[16];
  EXPECT_EQ(3u, FormatToBuffer(buffer, sizeof buffer, u"%Hd%N", 123));
  EXPECT_EQ(u"123", std::u16string(buffer));
}

// When either allocation fails, FormatToBuffer returns 0 and does not even write a terminator.
TEST_F(FormatToBufferTest, FailedRunReturnsZeroAndLeavesTheBufferAsItWas) {
  for (int failing : {1, 2}) {
    CHAR16 buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    firmware.FailAllocation(failing);
    EXPECT_EQ(0u, FormatToBuffer(buffer, sizeof buffer, u"abc")) << "allocation " << failing;
    EXPECT_EQ(std::u16string(8, u'#'), std::u16string(buffer, 8)) << "allocation " << failing;
  }
}

// With capacity 5, "abc" fits, "defg" is cut after "de", and "h" is dropped. A terminator follows
// at buffer[5], and buffer[6] is left as it was.
TEST_F(FormatToBufferTest, AppendBoundedStopsAtTheCapacity) {
  CHAR16 buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  PoolText text{buffer, 0, 5};
  AppendBounded(&text, u"abc");
  AppendBounded(&text, u"defg");
  AppendBounded(&text, u"h");
  EXPECT_EQ(5u, text.length);
  EXPECT_EQ(std::u16string(u"abcde\0#", 7), std::u16string(buffer, 7));

  // A PoolText with no buffer makes AppendBounded do nothing.
  PoolText empty{};
  AppendBounded(&empty, u"xyz");
  EXPECT_EQ(nullptr, empty.text);
  EXPECT_EQ(0u, empty.length);
}

}  // namespace
}  // namespace print_test
