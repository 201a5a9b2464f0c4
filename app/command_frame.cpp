#include "app/command_frame.h"

#include "runtime/startup.h"
#include "strings/message_packages.h"
#include "strings/message_table.h"
#include "strings/token_output.h"

using namespace efi;

namespace mg {

constinit EFI_HII_HANDLE CommandHiiHandle = nullptr;

EFI_STATUS RunShellCommand(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table,
                           const EFI_GUID* package_guid, EFI_STATUS (*body)()) {
  if (EFI_ERROR(AttachShell(image_handle, system_table))) return EFI_ABORTED;
  EFI_STATUS status = DropEmptyArguments();
  if (EFI_ERROR(status)) return status;
  if (EFI_ERROR(OpenMessageTable(&CommandHiiHandle, MessagePackages, package_guid))) {
    ReleaseArguments();
    return EFI_ABORTED;
  }
  status = body();
  CloseMessageTable();
  ReleaseArguments();
  return status;
}

EFI_STATUS LocateBbsTable(LegacyBbsTable* ret_bbs) {
  EFI_LEGACY_BIOS_PROTOCOL* legacy_bios = nullptr;
  // A null interface is the same as none.
  if (EFI_ERROR(AppGlobals.boot_services->LocateProtocol(&EFI_LEGACY_BIOS_PROTOCOL_GUID, nullptr,
                                                         reinterpret_cast<void**>(&legacy_bios))) ||
      legacy_bios == nullptr) {
    PrintMessage(kStringNoLegacyBios, CommandHiiHandle);
    return EFI_UNSUPPORTED;
  }

  uint16_t hdd_count = 0;
  void* hdd_info = nullptr;
  uint16_t bbs_count = 0;
  BBS_TABLE* bbs_table = nullptr;
  const EFI_STATUS status =
      legacy_bios->GetBbsInfo(legacy_bios, &hdd_count, &hdd_info, &bbs_count, &bbs_table);
  if (EFI_ERROR(status)) {
    PrintMessage(kStringNoBbsTable, CommandHiiHandle);
    return status;
  }
  // Entries counted but no table to hold them: the table cannot be located.
  if (bbs_table == nullptr && bbs_count != 0) {
    PrintMessage(kStringNoBbsTable, CommandHiiHandle);
    return EFI_NOT_FOUND;
  }
  // The table is the firmware's and is trusted: nothing can tell a count
  // larger than the real table.
  *ret_bbs = {legacy_bios, bbs_count, bbs_table};
  return EFI_SUCCESS;
}

}  // namespace mg
