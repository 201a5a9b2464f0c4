// What every part of the harness shares: the firmware it runs in.
#pragma once

#include "efi/system_table.h"

namespace harness {

using namespace efi;

struct HarnessFirmware {
  EFI_HANDLE image = nullptr;
  EFI_SYSTEM_TABLE* system = nullptr;
  EFI_BOOT_SERVICES* boot = nullptr;
};
extern constinit HarnessFirmware Firmware;

// Recomputes a table's CRC after one of its members was replaced, as
// firmware does whenever it changes a table.
void UpdateTableCrc(EFI_TABLE_HEADER* header);

// Small text helpers; the harness links nothing of the command's.
[[nodiscard]] UINTN WideLength(const CHAR16* text);
[[nodiscard]] bool WideEqual(const CHAR16* a, const CHAR16* b);
void ByteCopy(void* to, const void* from, UINTN size);

}  // namespace harness
