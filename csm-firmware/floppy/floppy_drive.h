// What the PC/AT CMOS says of the first floppy drive: register 0x10 holds
// the type of drive 0 in its upper nibble and of drive 1 in its lower one
// (0 none, 1 360 KB, 2 1.2 MB, 3 720 KB, 4 1.44 MB, 5 2.88 MB). QEMU's PC
// machines write it from their floppy drives.
#pragma once

#include <stdint.h>

namespace floppy {

inline constexpr uint8_t kCmosFloppyTypes = 0x10;

struct Drive {
  bool present;
  // 512-byte sectors of the drive's largest medium.
  uint64_t sectors;
};

// Drive 0 as the CMOS floppy byte describes it; a type outside the PC/AT
// list (6 to 15) is no drive, as a BIOS would not drive it either.
[[nodiscard]] Drive DriveZeroFromCmos(uint8_t cmos_floppy_types);

}  // namespace floppy
