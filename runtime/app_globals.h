// The firmware tables the whole runtime reaches, recorded once at start-up.
#pragma once

#include "efi/shell.h"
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
};

// Written by start-up and shell binding only; read everywhere else.
extern constinit AppGlobalsState AppGlobals;

}  // namespace mg
