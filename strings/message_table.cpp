#include "strings/message_table.h"

#include "runtime/firmware_query.h"
#include "runtime/memory.h"

using namespace efi;

namespace mg {

constinit HiiProtocolsState HiiProtocols{};
constinit MessageTableState MessageTable{};

namespace {

// Package data has no alignment, so multi-byte values go byte by byte.
uint64_t LoadLittleEndian(const uint8_t* bytes, UINTN size) {
  uint64_t value = 0;
  for (UINTN i = size; i-- != 0;) value = (value << 8) | bytes[i];
  return value;
}

void StoreLittleEndian(uint8_t* bytes, UINTN size, uint64_t value) {
  for (UINTN i = 0; i < size; ++i, value >>= 8) bytes[i] = static_cast<uint8_t>(value);
}

}  // namespace

EFI_STATUS LocateHiiProtocols() {
  if (HiiProtocols.located) return EFI_SUCCESS;
  void* database = nullptr;
  EFI_STATUS status = FindProtocolInstance(&EFI_HII_DATABASE_PROTOCOL_GUID, &database);
  HiiProtocols.database = static_cast<EFI_HII_DATABASE_PROTOCOL*>(database);
  if (EFI_ERROR(status)) return status;
  void* string = nullptr;
  status = FindProtocolInstance(&EFI_HII_STRING_PROTOCOL_GUID, &string);
  HiiProtocols.string = static_cast<EFI_HII_STRING_PROTOCOL*>(string);
  if (EFI_ERROR(status)) return status;
  HiiProtocols.located = true;
  return EFI_SUCCESS;
}

EFI_HII_PACKAGE_LIST_HEADER* BuildPackageList(UINTN count, const EFI_GUID* guid,
                                              const uint8_t* const* arrays) {
  constexpr uint32_t kPrefixSize = 4;
  // The list length is a u32: refuse what would not fit rather than wrap
  // and copy past the block.
  uint64_t total = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + kHiiPackageHeaderSize;
  for (UINTN i = 0; i < count; ++i) {
    const uint64_t prefix = LoadLittleEndian(arrays[i], kPrefixSize);
    if (prefix < kPrefixSize) return nullptr;
    total += prefix - kPrefixSize;
    if (total > 0xFFFFFFFFu) return nullptr;
  }
  auto* list = static_cast<uint8_t*>(PoolAllocateZeroed(total));
  if (list == nullptr) return nullptr;
  MemoryCopy(list, guid, sizeof(EFI_GUID));
  StoreLittleEndian(list + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), 4, total);
  UINTN offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  for (UINTN i = 0; i < count; ++i) {
    const UINTN size = LoadLittleEndian(arrays[i], kPrefixSize) - kPrefixSize;
    MemoryCopy(list + offset, arrays[i] + kPrefixSize, size);
    offset += size;
  }
  StoreLittleEndian(list + offset, kHiiPackageHeaderSize, kHiiEndPackageHeader);
  return reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list);
}

EFI_STATUS OpenMessageTable(EFI_HII_HANDLE* ret_handle, const uint8_t* packages,
                            const EFI_GUID* base_guid) {
  if (MessageTable.opened) {
    *ret_handle = MessageTable.handle;
    ++MessageTable.references;
    return EFI_SUCCESS;
  }
  MessageTable.opened = true;

  // Registration needs the database only; the String protocol is looked for
  // again when a message is printed.
  const EFI_STATUS located = LocateHiiProtocols();
  EFI_HII_DATABASE_PROTOCOL* database = HiiProtocols.database;
  if (database == nullptr) {
    MessageTable = {};
    return EFI_ERROR(located) ? located : EFI_NOT_FOUND;
  }

  // Every run registers under a GUID of its own: the base GUID's last eight
  // bytes plus the firmware's monotonic count, as one little-endian number.
  EFI_GUID guid;
  MemoryCopy(&guid, base_guid, sizeof guid);
  uint64_t count = 0;
  if (EFI_ERROR(AppGlobals.boot_services->GetNextMonotonicCount(&count))) count = 0;
  StoreLittleEndian(guid.Data4, sizeof guid.Data4,
                    LoadLittleEndian(guid.Data4, sizeof guid.Data4) + count);

  EFI_HII_PACKAGE_LIST_HEADER* list = BuildPackageList(1, &guid, &packages);
  if (list == nullptr) {
    MessageTable = {};
    return EFI_OUT_OF_RESOURCES;
  }
  const EFI_STATUS status = database->NewPackageList(database, list, nullptr, ret_handle);
  // The database keeps a copy of its own.
  PoolFree(list);
  if (EFI_ERROR(status)) {
    MessageTable = {};
    return status;
  }
  ++MessageTable.references;
  MessageTable.handle = *ret_handle;
  MessageTable.database = database;
  return status;
}

EFI_STATUS CloseMessageTable() {
  // A close without a matching open must not wrap the count and leave the
  // list registered for good.
  if (MessageTable.references == 0) return EFI_SUCCESS;
  --MessageTable.references;
  static_cast<void>(LocateHiiProtocols());
  if (MessageTable.references != 0) return EFI_SUCCESS;
  const EFI_HII_HANDLE handle = MessageTable.handle;
  // The list goes from the database it was registered with: a search for
  // the HII protocols repeated since (the String protocol was not found)
  // may have failed and dropped the instance, and must not keep the list
  // registered for good.
  EFI_HII_DATABASE_PROTOCOL* database = MessageTable.database;
  MessageTable = {};
  if (database == nullptr) return EFI_SUCCESS;
  return database->RemovePackageList(database, handle);
}

}  // namespace mg
