#include "app/bbs_selection.h"

#include "runtime/text.h"

using namespace efi;

namespace mg {

namespace {

struct DeviceClass {
  const CHAR16* keyword;
  uint16_t device_type;
};

constexpr DeviceClass DeviceClassTable[] = {
    {u"FD", BBS_TYPE_FLOPPY},     {u"HD", BBS_TYPE_HARDDRIVE}, {u"CDROM", BBS_TYPE_CDROM},
    {u"PCMCIA", BBS_TYPE_PCMCIA}, {u"USB", BBS_TYPE_USB},      {u"NET", BBS_TYPE_EMBEDDED_NETWORK},
    {u"BEV", BBS_TYPE_BEV},
};

[[nodiscard]] bool IsEligible(uint16_t priority) {
  return priority != BBS_IGNORE_ENTRY && priority != BBS_DO_NOT_BOOT_FROM &&
         priority != BBS_LOWEST_PRIORITY;
}

}  // namespace

uint16_t MapDeviceClass(const CHAR16* argument) {
  uint16_t type = kUnknownDeviceType;
  for (const DeviceClass& row : DeviceClassTable) {
    if (WideCompare(argument, row.keyword) == 0) type = row.device_type;
  }
  return type;
}

EFI_STATUS SelectBbsEntry(uint16_t device_type, uint16_t entry_count, BBS_TABLE* table) {
  EFI_STATUS result = EFI_NOT_FOUND;
  for (uint16_t i = 0; i < entry_count; ++i) {
    BBS_TABLE& entry = table[i];
    if (!IsEligible(entry.BootPriority)) continue;
    if (entry.DeviceType == device_type && result == EFI_NOT_FOUND) {
      entry.BootPriority = 0;
      result = EFI_SUCCESS;
    } else {
      entry.BootPriority = BBS_UNPRIORITIZED_ENTRY;
    }
  }
  return result;
}

BBS_BBS_DEVICE_PATH MakeBbsNode(uint16_t device_type) {
  BBS_BBS_DEVICE_PATH node{};
  node.Header.Type = BBS_DEVICE_PATH;
  node.Header.SubType = BBS_BBS_DP;
  node.Header.Length[0] = sizeof(BBS_BBS_DEVICE_PATH);
  node.DeviceType = device_type;
  return node;
}

}  // namespace mg
