// The firmware tables the whole runtime reaches, recorded once at start-up.
#pragma once

#include "efi/shell.h"
#include "efi/shell_parameters.h"
#include "efi/system_table.h"

namespace mg {

using namespace efi;

struct AppGlobalsState {
  bool started = false;
  EFI_SYSTEM_TABLE* system_table = nullptr;
  EFI_BOOT_SERVICES* boot_services = nullptr;
  EFI_RUNTIME_SERVICES* runtime_services = nullptr;
  uint32_t pool_memory_type = EfiBootServicesData;
  EFI_SHELL_INTERFACE* shell_interface = nullptr;
  EFI_SHELL_ENVIRONMENT2* shell_environment = nullptr;
  // Bound instead of the two above when the shell offers only this (UEFI Shell 2.x).
  EFI_SHELL_PARAMETERS_PROTOCOL* shell_parameters = nullptr;
  // The arguments the command reads, empty ones dropped: the Shell Interface's
  // own vector, or a vector of ours over the Shell Parameters' strings.
  CHAR16** argument_vector = nullptr;
  UINTN argument_count = 0;
};

// Written by start-up and shell binding only; read everywhere else.
extern constinit AppGlobalsState AppGlobals;

}  // namespace mg
