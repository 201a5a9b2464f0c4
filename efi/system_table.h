// The system table, boot services and runtime services, members in the
// firmware's order. Members the program never calls are kept as opaque
// pointers so that the offsets of the ones it does call stay right.
#pragma once

#include "efi/simple_text_output.h"
#include "efi/types.h"

namespace efi {

// The EFI_ALLOCATE_TYPE for pages at or below the address passed in.
inline constexpr uint32_t AllocateMaxAddress = 1;
using EFI_ALLOCATE_PAGES = EFI_STATUS(EFIAPI*)(uint32_t type, uint32_t memory_type, UINTN pages,
                                               uint64_t* memory);
using EFI_ALLOCATE_POOL = EFI_STATUS(EFIAPI*)(uint32_t pool_type, UINTN size, void** buffer);
using EFI_FREE_POOL = EFI_STATUS(EFIAPI*)(void* buffer);
using EFI_INSTALL_PROTOCOL_INTERFACE = EFI_STATUS(EFIAPI*)(EFI_HANDLE* handle,
                                                           const EFI_GUID* protocol,
                                                           uint32_t interface_type,
                                                           void* interface);
using EFI_UNINSTALL_PROTOCOL_INTERFACE = EFI_STATUS(EFIAPI*)(EFI_HANDLE handle,
                                                             const EFI_GUID* protocol,
                                                             void* interface);
using EFI_HANDLE_PROTOCOL = EFI_STATUS(EFIAPI*)(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                void** interface);
using EFI_LOCATE_HANDLE = EFI_STATUS(EFIAPI*)(EFI_LOCATE_SEARCH_TYPE search_type,
                                              const EFI_GUID* protocol, void* search_key,
                                              UINTN* buffer_size, EFI_HANDLE* buffer);
using EFI_IMAGE_LOAD = EFI_STATUS(EFIAPI*)(BOOLEAN boot_policy, EFI_HANDLE parent_image,
                                           void* device_path, void* source_buffer,
                                           UINTN source_size, EFI_HANDLE* image_handle);
using EFI_IMAGE_START = EFI_STATUS(EFIAPI*)(EFI_HANDLE image_handle, UINTN* exit_data_size,
                                            CHAR16** exit_data);
using EFI_EXIT = EFI_STATUS(EFIAPI*)(EFI_HANDLE image_handle, EFI_STATUS exit_status,
                                     UINTN exit_data_size, CHAR16* exit_data);
using EFI_IMAGE_UNLOAD = EFI_STATUS(EFIAPI*)(EFI_HANDLE image_handle);
using EFI_GET_NEXT_MONOTONIC_COUNT = EFI_STATUS(EFIAPI*)(uint64_t* count);
using EFI_STALL = EFI_STATUS(EFIAPI*)(UINTN microseconds);
using EFI_OPEN_PROTOCOL = EFI_STATUS(EFIAPI*)(EFI_HANDLE handle, const EFI_GUID* protocol,
                                              void** interface, EFI_HANDLE agent_handle,
                                              EFI_HANDLE controller_handle, uint32_t attributes);

// OpenProtocolInformation returns an array of these entries. Each entry is 24 bytes: two 8-byte
// handles, then two 32-bit fields with no padding between them. That fixed stride is what lets the
// array be walked by index.
struct EFI_OPEN_PROTOCOL_INFORMATION_ENTRY {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  uint32_t Attributes;
  uint32_t OpenCount;
};
using EFI_OPEN_PROTOCOL_INFORMATION =
    EFI_STATUS(EFIAPI*)(EFI_HANDLE handle, const EFI_GUID* protocol,
                        EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entries, UINTN* entry_count);
using EFI_LOCATE_HANDLE_BUFFER = EFI_STATUS(EFIAPI*)(EFI_LOCATE_SEARCH_TYPE search_type,
                                                     const EFI_GUID* protocol, void* search_key,
                                                     UINTN* handle_count, EFI_HANDLE** buffer);
using EFI_LOCATE_PROTOCOL = EFI_STATUS(EFIAPI*)(const EFI_GUID* protocol, void* registration,
                                                void** interface);
// Installs the (protocol GUID, interface) pairs that follow the handle, up
// to a null GUID, all or none.
using EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES = EFI_STATUS(EFIAPI*)(EFI_HANDLE* handle, ...);
using EFI_CALCULATE_CRC32 = EFI_STATUS(EFIAPI*)(const void* data, UINTN size, uint32_t* crc);

// Each member after the 24-byte header is one 8-byte slot, so a member's offset is 0x18 plus 8
// times its index. HandleProtocol, at index 16, sits at 0x18 + 0x80 = 0x98.
struct EFI_BOOT_SERVICES {
  EFI_TABLE_HEADER Hdr;
  void* RaiseTPL;
  void* RestoreTPL;
  // When the type is AllocateMaxAddress, *memory goes in as the highest acceptable address and
  // comes out as the base of the allocated pages.
  EFI_ALLOCATE_PAGES AllocatePages;
  void* FreePages;
  void* GetMemoryMap;
  EFI_ALLOCATE_POOL AllocatePool;
  EFI_FREE_POOL FreePool;
  void* CreateEvent;
  void* SetTimer;
  void* WaitForEvent;
  void* SignalEvent;
  void* CloseEvent;
  void* CheckEvent;
  EFI_INSTALL_PROTOCOL_INTERFACE InstallProtocolInterface;
  void* ReinstallProtocolInterface;
  EFI_UNINSTALL_PROTOCOL_INTERFACE UninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL HandleProtocol;
  // This unused slot must stay. Removing it would move every later member, from
  // RegisterProtocolNotify to CreateEventEx, 8 bytes lower, and the program would call the wrong
  // services.
  void* Reserved;
  void* RegisterProtocolNotify;
  EFI_LOCATE_HANDLE LocateHandle;
  void* LocateDevicePath;
  void* InstallConfigurationTable;
  EFI_IMAGE_LOAD LoadImage;
  EFI_IMAGE_START StartImage;
  EFI_EXIT Exit;
  EFI_IMAGE_UNLOAD UnloadImage;
  void* ExitBootServices;
  EFI_GET_NEXT_MONOTONIC_COUNT GetNextMonotonicCount;
  EFI_STALL Stall;
  void* SetWatchdogTimer;
  void* ConnectController;
  void* DisconnectController;
  EFI_OPEN_PROTOCOL OpenProtocol;
  void* CloseProtocol;
  EFI_OPEN_PROTOCOL_INFORMATION OpenProtocolInformation;
  void* ProtocolsPerHandle;
  EFI_LOCATE_HANDLE_BUFFER LocateHandleBuffer;
  EFI_LOCATE_PROTOCOL LocateProtocol;
  // The pointer type carries EFIAPI, so the variadic GUID and interface pairs are passed in the
  // firmware's convention, not in the host's C varargs layout.
  EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES InstallMultipleProtocolInterfaces;
  void* UninstallMultipleProtocolInterfaces;
  EFI_CALCULATE_CRC32 CalculateCrc32;
  void* CopyMem;
  void* SetMem;
  void* CreateEventEx;
};
// Only members the program calls are checked by offset. An opaque slot added or dropped ahead of
// any of them breaks at least one assert.
static_assert(offsetof(EFI_BOOT_SERVICES, AllocatePool) == 0x40);
static_assert(offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 0x98);
static_assert(offsetof(EFI_BOOT_SERVICES, LocateHandle) == 0xB0);
static_assert(offsetof(EFI_BOOT_SERVICES, Exit) == 0xD8);
static_assert(offsetof(EFI_BOOT_SERVICES, GetNextMonotonicCount) == 0xF0);
static_assert(offsetof(EFI_BOOT_SERVICES, InstallMultipleProtocolInterfaces) == 0x148);
static_assert(offsetof(EFI_BOOT_SERVICES, Stall) == 0xF8);
static_assert(offsetof(EFI_BOOT_SERVICES, OpenProtocol) == 0x118);
static_assert(offsetof(EFI_BOOT_SERVICES, LocateHandleBuffer) == 0x138);
static_assert(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 0x140);
// The size check also covers the slots after LocateProtocol: 24 header bytes plus 44 slots of 8
// bytes make 0x178.
static_assert(sizeof(EFI_BOOT_SERVICES) == 0x178);

// This is the EFI_RESET_TYPE that powers the machine off when passed to ResetSystem. The values 0
// and 1 are the cold and warm resets.
inline constexpr uint32_t EfiResetShutdown = 2;

using EFI_GET_VARIABLE = EFI_STATUS(EFIAPI*)(const CHAR16* name, const EFI_GUID* vendor,
                                             uint32_t* attributes, UINTN* data_size, void* data);
using EFI_RESET_SYSTEM = void(EFIAPI*)(uint32_t reset_type, EFI_STATUS status, UINTN data_size,
                                       void* data);

// The runtime services table uses the same header-then-slots layout. GetVariable, at index 6, is
// at 0x18 + 0x30 = 0x48, and ResetSystem, at index 10, is at 0x18 + 0x50 = 0x68.
struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;
  void* GetTime;
  void* SetTime;
  void* GetWakeupTime;
  void* SetWakeupTime;
  void* SetVirtualAddressMap;
  void* ConvertPointer;
  // When the data does not fit, GetVariable returns EFI_BUFFER_TOO_SMALL and sets *data_size to
  // the size it needs.
  EFI_GET_VARIABLE GetVariable;
  void* GetNextVariableName;
  void* SetVariable;
  void* GetNextHighMonotonicCount;
  // ResetSystem is declared void: a reset that succeeds never comes back to the caller.
  EFI_RESET_SYSTEM ResetSystem;
  void* UpdateCapsule;
  void* QueryCapsuleCapabilities;
  void* QueryVariableInfo;
};
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 0x48);
static_assert(offsetof(EFI_RUNTIME_SERVICES, ResetSystem) == 0x68);

struct EFI_SYSTEM_TABLE {
  EFI_TABLE_HEADER Hdr;
  CHAR16* FirmwareVendor;
  // This is the one 32-bit member among 8-byte ones. The 4 padding bytes after it put
  // ConsoleInHandle at 0x28, so ConOut ends up at 0x40 and BootServices at 0x60.
  uint32_t FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  void* ConIn;
  EFI_HANDLE ConsoleOutHandle;
  // ConsolePrint writes to this console. ConsolePrintList reads its Mode record for the starting
  // attribute.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
  EFI_HANDLE StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
  EFI_RUNTIME_SERVICES* RuntimeServices;
  EFI_BOOT_SERVICES* BootServices;
  UINTN NumberOfTableEntries;
  void* ConfigurationTable;
};
// These asserts pin the three members the program reads, and they would fail if the padding after
// FirmwareRevision were ever lost.
static_assert(offsetof(EFI_SYSTEM_TABLE, ConOut) == 0x40);
static_assert(offsetof(EFI_SYSTEM_TABLE, RuntimeServices) == 0x58);
static_assert(offsetof(EFI_SYSTEM_TABLE, BootServices) == 0x60);

}  // namespace efi
