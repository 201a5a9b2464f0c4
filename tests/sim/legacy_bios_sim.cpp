/*
 * Simulates a Legacy BIOS protocol for tests. The constructor builds the BBS table from (priority,
 * device type) pairs and installs the protocol. Both callbacks reach the LegacyBios through the
 * protocol pointer at offset 0, count their calls and answer with the statuses and quirks set on
 * the struct. LegacyBoot also keeps the load options and a byte copy of the device path.
 */
#include "tests/sim/legacy_bios_sim.h"

namespace sim {

namespace {

LegacyBios& Self(EFI_LEGACY_BIOS_PROTOCOL* protocol) {
  static_assert(offsetof(LegacyBios, protocol) == 0);
  return *reinterpret_cast<LegacyBios*>(protocol);
}

EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL* self, uint16_t* hdd_count, void** hdd_info,
                             uint16_t* bbs_count, BBS_TABLE** bbs_table) {
  LegacyBios& bios = Self(self);
  ++bios.get_bbs_info_calls;
  // A failing status leaves every output untouched.
  if (bios.get_bbs_info_status != EFI_SUCCESS) return bios.get_bbs_info_status;
  *hdd_count = 0;
  *hdd_info = nullptr;
  *bbs_count = static_cast<uint16_t>(
      bios.reported_count >= 0 ? bios.reported_count : static_cast<int>(bios.table.size()));
  *bbs_table = bios.null_table ? nullptr : bios.table.data();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL* self, EFI_DEVICE_PATH_PROTOCOL* path,
                             uint32_t load_options_size, void* load_options) {
  LegacyBios& bios = Self(self);
  ++bios.boot_calls;
  bios.boot_options_size = load_options_size;
  bios.boot_options = load_options;
  bios.boot_path.clear();
  // Copy node by node up to the end of the whole path.
  const auto* bytes = reinterpret_cast<const uint8_t*>(path);
  for (;;) {
    // The node length is the little-endian u16 at bytes 2 and 3; the end node is copied before the
    // loop stops, so boot_path ends with it.
    const size_t length = bytes[2] | (bytes[3] << 8);
    bios.boot_path.insert(bios.boot_path.end(), bytes, bytes + length);
    if ((bytes[0] & 0x7F) == END_DEVICE_PATH_TYPE && bytes[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE)
      break;
    bytes += length;
  }
  // Everything is recorded before this status is returned, so a failing boot still leaves the path
  // and options to inspect.
  return bios.boot_status;
}

}  // namespace

LegacyBios::LegacyBios(Firmware& firmware,
                       const std::vector<std::pair<uint16_t, uint16_t>>& entries) {
  protocol.GetBbsInfo = GetBbsInfo;
  protocol.LegacyBoot = LegacyBoot;
  // In one block filled at once: tables of tens of thousands of entries
  // are made for every fuzz input that asks for one.
  table.resize(entries.size());
  // Every byte starts as a fixed nonzero fill, so fields the entries do not set are not zero.
  if (!table.empty()) std::memset(table.data(), 0x5C, table.size() * sizeof(BBS_TABLE));
  for (size_t i = 0; i < entries.size(); ++i) {
    table[i].BootPriority = entries[i].first;
    table[i].DeviceType = entries[i].second;
  }
  firmware.Install(firmware.NewHandle(), EFI_LEGACY_BIOS_PROTOCOL_GUID, &protocol);
}

// Read back from the table, so changes made through the table pointer are seen.
std::vector<uint16_t> LegacyBios::Priorities() const {
  std::vector<uint16_t> priorities(table.size());
  for (size_t i = 0; i < table.size(); ++i) priorities[i] = table[i].BootPriority;
  return priorities;
}

}  // namespace sim
