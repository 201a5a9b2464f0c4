// The firmware's Device Path To Text protocol. Both functions return a
// UCS-2 text in a pool block that the caller owns, or null.
#pragma once

#include "efi/device_path.h"

namespace efi {

inline constexpr EFI_GUID EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID = {
    0x8B843E20, 0x8132, 0x4852, {0x90, 0xCC, 0x55, 0x1A, 0x4E, 0x4A, 0x7F, 0x1C}};

using EFI_DEVICE_PATH_TO_TEXT_NODE = CHAR16*(EFIAPI*)(const EFI_DEVICE_PATH_PROTOCOL* device_node,
                                                      BOOLEAN display_only,
                                                      BOOLEAN allow_shortcuts);
using EFI_DEVICE_PATH_TO_TEXT_PATH = CHAR16*(EFIAPI*)(const EFI_DEVICE_PATH_PROTOCOL* device_path,
                                                      BOOLEAN display_only,
                                                      BOOLEAN allow_shortcuts);

struct EFI_DEVICE_PATH_TO_TEXT_PROTOCOL {
  EFI_DEVICE_PATH_TO_TEXT_NODE ConvertDeviceNodeToText;
  EFI_DEVICE_PATH_TO_TEXT_PATH ConvertDevicePathToText;
};
static_assert(offsetof(EFI_DEVICE_PATH_TO_TEXT_PROTOCOL, ConvertDevicePathToText) == 8);

}  // namespace efi
