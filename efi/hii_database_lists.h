// The HII Database members that look at the registered package lists
// rather than change them: list, export and package notification. The
// command never calls them; the firmware harness uses them to see a package
// list come and go. efi/hii.h keeps these members opaque, so they are read
// here through accessors that give each its own function type.
#pragma once

#include "efi/hii.h"

namespace efi {

inline constexpr uint8_t EFI_HII_PACKAGE_TYPE_ALL = 0x00;

using EFI_HII_DATABASE_NOTIFY_TYPE = UINTN;
inline constexpr EFI_HII_DATABASE_NOTIFY_TYPE EFI_HII_DATABASE_NOTIFY_NEW_PACK = 0x01;
inline constexpr EFI_HII_DATABASE_NOTIFY_TYPE EFI_HII_DATABASE_NOTIFY_REMOVE_PACK = 0x02;

using EFI_HII_DATABASE_NOTIFY = EFI_STATUS(EFIAPI*)(uint8_t package_type,
                                                    const EFI_GUID* package_guid,
                                                    const void* package, EFI_HII_HANDLE handle,
                                                    EFI_HII_DATABASE_NOTIFY_TYPE notify_type);

using EFI_HII_DATABASE_LIST_PACKS = EFI_STATUS(EFIAPI*)(const EFI_HII_DATABASE_PROTOCOL* self,
                                                        uint8_t package_type,
                                                        const EFI_GUID* package_guid,
                                                        UINTN* handle_buffer_length,
                                                        EFI_HII_HANDLE* handles);
using EFI_HII_DATABASE_EXPORT_PACKS = EFI_STATUS(EFIAPI*)(const EFI_HII_DATABASE_PROTOCOL* self,
                                                          EFI_HII_HANDLE handle, UINTN* buffer_size,
                                                          EFI_HII_PACKAGE_LIST_HEADER* buffer);
using EFI_HII_DATABASE_REGISTER_NOTIFY =
    EFI_STATUS(EFIAPI*)(const EFI_HII_DATABASE_PROTOCOL* self, uint8_t package_type,
                        const EFI_GUID* package_guid, EFI_HII_DATABASE_NOTIFY notify,
                        EFI_HII_DATABASE_NOTIFY_TYPE notify_type, EFI_HANDLE* ret_notify_handle);

static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, ListPackageLists) == 0x18);
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, ExportPackageLists) == 0x20);
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, RegisterPackageNotify) == 0x28);

inline EFI_HII_DATABASE_LIST_PACKS ListPackageListsOf(const EFI_HII_DATABASE_PROTOCOL* database) {
  return reinterpret_cast<EFI_HII_DATABASE_LIST_PACKS>(database->ListPackageLists);
}
inline EFI_HII_DATABASE_EXPORT_PACKS ExportPackageListsOf(
    const EFI_HII_DATABASE_PROTOCOL* database) {
  return reinterpret_cast<EFI_HII_DATABASE_EXPORT_PACKS>(database->ExportPackageLists);
}
inline EFI_HII_DATABASE_REGISTER_NOTIFY RegisterPackageNotifyOf(
    const EFI_HII_DATABASE_PROTOCOL* database) {
  return reinterpret_cast<EFI_HII_DATABASE_REGISTER_NOTIFY>(database->RegisterPackageNotify);
}

}  // namespace efi
