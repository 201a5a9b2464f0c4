/*
 * Stands in for the firmware's Legacy BIOS protocol with one shared record, LegacyBios. The
 * command reads the record's table through GetBbsInfo, and the boot function records what the
 * command asked to boot. ResetLegacyBios fills every table entry with a byte pattern before
 * writing the requested rows. OtherBytesIntact can then tell whether anything beyond the priority
 * and device type fields changed. Install and Uninstall put the protocol on a handle or take it
 * off, keeping the handle in the record.
 */
#include "tests/firmware/legacy_bios_double.h"

#include "tests/firmware/harness.h"
#include "tests/firmware/report.h"

namespace harness {

namespace {

EFI_STATUS EFIAPI BootDouble(EFI_LEGACY_BIOS_PROTOCOL*, EFI_DEVICE_PATH_PROTOCOL* boot_option,
                             uint32_t load_options_size, void* load_options) {
  LegacyBiosDouble& bios = LegacyBios;
  ReportBegin("reached");
  ReportText("boot");
  ReportEnd();
  ++bios.boot_calls;
  bios.load_options_size = load_options_size;
  bios.load_options = load_options;
  bios.path_size = 0;
  bios.path_complete = false;
  if (boot_option == nullptr) return bios.boot_status;
  // Copy node by node up to the end of the path, never past kMaxPathBytes.
  const auto* bytes = reinterpret_cast<const uint8_t*>(boot_option);
  UINTN offset = 0;
  while (offset + 4 <= kMaxPathBytes) {
    // The node length is the little-endian 16-bit value in bytes 2 and 3; e.g. bytes 0C 00 give
    // 12.
    const UINTN length = bytes[offset + 2] | (UINTN{bytes[offset + 3]} << 8);
    const bool end = bytes[offset] == END_DEVICE_PATH_TYPE &&
                     bytes[offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    // A length under 4 cannot hold a node header, so four bytes are copied and the walk then stops
    // as incomplete; a zero length never stalls the loop.
    const UINTN take = length < 4 ? 4 : length;
    const UINTN room = kMaxPathBytes - offset;
    ByteCopy(bios.path + offset, bytes + offset, take < room ? take : room);
    // A node running past the buffer is copied as far as it fits and leaves path_size at
    // kMaxPathBytes, incomplete.
    if (take > room) {
      offset = kMaxPathBytes;
      break;
    }
    offset += take;
    if (end || length < 4) {
      // e.g. an end node of length 4 adds its 4 bytes and marks the copy complete; a short non-end
      // node leaves it incomplete.
      bios.path_complete = end;
      break;
    }
  }
  bios.path_size = offset;
  return bios.boot_status;
}

EFI_STATUS EFIAPI GetBbsInfoDouble(EFI_LEGACY_BIOS_PROTOCOL*, uint16_t* hdd_count, void** hdd_info,
                                   uint16_t* bbs_count, BBS_TABLE** bbs_table) {
  LegacyBiosDouble& bios = LegacyBios;
  ++bios.get_bbs_info_calls;
  // The hook runs on every call, even one set to fail.
  if (bios.inside_get_bbs_info != nullptr) bios.inside_get_bbs_info();
  // On failure, the out parameters are left as the caller passed them.
  if (EFI_ERROR(bios.get_bbs_info_status)) return bios.get_bbs_info_status;
  *hdd_count = 0;
  *hdd_info = nullptr;
  *bbs_count = bios.entry_count;
  *bbs_table = bios.table;
  return EFI_SUCCESS;
}

uint8_t PatternByte(UINTN entry, UINTN offset) {
  // e.g. entry 1, offset 2 gives 37 + 22 + 1 = 60; larger results wrap to a byte.
  return static_cast<uint8_t>(entry * 37 + offset * 11 + 1);
}

bool IsNamedField(UINTN offset) {
  // The first two bytes and the two bytes of DeviceType are the fields the intact check skips.
  return offset < 2 || offset == offsetof(BBS_TABLE, DeviceType) ||
         offset == offsetof(BBS_TABLE, DeviceType) + 1;
}

}  // namespace

// Only the two calls the command makes; every other slot is empty.
constinit LegacyBiosDouble LegacyBios = {
    .protocol = {.Int86 = nullptr,
                 .FarCall86 = nullptr,
                 .CheckPciRom = nullptr,
                 .InstallPciRom = nullptr,
                 .LegacyBoot = BootDouble,
                 .UpdateKeyboardLedStatus = nullptr,
                 .GetBbsInfo = GetBbsInfoDouble,
                 .ShadowAllLegacyOproms = nullptr,
                 .PrepareToBootEfi = nullptr,
                 .GetLegacyRegion = nullptr,
                 .CopyLegacyRegion = nullptr,
                 .BootUnconventionalDevice = nullptr},
};

void ResetLegacyBios(const BbsRow* rows, uint16_t count, EFI_STATUS get_bbs_info_status,
                     EFI_STATUS boot_status) {
  LegacyBiosDouble& bios = LegacyBios;
  // Rows beyond the table's capacity are dropped.
  if (count > kMaxBbsEntries) count = kMaxBbsEntries;
  // Every slot is filled, used or not, so OtherBytesIntact has a known value for each byte.
  for (UINTN i = 0; i < kMaxBbsEntries; ++i) {
    auto* bytes = reinterpret_cast<uint8_t*>(&bios.table[i]);
    for (UINTN offset = 0; offset < sizeof(BBS_TABLE); ++offset) {
      bytes[offset] = PatternByte(i, offset);
    }
    // Unused entries get BBS_IGNORE_ENTRY and type 0, the values OtherBytesIntact expects there.
    bios.table[i].BootPriority = i < count ? rows[i].priority : BBS_IGNORE_ENTRY;
    bios.table[i].DeviceType = i < count ? rows[i].device_type : 0;
  }
  bios.entry_count = count;
  bios.get_bbs_info_status = get_bbs_info_status;
  bios.boot_status = boot_status;
  bios.get_bbs_info_calls = 0;
  bios.boot_calls = 0;
  bios.path_size = 0;
  bios.path_complete = false;
  bios.load_options_size = 0;
  bios.load_options = nullptr;
}

bool OtherBytesIntact() {
  // The first pass covers every entry and skips only the named fields.
  for (UINTN i = 0; i < kMaxBbsEntries; ++i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&LegacyBios.table[i]);
    for (UINTN offset = 0; offset < sizeof(BBS_TABLE); ++offset) {
      if (!IsNamedField(offset) && bytes[offset] != PatternByte(i, offset)) return false;
    }
  }
  // Entries past the count are not the command's to touch at all.
  for (UINTN i = LegacyBios.entry_count; i < kMaxBbsEntries; ++i) {
    if (LegacyBios.table[i].BootPriority != BBS_IGNORE_ENTRY ||
        LegacyBios.table[i].DeviceType != 0) {
      return false;
    }
  }
  return true;
}

EFI_STATUS InstallLegacyBios() {
  // Installed once; a repeat call succeeds without calling the firmware.
  if (LegacyBios.handle != nullptr) return EFI_SUCCESS;
  EFI_HANDLE handle = nullptr;
  const EFI_STATUS status = Firmware.boot->InstallProtocolInterface(
      &handle, &EFI_LEGACY_BIOS_PROTOCOL_GUID, 0 /* native interface */, &LegacyBios.protocol);
  // The handle is recorded only on success, so a failed install leaves the next call free to try
  // again.
  if (!EFI_ERROR(status)) LegacyBios.handle = handle;
  return status;
}

EFI_STATUS UninstallLegacyBios() {
  if (LegacyBios.handle == nullptr) return EFI_SUCCESS;
  const EFI_STATUS status = Firmware.boot->UninstallProtocolInterface(
      LegacyBios.handle, &EFI_LEGACY_BIOS_PROTOCOL_GUID, &LegacyBios.protocol);
  // On failure the handle is kept, so a later call tries the uninstall again.
  if (!EFI_ERROR(status)) LegacyBios.handle = nullptr;
  return status;
}

}  // namespace harness
