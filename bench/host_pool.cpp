/*
 * Stands in for firmware on the host: boot services that take pool blocks from malloc and free,
 * and answer every handle or protocol lookup with not found or unsupported. StartHostFirmware
 * builds the tables once per process and starts the runtime library on them, restarting it only
 * when the runtime was last started on another table.
 */
#include "bench/host_pool.h"

#include <cstdlib>

#include "runtime/startup.h"

namespace bench {

namespace {

using namespace efi;
using namespace mg;

// A zero-byte request asks malloc for one byte, so a null from malloc(0) is not taken for an
// exhausted pool; the memory type is ignored.
EFI_STATUS EFIAPI HostAllocatePool(uint32_t, UINTN size, void** buffer) {
  *buffer = std::malloc(size == 0 ? 1 : size);
  return *buffer != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI HostFreePool(void* buffer) {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  std::free(buffer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NoHandles(EFI_LOCATE_SEARCH_TYPE, const EFI_GUID*, void*, UINTN*, EFI_HANDLE*) {
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI NoProtocol(EFI_HANDLE, const EFI_GUID*, void**) { return EFI_UNSUPPORTED; }

}  // namespace

void StartHostFirmware() {
  // Built once; every member not set here stays zero, so any other service is a null pointer.
  static EFI_BOOT_SERVICES boot_services = [] {
    EFI_BOOT_SERVICES services{};
    services.AllocatePool = HostAllocatePool;
    services.FreePool = HostFreePool;
    services.LocateHandle = NoHandles;
    services.HandleProtocol = NoProtocol;
    return services;
  }();
  static EFI_RUNTIME_SERVICES runtime_services{};
  static EFI_SYSTEM_TABLE table = [] {
    EFI_SYSTEM_TABLE system_table{};
    system_table.BootServices = &boot_services;
    system_table.RuntimeServices = &runtime_services;
    return system_table;
  }();
  // Another benchmark may have started the runtime on a table without
  // LocateHandle; this one serves everything that one does, so it takes over.
  if (AppGlobals.system_table != &table) {
    // Globals are cleared first so nothing from the earlier table outlives the restart.
    AppGlobals = {};
    StartAppLibrary(nullptr, &table);
  }
}

}  // namespace bench
