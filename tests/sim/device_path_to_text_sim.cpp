/*
 * Simulates the Device Path To Text protocol. The constructor registers the single instance in a
 * file-level pointer, because the two conversion functions receive no interface pointer and reach
 * it through Current(). Each call is recorded with a copy of the bytes it was given and answered
 * with the chosen text, copied into a pool block of the current simulated firmware so the caller
 * can free it with FreePool. The destructor clears the pointer so another instance can be made.
 */
#include "tests/sim/device_path_to_text_sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

// Set by the constructor and cleared by the destructor; the conversion functions abort while it is
// null.
DevicePathToText* current = nullptr;

DevicePathToText& Current() {
  if (current == nullptr) {
    std::fprintf(stderr, "Device Path To Text called with no simulated protocol\n");
    std::abort();
  }
  return *current;
}

// The bytes of a path up to and including its end-entire node.
std::vector<uint8_t> PathBytes(const EFI_DEVICE_PATH_PROTOCOL* path) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(path);
  size_t offset = 0;
  for (;;) {
    // The top bit of the type byte is masked off before the end node is recognised.
    const uint8_t type = bytes[offset] & 0x7F;
    const uint8_t subtype = bytes[offset + 1];
    const size_t length = bytes[offset + 2] | (bytes[offset + 3] << 8);
    // A length under 4 would not move past the node, so the walk stops there as well.
    if ((type == 0x7F && subtype == 0xFF) || length < 4) {
      return std::vector<uint8_t>(bytes, bytes + offset + 4);
    }
    // Lengths are little-endian in bytes 2 and 3: a 6-byte node followed by an end node stops at
    // offset 6 and returns 10 bytes.
    offset += length;
  }
}

// The answer in a pool block, as the firmware hands text over; null when
// there is no answer or the pool is exhausted.
CHAR16* Answer(const std::optional<std::u16string>& answer) {
  if (!answer) return nullptr;
  // The terminator is included: "ab" takes 3 units × 2 = 6 bytes.
  const size_t size = (answer->size() + 1) * sizeof(CHAR16);
  void* block = nullptr;
  // Allocating through the firmware's boot services means injected allocation failures and pool
  // accounting apply to answers too.
  EFI_BOOT_SERVICES* boot_services = Firmware::Current().boot_services();
  if (boot_services->AllocatePool(EfiBootServicesData, size, &block) != EFI_SUCCESS) {
    return nullptr;
  }
  std::memcpy(block, answer->c_str(), size);
  return static_cast<CHAR16*>(block);
}

CHAR16* EFIAPI ConvertDeviceNodeToText(const EFI_DEVICE_PATH_PROTOCOL* node, BOOLEAN display_only,
                                       BOOLEAN allow_shortcuts) {
  DevicePathToText& self = Current();
  const auto* bytes = reinterpret_cast<const uint8_t*>(node);
  // A node call copies only that node's own length, not the rest of the path.
  self.node_calls.push_back({node,
                             std::vector<uint8_t>(bytes, bytes + (bytes[2] | (bytes[3] << 8))),
                             display_only, allow_shortcuts});
  return Answer(self.answer);
}

CHAR16* EFIAPI ConvertDevicePathToText(const EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN display_only,
                                       BOOLEAN allow_shortcuts) {
  DevicePathToText& self = Current();
  // A null path is recorded with no bytes rather than walked.
  self.path_calls.push_back({path, path != nullptr ? PathBytes(path) : std::vector<uint8_t>{},
                             display_only, allow_shortcuts});
  return Answer(self.answer);
}

}  // namespace

DevicePathToText::DevicePathToText(std::optional<std::u16string> text) : answer(std::move(text)) {
  if (current != nullptr) {
    std::fprintf(stderr, "only one simulated Device Path To Text protocol at a time\n");
    std::abort();
  }
  current = this;
  protocol.ConvertDeviceNodeToText = ConvertDeviceNodeToText;
  protocol.ConvertDevicePathToText = ConvertDevicePathToText;
}

DevicePathToText::~DevicePathToText() { current = nullptr; }

EFI_HANDLE DevicePathToText::InstallOn(Firmware& firmware) {
  EFI_HANDLE handle = firmware.NewHandle();
  firmware.Install(handle, EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, &protocol);
  return handle;
}

}  // namespace sim
