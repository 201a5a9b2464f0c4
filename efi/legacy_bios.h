// The Legacy BIOS protocol of a Compatibility Support Module and its BBS
// table. Only the boot function and GetBbsInfo are typed.
#pragma once

#include "efi/device_path.h"
#include "efi/types.h"

namespace efi {

inline constexpr EFI_GUID EFI_LEGACY_BIOS_PROTOCOL_GUID = {
    0xDB9A1E3D, 0x45CB, 0x4ABB, {0x85, 0x3B, 0xE5, 0x38, 0x7F, 0xDB, 0x2E, 0x2D}};

#pragma pack(push, 1)
// One BBS table entry, typed as far as the fields the programs read. The
// command writes BootPriority only and leaves every other byte as the
// firmware wrote it.
struct BBS_TABLE {
  uint16_t BootPriority;
  uint32_t Bus;
  uint32_t Device;
  uint32_t Function;
  uint8_t Class;
  uint8_t SubClass;
  uint16_t MfgStringOffset;
  uint16_t MfgStringSegment;
  uint16_t DeviceType;
  uint16_t StatusFlags;
  uint16_t BootHandlerOffset;
  uint16_t BootHandlerSegment;
  // A real-mode segment:offset of the entry's NUL-terminated ASCII name.
  uint16_t DescStringOffset;
  uint16_t DescStringSegment;
  uint8_t Rest[37];
};
#pragma pack(pop)
static_assert(sizeof(BBS_TABLE) == 69);
static_assert(offsetof(BBS_TABLE, Bus) == 2);
static_assert(offsetof(BBS_TABLE, Device) == 6);
static_assert(offsetof(BBS_TABLE, Function) == 10);
static_assert(offsetof(BBS_TABLE, Class) == 14);
static_assert(offsetof(BBS_TABLE, MfgStringOffset) == 16);
static_assert(offsetof(BBS_TABLE, DeviceType) == 20);
static_assert(offsetof(BBS_TABLE, StatusFlags) == 22);
static_assert(offsetof(BBS_TABLE, BootHandlerOffset) == 24);
static_assert(offsetof(BBS_TABLE, DescStringOffset) == 28);
static_assert(offsetof(BBS_TABLE, DescStringSegment) == 30);
static_assert(offsetof(BBS_TABLE, Rest) == 32);

// BBS_STATUS_FLAGS, as bits of StatusFlags: OldPosition 0-3, Enabled 8,
// Failed 9, MediaPresent 10-11; the rest reserved.
inline constexpr uint16_t BBS_STATUS_ENABLED = 1u << 8;
inline constexpr uint16_t BBS_STATUS_FAILED = 1u << 9;
inline constexpr unsigned BBS_STATUS_MEDIA_SHIFT = 10;
inline constexpr uint16_t BBS_STATUS_MEDIA_MASK = 3;

inline constexpr uint16_t BBS_DO_NOT_BOOT_FROM = 0xFFFC;
inline constexpr uint16_t BBS_LOWEST_PRIORITY = 0xFFFD;
inline constexpr uint16_t BBS_UNPRIORITIZED_ENTRY = 0xFFFE;
inline constexpr uint16_t BBS_IGNORE_ENTRY = 0xFFFF;

struct EFI_LEGACY_BIOS_PROTOCOL;

using EFI_LEGACY_BIOS_BOOT = EFI_STATUS(EFIAPI*)(EFI_LEGACY_BIOS_PROTOCOL* self,
                                                 EFI_DEVICE_PATH_PROTOCOL* boot_option,
                                                 uint32_t load_options_size, void* load_options);
using EFI_LEGACY_BIOS_GET_BBS_INFO = EFI_STATUS(EFIAPI*)(EFI_LEGACY_BIOS_PROTOCOL* self,
                                                         uint16_t* hdd_count, void** hdd_info,
                                                         uint16_t* bbs_count,
                                                         BBS_TABLE** bbs_table);

struct EFI_LEGACY_BIOS_PROTOCOL {
  void* Int86;
  void* FarCall86;
  void* CheckPciRom;
  void* InstallPciRom;
  EFI_LEGACY_BIOS_BOOT LegacyBoot;
  void* UpdateKeyboardLedStatus;
  EFI_LEGACY_BIOS_GET_BBS_INFO GetBbsInfo;
  void* ShadowAllLegacyOproms;
  void* PrepareToBootEfi;
  void* GetLegacyRegion;
  void* CopyLegacyRegion;
  void* BootUnconventionalDevice;
};
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, LegacyBoot) == 0x20);
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, GetBbsInfo) == 0x30);

}  // namespace efi
