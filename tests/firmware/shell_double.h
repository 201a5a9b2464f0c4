// The harness's stand-in for the older UEFI Shell: a version-2 Shell
// Environment on a handle of its own, and a Shell Interface with the
// argument vector on the child's image handle. The vector, its strings and
// the argument-info array are pool blocks, as the shell makes them, since
// the command frees them and leaves its own in their place.
#pragma once

#include "efi/shell.h"

namespace harness {

using namespace efi;

inline constexpr UINTN kMaxArguments = 8;
// Argument-info entries are this times the argument's position plus one, so
// that a kept entry shows which argument it came from.
inline constexpr uint32_t kArgumentInfoStep = 0x10;
inline constexpr uint32_t kInitialKeyFilter = 7;

// Everything but the environment starts empty; a run's reset sets the rest.
struct ShellDouble {
  EFI_SHELL_ENVIRONMENT2 environment;
  EFI_HANDLE environment_handle = nullptr;
  EFI_SHELL_INTERFACE interface = {};
  EFI_HANDLE interface_handle = nullptr;  // the child's image handle while installed
  uint32_t key_filter = 0;
  UINTN page_break_calls = 0;
  UINTN key_filter_reads = 0;
  UINTN key_filter_writes = 0;
  // The blocks the harness gave the child: vector, strings, info array.
  void* given_blocks[kMaxArguments + 2] = {};
  UINTN given_count = 0;
};
extern constinit ShellDouble Shell;

EFI_STATUS InstallShellEnvironment();
// A version-2 signature with major version 2, or 0, which does not qualify.
void SetEnvironmentQualifies(bool qualifies);
void ResetShellCounters();

// Builds the argument vector in pool and installs the Shell Interface on
// the child's image handle.
EFI_STATUS InstallShellInterface(EFI_HANDLE child, void* loaded_image, const CHAR16* const* args,
                                 UINTN count);
// Frees what the interface holds now (the command's blocks after a run)
// and uninstalls it.
void RemoveShellInterface();
// Frees the given blocks when no interface was installed to carry them.
void FreeGivenBlocks();

[[nodiscard]] bool IsGivenBlock(const void* block);

}  // namespace harness
