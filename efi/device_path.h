// Device path nodes: a type, a subtype and a 16-bit little-endian length
// that counts this 4-byte header. Nodes are packed, without alignment.
#pragma once

#include "efi/types.h"

namespace efi {

struct EFI_DEVICE_PATH_PROTOCOL {
  uint8_t Type;
  uint8_t SubType;
  uint8_t Length[2];
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);

inline constexpr uint8_t HARDWARE_DEVICE_PATH = 0x01;
inline constexpr uint8_t ACPI_DEVICE_PATH = 0x02;
inline constexpr uint8_t MESSAGING_DEVICE_PATH = 0x03;
inline constexpr uint8_t MEDIA_DEVICE_PATH = 0x04;
inline constexpr uint8_t BBS_DEVICE_PATH = 0x05;
inline constexpr uint8_t END_DEVICE_PATH_TYPE = 0x7F;

inline constexpr uint8_t END_INSTANCE_DEVICE_PATH_SUBTYPE = 0x01;
inline constexpr uint8_t END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;
inline constexpr uint8_t BBS_BBS_DP = 0x01;

#pragma pack(push, 1)
// The BIOS Boot Specification node: a device type and an ASCII description.
struct BBS_BBS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint16_t DeviceType;
  uint16_t StatusFlag;
  CHAR8 String[1];
};
#pragma pack(pop)
static_assert(sizeof(BBS_BBS_DEVICE_PATH) == 9);
static_assert(offsetof(BBS_BBS_DEVICE_PATH, DeviceType) == 4);

}  // namespace efi
