/*
 * Exercises console printing, the growing pool string and the hex dump against the fixture's
 * simulated firmware, which records every output segment, attribute call, cursor move and
 * allocation. Most tests loop over a case table and clear those records before each case, because
 * the firmware keeps them across calls within one test. Console tests compare the returned
 * character count, the text split into the segments it arrived in, and the order of attribute
 * calls. Pool-string tests check length, capacity and block size, and use the firmware's
 * allocation counter to fail a chosen allocation and watch what is kept.
 */
#include "print/console.h"

#include <string>

#include "print/format_core.h"
#include "runtime/memory.h"
#include "tests/print/print_fixture.h"

namespace print_test {
namespace {

using Console = PrintTest;

using Runs = std::vector<std::pair<std::u16string, UINTN>>;

// Pairs each run's text with its attribute so a whole sequence of colour changes can be compared
// in one expectation.
Runs RunsOf(const sim::Console& console) {
  Runs runs;
  for (const sim::ConsoleSegment& segment : console.Runs()) {
    runs.emplace_back(segment.text, segment.attribute);
  }
  return runs;
}

TEST_F(Console, PrintsTheTextAndReturnsTheCharactersProduced) {
  // Ten characters: "count=12" is eight and the newline goes out as "\r\n", both of which count.
  EXPECT_EQ(10u, ConsolePrint(u"%s=%d\n", u"count", 12));
  EXPECT_EQ(u"count=12\r\n", firmware.console.Text());
  EXPECT_TRUE(firmware.console.cursor_moves.empty());
  EXPECT_TRUE(firmware.console.attribute_calls.empty());
}

// Each letter keeps the background nibble and sets the foreground: on 0x1F, H, E, B and V give
// 0x1F, 0x1E, 0x19 and 0x1A, while N's foreground follows the background (7 on 0x0, 6 on 0x1, 0 on
// 0x7, 3 on 0x4).
TEST_F(Console, AttributeLettersFollowTheBackground) {
  struct Case {
    int32_t attribute;
    std::vector<UINTN> n_h_e_b_v;
  };
  for (const Case& c : {
           Case{0x07, {0x07, 0x0F, 0x0E, 0x09, 0x0A}},
           Case{0x1F, {0x16, 0x1F, 0x1E, 0x19, 0x1A}},
           Case{0x70, {0x70, 0x7F, 0x7E, 0x79, 0x7A}},
           Case{0x4E, {0x43, 0x4F, 0x4E, 0x49, 0x4A}},
       }) {
    firmware.console.attribute_calls.clear();
    firmware.console.mode.Attribute = c.attribute;
    // No text at all, so each of the five letters shows up only as one attribute call.
    ConsolePrint(u"%N%H%E%B%V");
    EXPECT_EQ(c.n_h_e_b_v, firmware.console.attribute_calls) << std::hex << "0x" << c.attribute;
  }
}

// A console that gives no Mode record is taken to be in the default
// attribute, light grey on black, rather than read through null.
TEST_F(Console, AConsoleWithoutItsModeRecordIsTakenToBeLightGreyOnBlack) {
  firmware.console.protocol.Mode = nullptr;
  EXPECT_EQ(4u, ConsolePrint(u"%Ha%N%s%hc", u"bc", u'd'));
  // The trailing 0x07 call is the restore after the item-scoped %h closes on 'd'.
  EXPECT_EQ((Runs{{u"a", 0x0F}, {u"bc", 0x07}, {u"d", 0x0F}}), RunsOf(firmware.console));
  EXPECT_EQ((std::vector<UINTN>{0x0F, 0x07, 0x0F, 0x07}), firmware.console.attribute_calls);
}

TEST_F(Console, ItemScopedLetterRestoresAndUppercaseLetterStays) {
  struct Case {
    const char16_t* format;
    std::vector<uint64_t> slots;
    Runs runs;
    std::vector<UINTN> calls;
  };
  // In "%hgd" the null GUID slot keeps the item open, so 'd' prints 42 in the same item and a
  // single restore follows.
  for (const Case& c : {
           Case{u"a%hsb", {Slot(u"x")}, {{u"a", 0x07}, {u"x", 0x0F}, {u"b", 0x07}}, {0x0F, 0x07}},
           Case{u"a%Hfoo", {}, {{u"a", 0x07}, {u"foo", 0x0F}}, {0x0F}},
           Case{u"%H%s%N.", {Slot(u"x")}, {{u"x", 0x0F}, {u".", 0x07}}, {0x0F, 0x07}},
           // Two item-scoped letters: the close returns to the first one's attribute.
           Case{u"%hesz", {Slot(u"x")}, {{u"x", 0x0E}, {u"z", 0x0F}}, {0x0F, 0x0E, 0x0F}},
           // An uppercase letter after a lowercase one cancels the restore.
           Case{u"%hEz", {}, {{u"z", 0x0E}}, {0x0F, 0x0E}},
           // The format ending inside the item still restores.
           Case{u"ab%h", {}, {{u"ab", 0x07}}, {0x0F, 0x07}},
           Case{u"%h5d|", {42}, {{u"   42", 0x0F}, {u"|", 0x07}}, {0x0F, 0x07}},
           Case{u"%hgd", {0, 42}, {{u"42", 0x0F}}, {0x0F, 0x07}},
       }) {
    firmware.console.segments.clear();
    firmware.console.attribute_calls.clear();
    firmware.console.mode.Attribute = 0x07;
    // Slots are passed as an explicit list, so each case gives exactly the values its format
    // reads.
    ConsolePrintList(kNoCursorMove, kNoCursorMove, &firmware.console.protocol, c.format, nullptr,
                     c.slots.data(), c.slots.size());
    EXPECT_EQ(c.runs, RunsOf(firmware.console)) << Show(c.format);
    EXPECT_EQ(c.calls, firmware.console.attribute_calls) << Show(c.format);
  }
  // What an uppercase letter switched to stays in force after the run.
  firmware.console.mode.Attribute = 0x07;
  ConsolePrint(u"%Hfoo");
  EXPECT_EQ(0x0F, firmware.console.mode.Attribute);
}

// Text already produced is written as its own segment before every attribute switch, so
// "ab%Hcd%Nef" arrives as three segments in their own colours.
TEST_F(Console, PendingTextGoesOutBeforeEachSwitch) {
  ConsolePrint(u"ab%Hcd%Nef");
  std::vector<std::u16string> pieces;
  for (const sim::ConsoleSegment& segment : firmware.console.segments) {
    pieces.push_back(segment.text);
  }
  EXPECT_EQ((std::vector<std::u16string>{u"ab", u"cd", u"ef"}), pieces);
}

// Counts the cursor moves made before the first text arrives.
size_t moves_before_text = ~size_t{0};
// Stands in for the console's OutputString and records how many cursor moves had been made at the
// first text, which proves the move comes before any output.
EFI_STATUS EFIAPI OutputAfterMoves(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16*) {
  if (moves_before_text == ~size_t{0}) {
    moves_before_text = sim::Firmware::Current().console.cursor_moves.size();
  }
  return EFI_SUCCESS;
}

TEST_F(Console, MovesTheCursorFirstUnlessTheColumnIsAllOnes) {
  struct Case {
    uint64_t column;
    uint64_t row;
    std::vector<std::pair<UINTN, UINTN>> moves;
  };
  for (const Case& c : {
           // An all-ones column skips the move whatever the row, while column 0 moves even with an
           // all-ones row, which is passed on unchanged.
           Case{kNoCursorMove, kNoCursorMove, {}}, Case{kNoCursorMove, 2, {}}, Case{5, 2, {{5, 2}}},
           Case{0, kNoCursorMove, {{0, kNoCursorMove}}},  // only the column is tested
       }) {
    firmware.console.cursor_moves.clear();
    firmware.console.protocol.OutputString = OutputAfterMoves;
    moves_before_text = ~size_t{0};
    EXPECT_EQ(2u, ConsolePrintList(c.column, c.row, &firmware.console.protocol, u"hi", nullptr,
                                   nullptr, 0));
    EXPECT_EQ(c.moves, firmware.console.cursor_moves) << "column " << c.column;
    EXPECT_EQ(c.moves.size(), moves_before_text) << "column " << c.column;
  }
}

TEST_F(Console, NarrowFormatIsUsedWhenThereIsNoWideOne) {
  // Nine characters: "n=5 ok", the byte 0xE9 widened to U+00E9, and the newline as "\r\n".
  const uint64_t slots[] = {5, Slot("ok")};
  EXPECT_EQ(9u, ConsolePrintList(kNoCursorMove, 0, &firmware.console.protocol, nullptr,
                                 "n=%d %a\xE9\n", slots, 2));
  EXPECT_EQ(u"n=5 ok\u00E9\r\n", firmware.console.Text());

  // The wide format wins when both are given.
  firmware.console.segments.clear();
  ConsolePrintList(kNoCursorMove, 0, &firmware.console.protocol, u"wide", "narrow", slots, 2);
  EXPECT_EQ(u"wide", firmware.console.Text());
}

// Narrow and wide formats are read by the same item reader, built once for
// each width: every kind of item, digits read again after a field, an item
// cut short by the terminator, must come out the same from either width.
TEST_F(Console, NarrowFormatItemsMatchTheWideOnes) {
  struct Case {
    std::string format;
    std::vector<uint64_t> slots;
    std::u16string expected;
  };
  for (const Case& c : {
           // Among the cases: a run of zeros is read as flags before the width 4, an unknown
           // letter prints '?', ',' groups thousands, %X pads to 8 digits and %lX to 16, and a
           // format ending inside an item prints nothing for it.
           Case{"[%d|%5d|%-5d|%05d]", {7, 42, 9, 31}, u"[7|   42|    9|00031]"},
           Case{"<%*d>", {5, 42}, u"<   42>"},
           Case{"%d%d%.1a%x%.2s%c%d",
                {7, 42, Slot("ab"), 0x1F, Slot(u"wide"), u'Q', 3},
                u"742a1FwiQ3"},
           Case{"%X %lX", {7, 42}, u"00000007 000000000000002A"},
           Case{"%0000000000000000000000004d|%%|%q|%,d", {7, 4200}, u"0007|%|?|4,200"},
           Case{"%Hx%N-%hc", {u'Q'}, u"x-Q"},
           Case{"tail%5", {}, u"tail"},
           Case{"tail%-", {}, u"tail"},
           Case{"%d%", {7}, u"7"},
       }) {
    // Each byte becomes one code unit; every format in the table is plain ASCII, so both widths
    // see the same characters.
    const std::u16string wide(c.format.begin(), c.format.end());
    firmware.console.segments.clear();
    firmware.console.attribute_calls.clear();
    const uint64_t narrow_count =
        ConsolePrintList(kNoCursorMove, 0, &firmware.console.protocol, nullptr, c.format.c_str(),
                         c.slots.data(), c.slots.size());
    const std::u16string narrow_text = firmware.console.Text();
    const std::vector<UINTN> narrow_attributes = firmware.console.attribute_calls;
    EXPECT_EQ(c.expected, narrow_text) << c.format;
    EXPECT_EQ(c.expected.size(), narrow_count) << c.format;
    firmware.console.segments.clear();
    firmware.console.attribute_calls.clear();
    // The wide run must match the narrow one in count, text and attribute calls alike.
    EXPECT_EQ(narrow_count, ConsolePrintList(kNoCursorMove, 0, &firmware.console.protocol,
                                             wide.c_str(), nullptr, c.slots.data(), c.slots.size()))
        << c.format;
    EXPECT_EQ(narrow_text, firmware.console.Text()) << c.format;
    EXPECT_EQ(narrow_attributes, firmware.console.attribute_calls) << c.format;
  }
}

TEST_F(Console, NarrowFormatFlushesLikeAWideOne) {
  // One character short of a flush, so the newline, its "\r\n" expansion or "%%" falls right at
  // the piece boundary.
  const std::string full(kFlushChars - 1, 'x');
  for (const std::string& format :
       {full + "\r\nz", full + "x\nz", full + "\n", full + "xy%%z", full + full + full + "\n\n"}) {
    const std::u16string wide(format.begin(), format.end());
    firmware.console.segments.clear();
    const uint64_t narrow_count = ConsolePrintList(kNoCursorMove, 0, &firmware.console.protocol,
                                                   nullptr, format.c_str(), nullptr, 0);
    const std::vector<sim::ConsoleSegment> narrow_segments = firmware.console.segments;
    firmware.console.segments.clear();
    EXPECT_EQ(ConsolePrintList(kNoCursorMove, 0, &firmware.console.protocol, wide.c_str(), nullptr,
                               nullptr, 0),
              narrow_count)
        << format.substr(full.size());
    // Pieces are compared one by one, not only as joined text, so both widths must split the
    // output at the same places.
    ASSERT_EQ(firmware.console.segments.size(), narrow_segments.size())
        << format.substr(full.size());
    for (size_t i = 0; i < narrow_segments.size(); ++i) {
      EXPECT_EQ(firmware.console.segments[i].text, narrow_segments[i].text)
          << format.substr(full.size()) << " piece " << i;
      EXPECT_LE(narrow_segments[i].text.size(), kFlushChars);
    }
  }
}

TEST_F(Console, LongTextArrivesInPiecesOfAtMost1021) {
  const std::u16string text(3000, u'w');
  // 3000 characters arrive as 1021 + 1021 + 958.
  EXPECT_EQ(3000u, ConsolePrint(u"%s", text.c_str()));
  ASSERT_EQ(3u, firmware.console.segments.size());
  EXPECT_EQ(1021u, firmware.console.segments[0].text.size());
  EXPECT_EQ(1021u, firmware.console.segments[1].text.size());
  EXPECT_EQ(958u, firmware.console.segments[2].text.size());
  EXPECT_EQ(text, firmware.console.Text());
}

TEST_F(Console, AllocationFailureOutputsNothing) {
  // Allocations 1 and 2 are the run's own buffers; failing either stops the run before any
  // attribute call or output and leaves no block live.
  for (int failing : {1, 2}) {
    firmware.FailAllocation(failing);
    EXPECT_EQ(EFI_OUT_OF_RESOURCES, ConsolePrint(u"%Hlost\n")) << "allocation " << failing;
    EXPECT_TRUE(firmware.console.segments.empty()) << "allocation " << failing;
    EXPECT_TRUE(firmware.console.attribute_calls.empty()) << "allocation " << failing;
    EXPECT_EQ(0u, firmware.LiveBlockCount()) << "allocation " << failing;
  }
}

// The growing pool string.

class FormatAppendTest : public PrintTest {
 protected:
  // Frees the text before the fixture's own teardown runs.
  void TearDown() override {
    if (text.text != nullptr) PoolFree(text.text);
    PrintTest::TearDown();
  }
  std::u16string Text() const { return text.text; }
  PoolText text{};
};

// Capacity is the length plus 1024 spare plus one for the terminator: 3 + 1024 + 1 = 1028
// characters, a block of 2056 bytes.
TEST_F(FormatAppendTest, GrowsByAKilocharacterOfSpare) {
  CHAR16* result = FormatAppend(&text, u"%s", u"abc");
  EXPECT_EQ(text.text, result);
  EXPECT_EQ(u"abc", Text());
  EXPECT_EQ(3u, text.length);
  EXPECT_EQ(1028u, text.capacity);
  EXPECT_EQ(2056u, firmware.BlockSize(text.text));

  const int allocations = firmware.allocations;
  // "de" fits in the spare, so the block stays and the only allocations are the run's two buffers.
  FormatAppend(&text, u"d%c", u'e');
  EXPECT_EQ(result, text.text) << "a new block for text that fitted";
  EXPECT_EQ(u"abcde", Text());
  EXPECT_EQ(5u, text.length);
  EXPECT_EQ(1028u, text.capacity);
  EXPECT_EQ(2, firmware.allocations - allocations) << "only the run's own buffers";
}

// With nothing to hold, capacity is 0 + 1024 + 1 = 1025 characters, 2050 bytes.
TEST_F(FormatAppendTest, EmptyFormatStillAllocatesRoomForTheTerminator) {
  EXPECT_NE(nullptr, FormatAppend(&text, u""));
  EXPECT_EQ(u"", Text());
  EXPECT_EQ(0u, text.length);
  EXPECT_EQ(1025u, text.capacity);
  EXPECT_EQ(2050u, firmware.BlockSize(text.text));
}

TEST_F(FormatAppendTest, SeveralPiecesMakeTheSameTextAsOne) {
  std::u16string expected(1500, u'a');
  expected += u"\r\n";
  expected += std::u16string(1500, u'b');
  const std::u16string first(1500, u'a');
  const std::u16string second(1500, u'b');
  // 3002 characters arrive in more than one piece, and the joined result must equal the single
  // expected text.
  FormatAppend(&text, u"%s\n%s", first.c_str(), second.c_str());
  EXPECT_EQ(expected, Text());
  EXPECT_EQ(expected.size(), text.length);
  EXPECT_LT(text.length, text.capacity);
  EXPECT_EQ(text.capacity * 2, firmware.BlockSize(text.text));

  FormatAppend(&text, u"%s", u"!");
  EXPECT_EQ(expected + u"!", Text());
}

// A failed growth frees nothing that was kept: the text, length and capacity all return to empty
// and the call answers null.
TEST_F(FormatAppendTest, GrowthFailureDropsTheTextAndLaterPiecesStartAfresh) {
  FormatAppend(&text, u"abc");
  // The run's buffers are allocations 1 and 2; growing the text is the third.
  firmware.FailAllocation(3);
  const std::u16string big(1100, u'z');
  EXPECT_EQ(nullptr, FormatAppend(&text, u"%s", big.c_str()));
  EXPECT_EQ(nullptr, text.text);
  EXPECT_EQ(0u, text.length);
  EXPECT_EQ(0u, text.capacity);

  // An empty pool text is simply started again, as on a first append.
  EXPECT_NE(nullptr, FormatAppend(&text, u"xyz"));
  EXPECT_EQ(u"xyz", Text());
  EXPECT_EQ(3u, text.length);
}

TEST_F(FormatAppendTest, GrowthFailureMidRunKeepsOnlyWhatCameAfter) {
  // 1021 characters fill the first piece; the rest comes in a second.
  const std::u16string big(1021, u'a');
  firmware.FailAllocation(3);  // the first growth of the run
  // The 1021 characters are lost with the failed growth, but "bc" arrives in a later piece that
  // starts a fresh text, so the call still answers non-null.
  EXPECT_NE(nullptr, FormatAppend(&text, u"%sbc", big.c_str()));
  EXPECT_EQ(u"bc", Text());
}

TEST_F(FormatAppendTest, RunThatCannotStartLeavesThePoolTextAsItWas) {
  FormatAppend(&text, u"abc");
  const PoolText before = text;
  // When the run's own buffers cannot be had, the call answers the old pointer and leaves length,
  // capacity and text untouched.
  for (int failing : {1, 2}) {
    firmware.FailAllocation(failing);
    EXPECT_EQ(before.text, FormatAppend(&text, u"more")) << "allocation " << failing;
    EXPECT_EQ(before.length, text.length);
    EXPECT_EQ(before.capacity, text.capacity);
    EXPECT_EQ(u"abc", Text());
  }
}

// The hex dump.

TEST_F(Console, HexDumpLinesByteForByte) {
  const char* bytes = "ABCDEFGHIJKLMNOPQRST";
  // The first argument indents by two spaces; 20 bytes make a full line at 0x10 and a four-byte
  // line at 0x20, padded so the '*' sits 49 columns after the offset's colon (11 hex characters +
  // 38 spaces).
  HexDump(2, 0x10, 20, bytes);
  EXPECT_EQ(
      u"  00000010: 41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50  *ABCDEFGHIJKLMNOP*\r\n"
      u"  00000020: 51 52 53 54" +
          std::u16string(38, u' ') + u"*QRST*\r\n",
      firmware.console.Text());
}

TEST_F(Console, HexDumpShowsOnlySpaceToLowercaseZAsCharacters) {
  // Only 0x20 through 0x7A print as themselves; 0x00, 0x1F, 0x7B to 0x7F and 0xFF print as '.'.
  const uint8_t bytes[] = {0x00, 0x7F, 0x7B, 0x7A, 0x7E, 0x20, 0x41, 0xFF, 0x7C, 0x7D, 0x1F};
  HexDump(0, 0, sizeof bytes, bytes);
  const std::u16string hex = u"00 7F 7B 7A 7E 20 41 FF-7C 7D 1F ";
  EXPECT_EQ(
      u"00000000: " + hex + std::u16string(48 - hex.size(), u' ') + u" *...z. A...." + u"*\r\n",
      firmware.console.Text());
}

TEST_F(Console, HexDumpLineEdges) {
  struct Case {
    uint64_t offset;
    size_t count;
    std::u16string text;
  };
  const uint8_t bytes[32] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,
                             11,  12,  13,  14,  15,  'a', 'b', 'c', 'd', 'e', 'f',
                             'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
  for (const Case& c : {
           // Zero bytes print no line; a line of exactly eight still ends its hex with the dash;
           // offsets wider than eight digits print in full, and 0xFFFFFFF0 + 16 rolls on to
           // 100000000.
           Case{0, 0, u""},
           Case{0, 1, u"00000000: 00" + std::u16string(46, u' ') + u" *.*\r\n"},
           Case{0, 8,
                u"00000000: 00 01 02 03 04 05 06 07-" + std::u16string(24, u' ') +
                    u" *........*\r\n"},
           Case{0x123456789, 16,
                u"123456789: 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F  "
                u"*................*\r\n"},
           Case{0xFFFFFFF0, 32,
                u"FFFFFFF0: 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F  *................*\r\n"
                u"100000000: 61 62 63 64 65 66 67 68-69 6A 6B 6C 6D 6E 6F 70  "
                u"*abcdefghijklmnop*\r\n"},
       }) {
    firmware.console.segments.clear();
    HexDump(0, c.offset, c.count, bytes);
    EXPECT_EQ(c.text, firmware.console.Text()) << "count " << c.count;
  }
}

}  // namespace
}  // namespace print_test
