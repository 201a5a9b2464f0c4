// The firmware tables the whole runtime reaches, recorded once at start-up.
#pragma once

#include "efi/shell.h"
#include "efi/shell_parameters.h"
#include "efi/system_table.h"

namespace mg {

struct AppGlobalsState {
  bool started = false;
  efi::EFI_SYSTEM_TABLE* system_table = nullptr;
  efi::EFI_BOOT_SERVICES* boot_services = nullptr;
  efi::EFI_RUNTIME_SERVICES* runtime_services = nullptr;
  uint32_t pool_memory_type = efi::EfiBootServicesData;
  efi::EFI_SHELL_INTERFACE* shell_interface = nullptr;
  efi::EFI_SHELL_ENVIRONMENT2* shell_environment = nullptr;
  // Bound instead of the two above when the shell offers only this (UEFI Shell 2.x).
  efi::EFI_SHELL_PARAMETERS_PROTOCOL* shell_parameters = nullptr;
  // The arguments the command reads, empty ones dropped: the Shell Interface's
  // own vector, or a vector of ours over the Shell Parameters' strings.
  efi::CHAR16** argument_vector = nullptr;
  efi::UINTN argument_count = 0;
};

// Written by start-up and shell binding only; read everywhere else.
extern constinit AppGlobalsState AppGlobals;

}  // namespace mg
