// The floor of every shell command: an image that returns at once. The
// timing bench loads and starts it as it does the command, so that what a
// run costs beyond loading and starting any image can be told apart.
#include "efi/system_table.h"

using namespace efi;

extern "C" EFI_STATUS EFIAPI FloorMain(EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_SUCCESS; }
