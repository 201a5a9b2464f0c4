// bbsdump.efi: shows the firmware's own BBS table at a shell prompt, the
// entries that are not marked "ignore", as the stand-in CSM shows its own.
// The legacy tests use it to see what a real CSM offers and what a run of
// the command left in the table.
#include "efi/system_table.h"
#include "tests/csm/bbs_table_text.h"

using namespace efi;
using namespace csm_text;

extern "C" EFI_STATUS EFIAPI BbsDumpMain(EFI_HANDLE, EFI_SYSTEM_TABLE* system) {
  Line line = {};
  EFI_LEGACY_BIOS_PROTOCOL* legacy = nullptr;
  EFI_STATUS status = system->BootServices->LocateProtocol(&EFI_LEGACY_BIOS_PROTOCOL_GUID, nullptr,
                                                           reinterpret_cast<void**>(&legacy));
  if (EFI_ERROR(status) || legacy == nullptr) {
    Append(line, "BBS table: no Legacy BIOS protocol");
    Write(system, line);
    return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  }
  uint16_t hdd_count = 0, bbs_count = 0;
  void* hdd_info = nullptr;
  BBS_TABLE* table = nullptr;
  status = legacy->GetBbsInfo(legacy, &hdd_count, &hdd_info, &bbs_count, &table);
  if (EFI_ERROR(status) || table == nullptr) {
    Append(line, "BBS table: GetBbsInfo failed");
    Write(system, line);
    return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  }
  Append(line, "BBS table: ");
  AppendDecimal(line, bbs_count, 1);
  Append(line, " entries; those not ignored:");
  Write(system, line);
  WriteTable(system, nullptr, table, bbs_count, Rows::kNotIgnored);
  return EFI_SUCCESS;
}
