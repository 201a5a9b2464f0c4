/*
 * Checks that DriveZeroFromCmos reads drive 0 from the CMOS byte's upper nibble only: types 1 to 5
 * give a present drive of the listed capacity, and zero or higher types give none.
 */
#include "csm-firmware/floppy/floppy_drive.h"

#include <gtest/gtest.h>

namespace {

using floppy::DriveZeroFromCmos;

TEST(DriveZeroFromCmos, EachPcAtTypeIsADriveOfItsCapacity) {
  struct Case {
    uint8_t cmos;
    uint64_t kilobytes;
  };
  const Case cases[] = {
      {0x10, 360}, {0x20, 1200}, {0x30, 720}, {0x40, 1440}, {0x50, 2880},
  };
  for (const Case& c : cases) {
    const floppy::Drive drive = DriveZeroFromCmos(c.cmos);
    EXPECT_TRUE(drive.present) << int{c.cmos};
    // Capacity is compared in bytes at 512 per sector; for example, 0x40 means 1440 KiB, which is
    // 2880 sectors.
    EXPECT_EQ(c.kilobytes * 1024, drive.sectors * 512) << int{c.cmos};
  }
}

TEST(DriveZeroFromCmos, OnlyTheUpperNibbleSpeaksForDriveZero) {
  EXPECT_FALSE(DriveZeroFromCmos(0x00).present);
  // A drive 1 alone is not a drive 0.
  EXPECT_FALSE(DriveZeroFromCmos(0x04).present);
  EXPECT_FALSE(DriveZeroFromCmos(0x0F).present);
  EXPECT_EQ(2880u, DriveZeroFromCmos(0x44).sectors);
  // The lower nibble 1 is ignored, so this matches 0x44.
  EXPECT_EQ(2880u, DriveZeroFromCmos(0x41).sectors);
}

TEST(DriveZeroFromCmos, TypesPastThePcAtListAreNoDrive) {
  for (const uint8_t cmos : {0x60, 0x64, 0x80, 0xF0, 0xFF})
    EXPECT_FALSE(DriveZeroFromCmos(cmos).present) << int{cmos};
}

}  // namespace
