/*
 * Checks the BBS selection helpers: the keyword-to-device-type mapping in both directions, how
 * SelectBbsEntry and FirstEligibleEntry walk a BBS_TABLE array, and the bytes MakeBbsNode
 * produces. MakeTable fills every entry with a 0x5C pattern before it sets priority and type, so
 * the selection test can prove that only those two fields may change. Priorities 0xFFFC, 0xFFFD,
 * 0xFFFE and 0xFFFF mark entries FirstEligibleEntry passes over. SelectBbsEntry gives priority 0
 * to the first eligible entry of the wanted type and 0xFFFE to every other eligible entry.
 */
#include "app/bbs_selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace efi;
using namespace mg;

TEST(MapDeviceClass, KeywordsAreExactAndCaseSensitive) {
  struct Case {
    const char16_t* argument;
    uint16_t type;
  };
  // Only exact upper-case keywords map; a lower-case spelling, a prefix, a longer word, mixed case
  // and the empty string all give 0xFF.
  const Case cases[] = {
      {u"FD", 0x01},  {u"HD", 0x02},  {u"CDROM", 0x03},  {u"PCMCIA", 0x04},
      {u"USB", 0x05}, {u"NET", 0x06}, {u"BEV", 0x80},    {u"cdrom", 0xFF},
      {u"CD", 0xFF},  {u"", 0xFF},    {u"CDROMX", 0xFF}, {u"Usb", 0xFF},
  };
  for (const Case& c : cases) {
    // The argument's length is streamed with a failure to tell the failing case apart.
    EXPECT_EQ(c.type, MapDeviceClass(c.argument)) << std::u16string(c.argument).size();
  }
}

TEST(DeviceClassKeyword, EveryKeywordAndItsTypeBothWays) {
  // Each table row must survive the round trip keyword to type to keyword.
  for (const DeviceClass& row : DeviceClassTable) {
    EXPECT_EQ(row.device_type, MapDeviceClass(row.keyword));
    ASSERT_NE(nullptr, DeviceClassKeyword(row.device_type));
    EXPECT_EQ(std::u16string(row.keyword), std::u16string(DeviceClassKeyword(row.device_type)));
  }
  // Types with no row give nullptr, 0x00FF among them, so the type MapDeviceClass returns for an
  // unknown keyword has no keyword of its own.
  for (const uint16_t type : {0x0000, 0x0007, 0x0010, 0x00FF, 0x8000})
    EXPECT_EQ(nullptr, DeviceClassKeyword(type)) << type;
}

std::vector<BBS_TABLE> MakeTable(const std::vector<std::pair<uint16_t, uint16_t>>& entries) {
  std::vector<BBS_TABLE> table(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    std::memset(&table[i], 0x5C, sizeof(BBS_TABLE));  // bytes the command must not touch
    table[i].BootPriority = entries[i].first;
    table[i].DeviceType = entries[i].second;
  }
  return table;
}

