/*
 * Implements the shell double: page-break and key-filter slots that only count their calls,
 * installation of the environment and of a per-run Shell Interface, and bookkeeping of the pool
 * blocks handed to the child. InstallShellInterface allocates the argument vector, the info array
 * and each string through Allocate, which records every block in given_blocks.
 * RemoveShellInterface frees whatever the interface points at when the run ends, while
 * FreeGivenBlocks covers the case where no interface was installed. IsGivenBlock tells a test
 * whether a pointer is one the harness handed out.
 */
#include "tests/firmware/shell_double.h"

#include "tests/firmware/harness.h"

namespace harness {

namespace {

void EFIAPI DisablePageBreakDouble() { ++Shell.page_break_calls; }

uint32_t EFIAPI GetKeyFilterDouble() {
  ++Shell.key_filter_reads;
  return Shell.key_filter;
}

void EFIAPI SetKeyFilterDouble(uint32_t filter) {
  ++Shell.key_filter_writes;
  Shell.key_filter = filter;
}

// Records each successful allocation; with at most kMaxArguments strings plus the vector and info
// array, all fit the kMaxArguments + 2 slots.
void* Allocate(UINTN size) {
  void* block = nullptr;
  if (EFI_ERROR(Firmware.boot->AllocatePool(EfiBootServicesData, size, &block))) return nullptr;
  Shell.given_blocks[Shell.given_count++] = block;
  return block;
}

}  // namespace

// The older shell's environment with only what the command calls and
// reads: every other slot is empty.
constinit ShellDouble Shell = {
    .environment =
        {
            .Execute = nullptr,
            .GetEnv = nullptr,
            .GetMap = nullptr,
            .AddCommand = nullptr,
            .AddProtocol = nullptr,
            .GetProtocolName = nullptr,
            .GetCurMap = nullptr,
            .FileMetaArg = nullptr,
            .FreeFileList = nullptr,
            .NewShell = nullptr,
            .BatchIsActive = nullptr,
            .FreeResources = nullptr,
            .SESGuid = SHELL_ENVIRONMENT_2_SIGNATURE,
            .MajorVersion = 2,
            .MinorVersion = 0,
            .EnablePageBreak = nullptr,
            .DisablePageBreak = DisablePageBreakDouble,
            .GetPageBreak = nullptr,
            .SetKeyFilter = SetKeyFilterDouble,
            .GetKeyFilter = GetKeyFilterDouble,
        },
};

EFI_STATUS InstallShellEnvironment() {
  // Installing a second time does nothing and returns success.
  if (Shell.environment_handle != nullptr) return EFI_SUCCESS;
  return Firmware.boot->InstallProtocolInterface(
      &Shell.environment_handle, &SHELL_ENVIRONMENT_PROTOCOL_GUID, 0, &Shell.environment);
}

// Only the major version changes, so the signature still matches while the environment stops
// qualifying.
void SetEnvironmentQualifies(bool qualifies) { Shell.environment.MajorVersion = qualifies ? 2 : 0; }

void ResetShellCounters() {
  // The filter returns to kInitialKeyFilter each run, so a write from the previous run does not
  // carry over.
  Shell.key_filter = kInitialKeyFilter;
  Shell.page_break_calls = 0;
  Shell.key_filter_reads = 0;
  Shell.key_filter_writes = 0;
}

EFI_STATUS InstallShellInterface(EFI_HANDLE child, void* loaded_image, const CHAR16* const* args,
                                 UINTN count) {
  if (count > kMaxArguments) return EFI_INVALID_PARAMETER;
  // Forgets earlier blocks; after an allocation failure below, the blocks already made stay
  // recorded for FreeGivenBlocks.
  Shell.given_count = 0;
  auto** vector = static_cast<CHAR16**>(Allocate(count * sizeof(CHAR16*)));
  auto* info = static_cast<uint32_t*>(Allocate(count * sizeof(uint32_t)));
  if (vector == nullptr || info == nullptr) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < count; ++i) {
    // The copy includes the terminator.
    const UINTN size = (WideLength(args[i]) + 1) * sizeof(CHAR16);
    vector[i] = static_cast<CHAR16*>(Allocate(size));
    if (vector[i] == nullptr) return EFI_OUT_OF_RESOURCES;
    ByteCopy(vector[i], args[i], size);
    // The third argument (i = 2) gets 0x30.
    info[i] = kArgumentInfoStep * static_cast<uint32_t>(i + 1);
  }
  Shell.interface = {};
  Shell.interface.ImageHandle = child;
  Shell.interface.Info = loaded_image;
  Shell.interface.Argv = vector;
  Shell.interface.Argc = count;
  Shell.interface.ArgInfo = info;
  // A copy of child is passed because InstallProtocolInterface takes the handle by pointer;
  // interface_handle is set only on success.
  EFI_HANDLE handle = child;
  const EFI_STATUS status = Firmware.boot->InstallProtocolInterface(
      &handle, &SHELL_INTERFACE_PROTOCOL_GUID, 0, &Shell.interface);
  if (!EFI_ERROR(status)) Shell.interface_handle = child;
  return status;
}

void RemoveShellInterface() {
  if (Shell.interface_handle == nullptr) return;
  EFI_SHELL_INTERFACE& shell = Shell.interface;
  // Frees whatever Argv and ArgInfo point at now, not the recorded given blocks, then uninstalls.
  for (UINTN i = 0; shell.Argv != nullptr && i < shell.Argc; ++i) {
    if (shell.Argv[i] != nullptr) Firmware.boot->FreePool(shell.Argv[i]);
  }
  if (shell.Argv != nullptr) Firmware.boot->FreePool(shell.Argv);
  if (shell.ArgInfo != nullptr) Firmware.boot->FreePool(shell.ArgInfo);
  Firmware.boot->UninstallProtocolInterface(Shell.interface_handle, &SHELL_INTERFACE_PROTOCOL_GUID,
                                            &Shell.interface);
  Shell.interface_handle = nullptr;
  Shell.interface = {};
  // Clearing given_count keeps a later FreeGivenBlocks from freeing the given blocks.
  Shell.given_count = 0;
}

void FreeGivenBlocks() {
  for (UINTN i = 0; i < Shell.given_count; ++i) Firmware.boot->FreePool(Shell.given_blocks[i]);
  Shell.given_count = 0;
}

bool IsGivenBlock(const void* block) {
  for (UINTN i = 0; i < Shell.given_count; ++i) {
    if (Shell.given_blocks[i] == block) return true;
  }
  return false;
}

}  // namespace harness
