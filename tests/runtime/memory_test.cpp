/*
 * Checks the memory primitives: MemoryCopy over overlapping ranges, MemoryFill and MemoryZero on
 * exact byte ranges, GuidsEqual's zero-for-equal result, and the pool helpers that allocate,
 * resize and free through the simulated firmware. Only the pool tests need the fixture, which
 * starts the library on a fresh simulated firmware so each block can be inspected by size and
 * liveness.
 */
#include "runtime/memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/startup.h"
#include "tests/sim/firmware.h"

namespace {

using namespace efi;
using namespace mg;

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override { StartAppLibrary(nullptr, firmware.system_table()); }
  sim::Firmware firmware;
};

TEST(MemoryCopy, OverlapCopiesExactlyInBothDirections) {
  const char source[] = "0123456789";
  struct Case {
    int from, to, size;
  };
  // Ten bytes moved 9 forward, 8 bytes moved 3 forward and 3 back, and a copy onto itself; each
  // result is compared with the untouched source literal, so a copy that overwrites source bytes
  // before reading them fails.
  for (const Case c : {Case{0, 9, 10}, Case{0, 3, 8}, Case{3, 0, 8}, Case{0, 0, 10}}) {
    char buffer[32] = {};
    std::memcpy(buffer, source, 10);
    MemoryCopy(buffer + c.to, buffer + c.from, c.size);
    EXPECT_EQ(0, std::memcmp(buffer + c.to, source + c.from, c.size))
        << "from " << c.from << " to " << c.to;
  }
}

TEST(MemoryFill, SetsEveryByteAndNoMore) {
  uint8_t buffer[6] = {1, 1, 1, 1, 1, 1};
  // Guard bytes of 1 on both sides catch any write past the 4 bytes asked for.
  MemoryFill(buffer + 1, 4, 0xA5);
  EXPECT_EQ((std::vector<uint8_t>{1, 0xA5, 0xA5, 0xA5, 0xA5, 1}),
            std::vector<uint8_t>(buffer, buffer + 6));
  MemoryZero(buffer, 2);
  EXPECT_EQ(0, buffer[0]);
  EXPECT_EQ(0, buffer[1]);
  EXPECT_EQ(0xA5, buffer[2]);
}

TEST(GuidsEqual, ZeroOnlyForIdenticalGuids) {
  const EFI_GUID a = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  EFI_GUID b = a;
  // Zero means equal, as with memcmp; one differing byte in Data4 or in Data1 gives nonzero.
  EXPECT_EQ(0, GuidsEqual(&a, &b));
  b.Data4[7] = 9;
  EXPECT_NE(0, GuidsEqual(&a, &b));
  b = a;
  b.Data1 = 0x12345679;
  EXPECT_NE(0, GuidsEqual(&a, &b));
}

TEST_F(PoolTest, ResizeCopiesTheSmallerSizeAndAlwaysFreesTheOldBlock) {
  auto* old = static_cast<uint8_t*>(PoolAllocate(10));
  for (int i = 0; i < 10; ++i) old[i] = static_cast<uint8_t>(i + 1);
  // Shrinking from 10 to 4 bytes keeps the first 4 and frees the old block.
  auto* smaller = static_cast<uint8_t*>(PoolResize(old, 10, 4));
  ASSERT_NE(nullptr, smaller);
  EXPECT_FALSE(firmware.IsLive(old));
  EXPECT_EQ(4u, firmware.BlockSize(smaller));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), std::vector<uint8_t>(smaller, smaller + 4));

  void* fresh = PoolResize(nullptr, 0, 8);
  ASSERT_NE(nullptr, fresh);
  EXPECT_EQ(8u, firmware.BlockSize(fresh));

  // A new size of 0 frees the block and returns null.
  EXPECT_EQ(nullptr, PoolResize(fresh, 8, 0));
  EXPECT_FALSE(firmware.IsLive(fresh));

  firmware.FailAllocation(1);
  // Even when the new allocation fails the old block is freed, so a caller must not touch it after
  // a null return.
  EXPECT_EQ(nullptr, PoolResize(smaller, 4, 100));
  EXPECT_FALSE(firmware.IsLive(smaller));
  EXPECT_EQ(0u, firmware.LiveBlockCount());
  EXPECT_EQ(0, firmware.bad_frees);
}

TEST_F(PoolTest, ZeroedBlocksAreZeroAndExhaustionGivesNull) {
  auto* block = static_cast<uint8_t*>(PoolAllocateZeroed(16));
  ASSERT_NE(nullptr, block);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0, block[i]);
  firmware.FailAllocation(1);
  EXPECT_EQ(nullptr, PoolAllocateZeroed(16));
  EXPECT_EQ(EFI_SUCCESS, PoolFree(block));
  EXPECT_EQ(EFI_INVALID_PARAMETER, PoolFree(nullptr));
}

}  // namespace
