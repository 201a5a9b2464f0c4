/*
 * Checks the runtime's wide and narrow string helpers and two 64-bit arithmetic helpers against
 * tables of cases, with a simulated firmware behind the one helper that allocates pool.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/arith.h"
#include "runtime/memory.h"
#include "runtime/startup.h"
#include "tests/sim/firmware.h"

namespace {

using namespace efi;
using namespace mg;

// The result is the difference of the first differing units, with the terminator taking part: "AB"
// against "ABC" compares 0 with 'C', giving 0 - 0x43 = -0x43, and units compare as unsigned
// values, so 0xFFFF against 'A' is positive.
TEST(WideCompare, DifferenceOfFirstDifferingUnits) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    INTN expected;
  };
  const Case cases[] = {
      {u"CDROM", u"CDROM", 0},
      {u"AB", u"ABC", -0x43},
      {u"ABC", u"AB", 0x43},
      {u"", u"", 0},
      {u"cdrom", u"CDROM", 0x63 - 0x43},
      {u"\xFFFF", u"A", 0xFFFF - 0x41},
  };
  for (const Case& c : cases) {
    // The streamed length of `a` tells which case failed.
    EXPECT_EQ(c.expected, WideCompare(c.a, c.b)) << std::u16string(c.a).size();
  }
}

TEST(WideTrim, RemovesRunsAtBothEndsOnly) {
  struct Case {
    std::u16string input;
    char16_t unit;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"  a b  ", u' ', u"a b"}, {u"   ", u' ', u""},    {u"", u' ', u""},
      {u"xxabcxx", u'x', u"abc"}, {u"abc", u'x', u"abc"}, {u"x", u'x', u""},
      {u"ax", u'x', u"a"},        {u"xa", u'x', u"a"},
  };
  for (const Case& c : cases) {
    std::u16string buffer = c.input;
    // The terminator sits before the guard unit, so the helper sees exactly the case's input.
    buffer.push_back(0);
    buffer.push_back(u'!');  // a unit past the terminator must stay untouched by a trim
    WideTrim(buffer.data(), c.unit);
    // Building the string from c_str() stops at the first terminator, so this compares the text
    // the trim left.
    EXPECT_EQ(c.expected, std::u16string(buffer.c_str())) << "input length " << c.input.size();
  }
}

TEST(WideStrings, LengthCopyAndDuplicate) {
  sim::Firmware firmware;
  // Binds the runtime to this firmware's system table, so WideDuplicate's pool block is counted by
  // the simulated pool.
  StartAppLibrary(nullptr, firmware.system_table());
  EXPECT_EQ(0u, WideLength(u""));
  EXPECT_EQ(5u, WideLength(u"CDROM"));
  char16_t buffer[8];
  WideCopy(buffer, u"abc");
  EXPECT_EQ(u"abc", std::u16string(buffer));

  CHAR16* copy = WideDuplicate(u"marrowgate");
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(u"marrowgate", std::u16string(copy));
  // Ten units plus the terminator, two bytes each: 11 × 2 = 22.
  EXPECT_EQ(22u, firmware.BlockSize(copy));
  PoolFree(copy);

  // The next allocation fails; the duplicate must come back null and leave no block behind.
  firmware.FailAllocation(1);
  EXPECT_EQ(nullptr, WideDuplicate(u"x"));
  EXPECT_EQ(0u, firmware.LiveBlockCount());
}

TEST(NarrowStrings, CompareNStopsAtTheLimitOrTheEnd) {
  struct Case {
    const char* a;
    const char* b;
    UINTN limit;
    INTN expected;
  };
  // With limit 3, "en" against "en-US" reaches the terminator against '-', giving -0x2D; limit 0
  // compares nothing and gives 0.
  const Case cases[] = {
      {"en-US", "en", 2, 0},        {"en", "en-US", 3, -0x2D},
      {"abc", "xyz", 0, 0},         {"", "", 5, 0},
      {"eng", "eng", 3, 0},         {"fra", "eng", 3, 'f' - 'e'},
      {"\xE9", "a", 1, 0xE9 - 'a'},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, NarrowCompareN(c.a, c.b, c.limit)) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(5u, NarrowLength("en-US"));
  char buffer[8];
  NarrowCopy(buffer, "fr-FR");
  EXPECT_STREQ("fr-FR", buffer);
}

TEST(Arithmetic, ShiftAndDivide) {
  uint64_t remainder = 0;
  EXPECT_EQ(123u, DivideU64(1234, 10, &remainder));
  EXPECT_EQ(4u, remainder);
  EXPECT_EQ(123u, DivideU64(1234, 10, nullptr));
  // A shift count of 64 is expected to return the value unchanged.
  EXPECT_EQ(0x1234u, ShiftRightU64(0x1234, 64));
  EXPECT_EQ(0x12u, ShiftRightU64(0x1234, 8));
  EXPECT_EQ(1u, ShiftRightU64(0x8000000000000000ull, 63));
}

}  // namespace
