// The sample BBS table that the firmware tests and the demo boot against,
// as (device type, priority) rows: a floppy, two hard drives, a CD-ROM drive
// marked "do not boot", a CD-ROM, a USB stick and a network card.
#pragma once

#include "efi/legacy_bios.h"

namespace harness {

struct BbsRow {
  uint16_t device_type;
  uint16_t priority;
};

inline constexpr BbsRow kSampleTable[] = {
    {0x0001, 0x0004}, {0x0002, 0x0000}, {0x0002, 0x0001}, {0x0003, efi::BBS_DO_NOT_BOOT_FROM},
    {0x0003, 0x0002}, {0x0005, 0x0003}, {0x0006, 0x0005},
};
inline constexpr uint16_t kSampleCount = sizeof kSampleTable / sizeof kSampleTable[0];

}  // namespace harness
