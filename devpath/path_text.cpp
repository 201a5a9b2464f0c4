#include "devpath/path_text.h"

#include "devpath/device_path_util.h"
#include "devpath/node_text.h"
#include "efi/device_path_to_text.h"
#include "print/console.h"
#include "runtime/firmware_query.h"
#include "runtime/memory.h"

using namespace efi;

namespace mg {

namespace {

constexpr BOOLEAN kDisplayOnly = 0;
constexpr BOOLEAN kAllowShortcuts = 1;

// Formats every node of `path` up to the one that ends it, reading the
// values from `copy`, its unpacked twin.
void AppendNodeTexts(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* path,
                     const EFI_DEVICE_PATH_PROTOCOL* copy) {
  while (!EndsPath(path)) {
    const uint64_t length = NodeLength(path);
    const NodeFormatter formatter = FindNodeFormatter(copy, length);
    if (text->length != 0 && formatter != FormatEndInstanceNode) FormatAppend(text, u"/");
    formatter(text, copy, length);
    path = NextNode(path);
    // Step the copy by the slot of the path's node: the copy's own length
    // bytes cannot hold a slot of 65536.
    copy = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
        reinterpret_cast<const uint8_t*>(copy) + UnpackedSlotSize(length));
  }
}

}  // namespace

CHAR16* PathToText(const EFI_DEVICE_PATH_PROTOCOL* path) {
  PoolText text;
  MemoryZero(&text, sizeof text);

  if (path != nullptr) {
    void* interface = nullptr;
    if (!EFI_ERROR(FindProtocolInstance(&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, &interface))) {
      // The firmware's text is taken as it comes, null included.
      return static_cast<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL*>(interface)->ConvertDevicePathToText(
          path, kDisplayOnly, kAllowShortcuts);
    }
    EFI_DEVICE_PATH_PROTOCOL* copy = PathUnpack(path);
    // Without the copy there is nothing to read the nodes from; null is
    // what an exhausted pool gives everywhere, and prints as "(null)".
    if (copy == nullptr) return nullptr;
    AppendNodeTexts(&text, path, copy);
    PoolFree(copy);
  }

  // Cut to the exact size; with nothing appended the text is null and the
  // new block gets only its terminator.
  const uint64_t length = text.length;
  const uint64_t size = (length + 1) * sizeof(CHAR16);
  auto* result = static_cast<CHAR16*>(PoolResize(text.text, size, size));
  if (result == nullptr) return nullptr;
  result[length] = 0;
  return result;
}

}  // namespace mg
