// The harness's stand-in for a Compatibility Support Module: a Legacy BIOS
// protocol over a BBS table that the harness owns. GetBbsInfo can be made to
// fail; the boot function records the path it is handed and returns a
// chosen status instead of booting.
#pragma once

#include "efi/legacy_bios.h"
#include "tests/firmware/sample_bbs_table.h"

namespace harness {

using namespace efi;

inline constexpr UINTN kMaxBbsEntries = 16;
inline constexpr UINTN kMaxPathBytes = 64;

// Everything but the protocol starts empty; ResetLegacyBios sets a run's.
struct LegacyBiosDouble {
  EFI_LEGACY_BIOS_PROTOCOL protocol;
  EFI_HANDLE handle = nullptr;  // null while not installed
  BBS_TABLE table[kMaxBbsEntries] = {};
  uint16_t entry_count = 0;
  EFI_STATUS get_bbs_info_status = EFI_SUCCESS;
  EFI_STATUS boot_status = EFI_SUCCESS;
  UINTN get_bbs_info_calls = 0;
  UINTN boot_calls = 0;
  uint8_t path[kMaxPathBytes] = {};
  UINTN path_size = 0;         // bytes recorded
  bool path_complete = false;  // the end-of-path node was reached within kMaxPathBytes
  uint32_t load_options_size = 0;
  void* load_options = nullptr;
  // Run while the command is inside GetBbsInfo, before it returns.
  void (*inside_get_bbs_info)() = nullptr;
};
extern constinit LegacyBiosDouble LegacyBios;

// Fills the table from rows; every byte besides priority and device type
// gets a pattern of its own so that a stray write shows (OtherBytesIntact).
void ResetLegacyBios(const BbsRow* rows, uint16_t count, EFI_STATUS get_bbs_info_status,
                     EFI_STATUS boot_status);
[[nodiscard]] bool OtherBytesIntact();

EFI_STATUS InstallLegacyBios();
EFI_STATUS UninstallLegacyBios();

}  // namespace harness