TEST(SelectBbsEntry, RewritesPrioritiesOfEligibleEntriesOnly) {
  struct Case {
    const char* name;
    uint16_t type;
    std::vector<std::pair<uint16_t, uint16_t>> entries;  // (priority, type)
    std::vector<uint16_t> priorities_after;
    EFI_STATUS result;
  };
  // First case traced: index 0 is 0xFFFF and keeps it, index 1 is type 2 and becomes 0xFFFE, index
  // 2 is the first eligible type 3 and becomes 0, and index 3 becomes 0xFFFE although its priority
  // 2 was above index 2's 1.
  const Case cases[] = {
      {"first eligible of the type wins",
       3,
       {{0xFFFF, 3}, {5, 2}, {1, 3}, {2, 3}},
       {0xFFFF, 0xFFFE, 0, 0xFFFE},
       EFI_SUCCESS},
      {"do-not-boot entry is passed over",
       3,
       {{0xFFFC, 3}, {0xFFFD, 3}, {7, 3}},
       {0xFFFC, 0xFFFD, 0},
       EFI_SUCCESS},
      {"unknown type: every eligible entry unprioritised",
       0xFF,
       {{1, 1}, {0xFFFF, 0xFF}, {0, 3}},
       {0xFFFE, 0xFFFF, 0xFFFE},
       EFI_NOT_FOUND},
      {"empty table", 3, {}, {}, EFI_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BBS_TABLE> table = MakeTable(c.entries);
    EXPECT_EQ(c.result, SelectBbsEntry(c.type, static_cast<uint16_t>(table.size()), table.data()));
    for (size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(c.priorities_after[i], uint16_t{table[i].BootPriority}) << "entry " << i;
      EXPECT_EQ(c.entries[i].second, uint16_t{table[i].DeviceType});
      const auto* bytes = reinterpret_cast<const uint8_t*>(&table[i]);
      // Bytes 0-1 and 20-21 hold BootPriority and DeviceType in the BBS_TABLE layout and are
      // checked by value above; every other byte must still be the fill pattern.
      for (size_t b = 2; b < sizeof(BBS_TABLE); ++b) {
        if (b == 20 || b == 21) continue;
        ASSERT_EQ(0x5C, bytes[b]) << "entry " << i << " byte " << b;
      }
    }
  }
}

TEST(FirstEligibleEntry, FirstByIndexOfTheTypeNotMarkedOff) {
  struct Case {
    const char* name;
    uint16_t type;
    std::vector<std::pair<uint16_t, uint16_t>> entries;  // (priority, type)
    uint16_t count;                                      // entries read
    uint16_t first;
  };
  // With "index order", priority 5 at index 0 wins over priority 0 at index 1; with no match the
  // result is the count, so 2 here, and an entry past the count is never read, giving 1.
  const Case cases[] = {
      {"every mark is passed over", 3, {{0xFFFF, 3}, {0xFFFC, 3}, {0xFFFD, 3}, {0xFFFE, 3}}, 4, 3},
      {"index order, not priority order", 2, {{5, 2}, {0, 2}}, 2, 0},
      {"other types are passed over", 5, {{0, 3}, {1, 2}, {9, 5}}, 3, 2},
      {"none of the type: the count", 1, {{0, 3}, {0xFFFF, 1}}, 2, 2},
      {"entries past the count are not read", 1, {{0, 3}, {0, 1}}, 1, 1},
      {"empty table", 3, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BBS_TABLE> table = MakeTable(c.entries);
    EXPECT_EQ(c.first, FirstEligibleEntry(c.type, c.count, table.data()));
  }
}

// A zero count reads nothing, returns EFI_NOT_FOUND as the empty table does, and leaves the
// entry's priority at 5.
TEST(SelectBbsEntry, CountZeroChangesNothing) {
  std::vector<BBS_TABLE> table = MakeTable({{5, 3}});
  EXPECT_EQ(EFI_NOT_FOUND, SelectBbsEntry(3, 0, table.data()));
  EXPECT_EQ(5, uint16_t{table[0].BootPriority});
}

TEST(BbsNode, BytesForCdromAndBev) {
  const BBS_BBS_DEVICE_PATH cdrom = MakeBbsNode(MapDeviceClass(u"CDROM"));
  const uint8_t expected_cdrom[] = {0x05, 0x01, 0x09, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(expected_cdrom, &cdrom, sizeof expected_cdrom));
  // The BEV node must carry the mapped type 0x80 in bytes 4 and 5, low byte first, where the CDROM
  // node carries 0x03.
  const BBS_BBS_DEVICE_PATH bev = MakeBbsNode(MapDeviceClass(u"BEV"));
  const auto* bytes = reinterpret_cast<const uint8_t*>(&bev);
  EXPECT_EQ(0x80, bytes[4]);
  EXPECT_EQ(0x00, bytes[5]);
}

}  // namespace
