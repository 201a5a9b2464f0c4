#include "runtime/startup.h"

#include "efi/loaded_image.h"
#include "runtime/collation.h"
#include "runtime/firmware_query.h"
#include "runtime/memory.h"
#include "runtime/text.h"

using namespace efi;

namespace mg {

void StartAppLibrary(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table) {
  if (!AppGlobals.started) {
    AppGlobals.started = true;
    AppGlobals.system_table = system_table;
    AppGlobals.boot_services = system_table->BootServices;
    AppGlobals.runtime_services = system_table->RuntimeServices;
    void* loaded_image = nullptr;
    if (image_handle != nullptr &&
        !EFI_ERROR(AppGlobals.boot_services->HandleProtocol(
            image_handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &loaded_image)) &&
        loaded_image != nullptr) {
      AppGlobals.pool_memory_type =
          static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(loaded_image)->ImageDataType;
    }
  }
  // Outside the run-once block, so that a later call retries a binding that
  // did not succeed.
  if (image_handle != nullptr && CurrentCollation == &FallbackCollation) {
    BindCollation(image_handle);
  }
}

namespace {

// A null interface never qualifies: it counts as no environment.
[[nodiscard]] bool Qualifies(const EFI_SHELL_ENVIRONMENT2* environment) {
  return environment != nullptr &&
         GuidsEqual(&environment->SESGuid, &SHELL_ENVIRONMENT_2_SIGNATURE) == 0 &&
         environment->MajorVersion >= 1;
}

// Ends the image; the firmware does not come back from Exit.
EFI_STATUS EndImage(EFI_HANDLE image_handle, EFI_STATUS status) {
  AppGlobals.boot_services->Exit(image_handle, status, 0, nullptr);
  return status;
}

}  // namespace

EFI_STATUS AttachShell(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table) {
  StartAppLibrary(image_handle, system_table);
  EFI_BOOT_SERVICES* bs = AppGlobals.boot_services;

  EFI_STATUS status = bs->HandleProtocol(image_handle, &SHELL_INTERFACE_PROTOCOL_GUID,
                                         reinterpret_cast<void**>(&AppGlobals.shell_interface));
  // A null interface is the same as none: what HandleProtocol says then.
  if (!EFI_ERROR(status) && AppGlobals.shell_interface == nullptr) status = EFI_UNSUPPORTED;
  if (EFI_ERROR(status)) {
    // Today's shell offers only Shell Parameters, and needs no environment.
    void* parameters = nullptr;
    if (EFI_ERROR(
            bs->HandleProtocol(image_handle, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, &parameters)) ||
        parameters == nullptr) {
      return EndImage(image_handle, status);
    }
    AppGlobals.shell_interface = nullptr;
    AppGlobals.shell_parameters = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL*>(parameters);
    return EFI_SUCCESS;
  }

  status = bs->HandleProtocol(image_handle, &SHELL_ENVIRONMENT_PROTOCOL_GUID,
                              reinterpret_cast<void**>(&AppGlobals.shell_environment));
  if (EFI_ERROR(status) || !Qualifies(AppGlobals.shell_environment)) {
    // The image's own environment will not do: take the first one in the
    // handle database that does.
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    status = ListHandlesByProtocol(ByProtocol, &SHELL_ENVIRONMENT_PROTOCOL_GUID, nullptr, &count,
                                   &handles);
    if (EFI_ERROR(status)) return EndImage(image_handle, status);
    status = EFI_NOT_FOUND;
    for (UINTN i = 0; i < count; ++i) {
      if (!EFI_ERROR(bs->HandleProtocol(handles[i], &SHELL_ENVIRONMENT_PROTOCOL_GUID,
                                        reinterpret_cast<void**>(&AppGlobals.shell_environment))) &&
          Qualifies(AppGlobals.shell_environment)) {
        status = EFI_SUCCESS;
        break;
      }
    }
    PoolFree(handles);
    if (EFI_ERROR(status)) return EndImage(image_handle, status);
  }

  // A member the environment leaves null is a step it does not offer.
  EFI_SHELL_ENVIRONMENT2* environment = AppGlobals.shell_environment;
  if (environment->DisablePageBreak != nullptr) environment->DisablePageBreak();
  if (environment->GetKeyFilter != nullptr && environment->SetKeyFilter != nullptr) {
    environment->SetKeyFilter(environment->GetKeyFilter() & ~kShellKeyFilterOutputPause);
  }
  return status;
}

namespace {

// A null entry is what the shell gave for an argument without text.
[[nodiscard]] bool IsEmptyArgument(const CHAR16* argument) {
  return argument == nullptr || argument[0] == 0;
}

// Without a vector there are no arguments to read, whatever the count says.
[[nodiscard]] UINTN ArgumentCount(CHAR16* const* argv, UINTN argc) {
  return argv != nullptr ? argc : 0;
}

[[nodiscard]] UINTN CountNonEmpty(CHAR16* const* argv, UINTN argc) {
  argc = ArgumentCount(argv, argc);
  UINTN kept = argc;
  for (UINTN i = 0; i < argc; ++i) {
    if (IsEmptyArgument(argv[i])) --kept;
  }
  return kept;
}

// The older shell: its vector, strings and argument-info array are replaced
// by copies of ours, which stay with the shell.
EFI_STATUS RebuildShellInterfaceArguments(EFI_SHELL_INTERFACE* shell) {
  const UINTN count = ArgumentCount(shell->Argv, shell->Argc);
  const UINTN kept = CountNonEmpty(shell->Argv, shell->Argc);
  auto** argv = static_cast<CHAR16**>(PoolAllocateZeroed(kept * sizeof(CHAR16*)));
  auto* arg_info = static_cast<uint32_t*>(PoolAllocateZeroed(kept * sizeof(uint32_t)));
  bool complete = argv != nullptr && arg_info != nullptr;
  UINTN j = 0;
  for (UINTN i = 0; complete && i < count; ++i) {
    if (IsEmptyArgument(shell->Argv[i])) continue;
    argv[j] = WideDuplicate(shell->Argv[i]);
    if (argv[j] == nullptr) {
      complete = false;
      break;
    }
    // A missing argument-info array leaves the entries zero.
    if (shell->ArgInfo != nullptr) arg_info[j] = shell->ArgInfo[i];
    ++j;
  }
  if (!complete) {
    // Nothing of ours may stay behind: the copies made so far go too.
    for (UINTN k = 0; argv != nullptr && k < j; ++k) PoolFree(argv[k]);
    if (argv != nullptr) PoolFree(argv);
    if (arg_info != nullptr) PoolFree(arg_info);
    return EFI_OUT_OF_RESOURCES;
  }

  // Only what the shell gave is returned to the firmware.
  for (UINTN i = 0; i < count; ++i) {
    if (shell->Argv[i] != nullptr) PoolFree(shell->Argv[i]);
  }
  if (shell->ArgInfo != nullptr) PoolFree(shell->ArgInfo);
  if (shell->Argv != nullptr) PoolFree(shell->Argv);
  shell->ArgInfo = arg_info;
  shell->Argv = argv;
  shell->Argc = kept;
  AppGlobals.argument_vector = argv;
  AppGlobals.argument_count = kept;
  return EFI_SUCCESS;
}

// Today's shell owns its vector and strings and is not to be written: the
// command reads them through a vector of its own, freed by ReleaseArguments.
EFI_STATUS ViewShellParameterArguments(const EFI_SHELL_PARAMETERS_PROTOCOL* parameters) {
  const UINTN kept = CountNonEmpty(parameters->Argv, parameters->Argc);
  auto** argv = static_cast<CHAR16**>(PoolAllocate(kept * sizeof(CHAR16*)));
  if (argv == nullptr) return EFI_OUT_OF_RESOURCES;
  UINTN j = 0;
  for (UINTN i = 0; i < ArgumentCount(parameters->Argv, parameters->Argc); ++i) {
    if (!IsEmptyArgument(parameters->Argv[i])) argv[j++] = parameters->Argv[i];
  }
  AppGlobals.argument_vector = argv;
  AppGlobals.argument_count = kept;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS DropEmptyArguments() {
  if (AppGlobals.shell_parameters != nullptr) {
    return ViewShellParameterArguments(AppGlobals.shell_parameters);
  }
  return RebuildShellInterfaceArguments(AppGlobals.shell_interface);
}

void ReleaseArguments() {
  if (AppGlobals.shell_parameters == nullptr || AppGlobals.argument_vector == nullptr) return;
  PoolFree(AppGlobals.argument_vector);
  AppGlobals.argument_vector = nullptr;
  AppGlobals.argument_count = 0;
}

}  // namespace mg
