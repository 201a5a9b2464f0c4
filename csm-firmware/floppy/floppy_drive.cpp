#include "csm-firmware/floppy/floppy_drive.h"

namespace floppy {
namespace {

// Sectors per medium by PC/AT drive type, from type 1 on: heads x tracks x
// sectors per track.
constexpr uint64_t kSectorsByType[] = {
    2 * 40 * 9,   // 1: 360 KB, 5.25"
    2 * 80 * 15,  // 2: 1.2 MB, 5.25"
    2 * 80 * 9,   // 3: 720 KB, 3.5"
    2 * 80 * 18,  // 4: 1.44 MB, 3.5"
    2 * 80 * 36,  // 5: 2.88 MB, 3.5"
};
static_assert(sizeof kSectorsByType / sizeof kSectorsByType[0] == 5);

}  // namespace

Drive DriveZeroFromCmos(uint8_t cmos_floppy_types) {
  const unsigned type = cmos_floppy_types >> 4;
  if (type == 0 || type > sizeof kSectorsByType / sizeof kSectorsByType[0]) return {false, 0};
  return {true, kSectorsByType[type - 1]};
}

}  // namespace floppy
