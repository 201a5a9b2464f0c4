#include "runtime/startup.h"

#include "efi/loaded_image.h"
#include "runtime/collation.h"
#include "runtime/firmware_query.h"
#include "runtime/memory.h"
#include "runtime/text.h"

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
  if (EFI_ERROR(status)) return EndImage(image_handle, status);
  // A null interface is the same as none: what HandleProtocol says then.
  if (AppGlobals.shell_interface == nullptr) return EndImage(image_handle, EFI_UNSUPPORTED);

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

  EFI_SHELL_ENVIRONMENT2* environment = AppGlobals.shell_environment;
  environment->DisablePageBreak();
  environment->SetKeyFilter(environment->GetKeyFilter() & ~kShellKeyFilterOutputPause);
  return status;
}

namespace {

// A null entry is what the shell gave for an argument without text.
[[nodiscard]] bool IsEmptyArgument(const CHAR16* argument) {
  return argument == nullptr || argument[0] == 0;
}

}  // namespace

EFI_STATUS DropEmptyArguments() {
  EFI_SHELL_INTERFACE* shell = AppGlobals.shell_interface;
  // Without a vector there are no arguments to read, whatever the count says.
  const UINTN count = shell->Argv != nullptr ? shell->Argc : 0;
  UINTN kept = count;
  for (UINTN i = 0; i < count; ++i) {
    if (IsEmptyArgument(shell->Argv[i])) --kept;
  }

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

  for (UINTN i = 0; i < count; ++i) {
    if (shell->Argv[i] != nullptr) PoolFree(shell->Argv[i]);
  }
  if (shell->ArgInfo != nullptr) PoolFree(shell->ArgInfo);
  if (shell->Argv != nullptr) PoolFree(shell->Argv);
  shell->ArgInfo = arg_info;
  shell->Argv = argv;
  shell->Argc = kept;
  return EFI_SUCCESS;
}

}  // namespace mg
