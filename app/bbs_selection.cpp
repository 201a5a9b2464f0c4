/*
 * Maps command-line keywords to BBS device types and back through DeviceClassTable, and chooses
 * the first entry of a type whose priority still allows booting. SelectBbsEntry puts that entry
 * alone at priority 0, and MakeBbsNode builds the BBS device path node for the type.
 */
#include "app/bbs_selection.h"

#include "runtime/text.h"

using namespace efi;

namespace mg {

namespace {

// Only the ignore, do-not-boot and lowest marks exclude an entry; priority 0 and
// BBS_UNPRIORITIZED_ENTRY both count as eligible.
[[nodiscard]] bool IsEligible(uint16_t priority) {
  return priority != BBS_IGNORE_ENTRY && priority != BBS_DO_NOT_BOOT_FROM &&
         priority != BBS_LOWEST_PRIORITY;
}

}  // namespace

// The loop does not stop at a match, so a later row with the same keyword would win; no match
// leaves kUnknownDeviceType.
uint16_t MapDeviceClass(const CHAR16* argument) {
  uint16_t type = kUnknownDeviceType;
  for (const DeviceClass& row : DeviceClassTable) {
    if (WideCompare(argument, row.keyword) == 0) type = row.device_type;
  }
  return type;
}

const CHAR16* DeviceClassKeyword(uint16_t device_type) {
  for (const DeviceClass& row : DeviceClassTable) {
    if (row.device_type == device_type) return row.keyword;
  }
  return nullptr;
}

uint16_t FirstEligibleEntry(uint16_t device_type, uint16_t entry_count, const BBS_TABLE* table) {
  for (uint16_t i = 0; i < entry_count; ++i) {
    if (table[i].DeviceType == device_type && IsEligible(table[i].BootPriority)) return i;
  }
  return entry_count;
}

EFI_STATUS SelectBbsEntry(uint16_t device_type, uint16_t entry_count, BBS_TABLE* table) {
  const uint16_t chosen = FirstEligibleEntry(device_type, entry_count, table);
  // Eligible entries of every type are demoted, even when nothing matched. Example: priorities {0,
  // 3, ignore} with entry 1 chosen become {0xFFFE, 0, ignore}.
  for (uint16_t i = 0; i < entry_count; ++i) {
    if (IsEligible(table[i].BootPriority)) table[i].BootPriority = BBS_UNPRIORITIZED_ENTRY;
  }
  // The chosen entry is eligible, so it was among those just rewritten.
  if (chosen == entry_count) return EFI_NOT_FOUND;
  table[chosen].BootPriority = 0;
  return EFI_SUCCESS;
}

BBS_BBS_DEVICE_PATH MakeBbsNode(uint16_t device_type) {
  BBS_BBS_DEVICE_PATH node{};
  node.Header.Type = BBS_DEVICE_PATH;
  node.Header.SubType = BBS_BBS_DP;
  // Length is two little-endian bytes; the high byte stays 0 from value-initialisation.
  node.Header.Length[0] = sizeof(BBS_BBS_DEVICE_PATH);
  node.DeviceType = device_type;
  return node;
}

}  // namespace mg
