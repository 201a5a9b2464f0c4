#include "app/command.h"

#include "app/bbs_selection.h"
#include "devpath/device_path_util.h"
#include "devpath/path_text.h"
#include "efi/legacy_bios.h"
#include "print/console.h"
#include "runtime/memory.h"
#include "strings/message_packages.h"
#include "strings/token_output.h"

using namespace efi;

namespace mg {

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

  LegacyBbsTable bbs{};
  EFI_STATUS status = LocateBbsTable(&bbs);
  if (EFI_ERROR(status)) return status;

  if (SelectBbsEntry(device_type, bbs.count, bbs.table) == EFI_NOT_FOUND) {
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

  status = bbs.legacy_bios->LegacyBoot(bbs.legacy_bios, path, 0, nullptr);
  PrintMessage(kStringReturned, CommandHiiHandle, status);
  PoolFree(path);
  return status;
}

}  // namespace

}  // namespace mg

using namespace mg;

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table) {
  return RunShellCommand(image_handle, system_table, &AppPackageGuid, BootDeviceClass);
}
