// A firmware Device Path To Text protocol whose answer the test chooses.
// Its functions take no interface pointer, so the one live instance is
// kept where they can reach it; install it on a handle to offer it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "efi/device_path_to_text.h"
#include "tests/sim/firmware.h"

namespace sim {

struct DevicePathToTextCall {
  const EFI_DEVICE_PATH_PROTOCOL* path;
  std::vector<uint8_t> bytes;  // the path up to and including its end-entire node
  BOOLEAN display_only;
  BOOLEAN allow_shortcuts;
};

class DevicePathToText {
 public:
  // Answers `text` as a new pool block, or null when there is none.
  explicit DevicePathToText(std::optional<std::u16string> text = std::nullopt);
  ~DevicePathToText();
  DevicePathToText(const DevicePathToText&) = delete;
  DevicePathToText& operator=(const DevicePathToText&) = delete;

  // Installs the protocol on a new handle of `firmware` and returns the handle.
  EFI_HANDLE InstallOn(Firmware& firmware);

  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL protocol{};
  std::optional<std::u16string> answer;
  std::vector<DevicePathToTextCall> path_calls;  // ConvertDevicePathToText
  std::vector<DevicePathToTextCall> node_calls;  // ConvertDeviceNodeToText
};

}  // namespace sim
