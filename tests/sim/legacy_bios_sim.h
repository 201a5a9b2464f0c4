// A Compatibility Support Module's Legacy BIOS protocol over a BBS table the
// simulation owns: GetBbsInfo and the boot function answer chosen statuses,
// and the boot function keeps the bytes of the path it was handed.
#pragma once

#include <vector>

#include "efi/legacy_bios.h"
#include "tests/sim/firmware.h"

namespace sim {

struct LegacyBios {
  EFI_LEGACY_BIOS_PROTOCOL protocol{};  // first, so the interface pointer leads here
  std::vector<BBS_TABLE> table;
  EFI_STATUS get_bbs_info_status = EFI_SUCCESS;
  bool null_table = false;  // GetBbsInfo answers success and the count with a null table
  // When 0 or more, the count GetBbsInfo reports instead of the table's size
  // (a firmware whose table holds more entries than it counts).
  int reported_count = -1;
  EFI_STATUS boot_status = EFI_DEVICE_ERROR;
  int get_bbs_info_calls = 0;
  int boot_calls = 0;
  std::vector<uint8_t> boot_path;  // the path bytes up to and including the end node
  uint32_t boot_options_size = 0xFFFFFFFF;
  void* boot_options = &boot_options_size;

  // Installs the protocol on a new handle; `entries` are (priority, device type).
  LegacyBios(Firmware& firmware, const std::vector<std::pair<uint16_t, uint16_t>>& entries);
  std::vector<uint16_t> Priorities() const;
};

}  // namespace sim
