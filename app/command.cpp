#include "app/command.h"

#include "app/bbs_selection.h"
#include "devpath/device_path_util.h"
#include "devpath/path_text.h"
#include "efi/legacy_bios.h"
#include "print/console.h"
#include "runtime/memory.h"
#include "runtime/startup.h"
#include "strings/message_packages.h"
#include "strings/message_table.h"
#include "strings/token_output.h"

using namespace efi;

namespace mg {

constinit EFI_HII_HANDLE CommandHiiHandle = nullptr;

namespace {

// Everything between opening and closing the message table; the status
// becomes the image's exit status.
EFI_STATUS BootDeviceClass() {
  const UINTN argument_count = AppGlobals.argument_count;
  if (argument_count < 2) {
    PrintMessage(kStringTooFewArguments, CommandHiiHandle);
    return EFI_INVALID_PARAMETER;
  }
  if (argument_count > 2) {
    PrintMessage(kStringTooManyArguments, CommandHiiHandle);
    return EFI_INVALID_PARAMETER;
  }
  // An unknown keyword goes on as a type no entry has, so the table is
  // still rewritten and the run ends in "not found".
  const uint16_t device_type = MapDeviceClass(AppGlobals.argument_vector[1]);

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
  EFI_STATUS status =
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

  if (SelectBbsEntry(device_type, bbs_count, bbs_table) == EFI_NOT_FOUND) {
    ConsolePrint(u"Didn't find the specified device.\n");
    return EFI_NOT_FOUND;
  }

  const BBS_BBS_DEVICE_PATH node = MakeBbsNode(device_type);
  EFI_DEVICE_PATH_PROTOCOL* path = NodeAppend(&EmptyDevicePath, &node.Header);
  if (path == nullptr) {
    // Without a path there is nothing to hand to the firmware.
    ConsolePrint(u"%Hmarrowgate:%N Can not build the BBS device path: %r\n", EFI_OUT_OF_RESOURCES);
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16* text = PathToText(path);
  PrintMessage(kStringCallLegacyBios, CommandHiiHandle, text);
  if (text != nullptr) PoolFree(text);

  status = legacy_bios->LegacyBoot(legacy_bios, path, 0, nullptr);
  PrintMessage(kStringReturned, CommandHiiHandle, status);
  PoolFree(path);
  return status;
}

}  // namespace

}  // namespace mg

using namespace mg;

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table) {
  if (EFI_ERROR(AttachShell(image_handle, system_table))) return EFI_ABORTED;
  EFI_STATUS status = DropEmptyArguments();
  if (EFI_ERROR(status)) return status;
  if (EFI_ERROR(OpenMessageTable(&CommandHiiHandle, MessagePackages, &AppPackageGuid))) {
    ReleaseArguments();
    return EFI_ABORTED;
  }
  status = BootDeviceClass();
  CloseMessageTable();
  ReleaseArguments();
  return status;
}
