// The image entry: the command itself.
#include "runtime/startup.h"

using namespace mg;

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table) {
  if (EFI_ERROR(AttachShell(image_handle, system_table))) return EFI_ABORTED;
  return DropEmptyArguments();
}
