#include "runtime/firmware_query.h"

#include "runtime/memory.h"

namespace mg {

bool GrowBufferStep(EFI_STATUS* status, void** buffer, UINTN size) {
  // A null buffer means the loop has not allocated yet: always start there.
  if (*buffer == nullptr && size != 0) *status = EFI_BUFFER_TOO_SMALL;
  if (*status == EFI_BUFFER_TOO_SMALL) {
    if (*buffer != nullptr) PoolFree(*buffer);
    *buffer = PoolAllocateZeroed(size);
    if (*buffer != nullptr) return true;
    *status = EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(*status) && *buffer != nullptr) {
    PoolFree(*buffer);
    *buffer = nullptr;
  }
  return false;
}

void* ReadGlobalVariable(const CHAR16* name, const EFI_GUID* vendor, UINTN* ret_size) {
  UINTN size = 100;
  void* buffer = nullptr;
  EFI_STATUS status = EFI_SUCCESS;
  while (GrowBufferStep(&status, &buffer, size)) {
    status = AppGlobals.runtime_services->GetVariable(name, vendor, nullptr, &size, buffer);
  }
  *ret_size = buffer != nullptr ? size : 0;
  return buffer;
}

EFI_STATUS ListHandlesByProtocol(EFI_LOCATE_SEARCH_TYPE search_type, const EFI_GUID* protocol,
                                 void* search_key, UINTN* ret_count, EFI_HANDLE** ret_buffer) {
  void* buffer = nullptr;
  UINTN size = 50 * sizeof(EFI_HANDLE);
  EFI_STATUS status = EFI_SUCCESS;
  while (GrowBufferStep(&status, &buffer, size)) {
    status = AppGlobals.boot_services->LocateHandle(search_type, protocol, search_key, &size,
                                                    static_cast<EFI_HANDLE*>(buffer));
  }
  *ret_buffer = static_cast<EFI_HANDLE*>(buffer);
  *ret_count = EFI_ERROR(status) ? 0 : size / sizeof(EFI_HANDLE);
  return status;
}

EFI_STATUS FindProtocolInstance(const EFI_GUID* protocol, void** ret_interface) {
  *ret_interface = nullptr;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  EFI_STATUS status = ListHandlesByProtocol(ByProtocol, protocol, nullptr, &count, &handles);
  if (EFI_ERROR(status)) return status;
  for (UINTN i = 0; i < count; ++i) {
    status = AppGlobals.boot_services->HandleProtocol(handles[i], protocol, ret_interface);
    if (!EFI_ERROR(status)) break;
  }
  if (handles != nullptr) PoolFree(handles);
  return status;
}

}  // namespace mg
