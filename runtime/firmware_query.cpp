#include "runtime/firmware_query.h"

#include "runtime/memory.h"

using namespace efi;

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

namespace {

// Real firmware needs two rounds, three when the value grows in between.
constexpr UINTN kMaxGrowRounds = 4;

// GrowBufferStep with a bound on the rounds: a firmware that answers
// EFI_BUFFER_TOO_SMALL whatever it is given would keep the loop going for
// ever. Past the bound the buffer goes and the loop ends in that error.
[[nodiscard]] bool GrowBufferRound(EFI_STATUS* status, void** buffer, UINTN size, UINTN* rounds) {
  if (!GrowBufferStep(status, buffer, size)) return false;
  if (++*rounds <= kMaxGrowRounds) return true;
  PoolFree(*buffer);
  *buffer = nullptr;
  *status = EFI_BUFFER_TOO_SMALL;
  return false;
}

}  // namespace

void* ReadGlobalVariable(const CHAR16* name, const EFI_GUID* vendor, UINTN* ret_size) {
  UINTN size = 100;
  UINTN given = 0;
  UINTN rounds = 0;
  void* buffer = nullptr;
  EFI_STATUS status = EFI_SUCCESS;
  while (GrowBufferRound(&status, &buffer, size, &rounds)) {
    given = size;
    status = AppGlobals.runtime_services->GetVariable(name, vendor, nullptr, &size, buffer);
  }
  // The data is what fits the buffer: a larger size was never written there.
  if (size > given) size = given;
  *ret_size = buffer != nullptr ? size : 0;
  return buffer;
}

EFI_STATUS ListHandlesByProtocol(EFI_LOCATE_SEARCH_TYPE search_type, const EFI_GUID* protocol,
                                 void* search_key, UINTN* ret_count, EFI_HANDLE** ret_buffer) {
  void* buffer = nullptr;
  UINTN size = 50 * sizeof(EFI_HANDLE);
  UINTN given = 0;
  UINTN rounds = 0;
  EFI_STATUS status = EFI_SUCCESS;
  while (GrowBufferRound(&status, &buffer, size, &rounds)) {
    given = size;
    status = AppGlobals.boot_services->LocateHandle(search_type, protocol, search_key, &size,
                                                    static_cast<EFI_HANDLE*>(buffer));
  }
  // Only the handles that fit the buffer can be in it.
  if (size > given) size = given;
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
    // A null interface is no instance: the handle counts as not carrying it.
    if (!EFI_ERROR(status) && *ret_interface == nullptr) status = EFI_UNSUPPORTED;
    if (!EFI_ERROR(status)) break;
  }
  if (handles != nullptr) PoolFree(handles);
  // A search that succeeded with no handle found nothing; and what a refusing
  // handle left in the output is no instance.
  if (!EFI_ERROR(status) && *ret_interface == nullptr) status = EFI_NOT_FOUND;
  if (EFI_ERROR(status)) *ret_interface = nullptr;
  return status;
}

}  // namespace mg
