// The built-in PathToText, and the walkers behind it, over paths drawn from
// the input, on the simulated firmware (no Device Path To Text protocol, so
// the built-in renderer runs).
//
// The first byte picks the layout of the rest:
//   even: assembled. The rest is read as nodes whose lengths are kept inside
//         the input (at least 4, at most what is left); the strings of BBS,
//         iSCSI and expanded ACPI nodes end inside their node; an end-entire
//         node is added after the last whole node.
//   odd:  raw. The rest is the path as it stands, in a block of exactly its
//         size: zero and short lengths, end nodes of any length and nodes
//         too short for their kind all reach the walkers. Only a length that
//         would step past the block's last header is cut below 4, which the
//         walkers take for the end of the path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "devpath/device_path_util.h"
#include "devpath/path_text.h"
#include "print/renderers.h"
#include "runtime/memory.h"
#include "runtime/startup.h"
#include "tests/fuzz/require.h"
#include "tests/sim/firmware.h"

namespace {

using namespace efi;
using namespace mg;

constexpr size_t kHeader = 4;

uint16_t LengthAt(const uint8_t* node) { return static_cast<uint16_t>(node[2] | node[3] << 8); }

void SetLength(uint8_t* node, size_t length) {
  node[2] = static_cast<uint8_t>(length);
  node[3] = static_cast<uint8_t>(length >> 8);
}

bool IsEndEntire(const uint8_t* node) { return (node[0] & 0x7F) == 0x7F && node[1] == 0xFF; }

// Zero-terminates the last `count` bytes of the node, if it reaches past `start`.
void EndStrings(uint8_t* node, size_t length, size_t start, size_t count) {
  if (length < start + count) return;
  for (size_t i = length - count; i < length; ++i) node[i] = 0;
}

std::vector<uint8_t> Assemble(const uint8_t* data, size_t size) {
  std::vector<uint8_t> path;
  size_t offset = 0;
  while (size - offset >= kHeader) {
    const size_t left = size - offset;
    size_t length = LengthAt(data + offset);
    if (length < kHeader) length = kHeader;
    if (length > left) length = left;
    const size_t at = path.size();
    path.insert(path.end(), data + offset, data + offset + length);
    uint8_t* node = path.data() + at;
    SetLength(node, length);
    if (IsEndEntire(node)) return path;
    const uint8_t type = node[0] & 0x7F;
    if (type == 0x05 && node[1] == 0x01) EndStrings(node, length, 8, 1);   // BBS
    if (type == 0x03 && node[1] == 0x13) EndStrings(node, length, 18, 1);  // iSCSI
    if (type == 0x02 && node[1] == 0x02) EndStrings(node, length, 16, 3);  // expanded ACPI
    offset += length;
  }
  path.insert(path.end(), {0x7F, 0xFF, 0x04, 0x00});
  return path;
}

// Cuts any length that would take the walk past the last whole header.
void KeepWalkInside(uint8_t* block, size_t size) {
  size_t offset = 0;
  while (true) {
    uint8_t* node = block + offset;
    const size_t length = LengthAt(node);
    if (IsEndEntire(node) || length < kHeader) return;
    if (offset + length + kHeader > size) {
      SetLength(node, length & 3);
      return;
    }
    offset += length;
  }
}

sim::Firmware& TheFirmware() {
  static sim::Firmware* firmware = [] {
    auto* made = new sim::Firmware;
    StartAppLibrary(nullptr, made->system_table());
    GuidNameLookup = nullptr;
    return made;
  }();
  return *firmware;
}

// A pool path whose walk must stay inside its block.
void CheckBuilt(sim::Firmware& firmware, EFI_DEVICE_PATH_PROTOCOL* built) {
  Require(built != nullptr, "a built path");
  Require(PathSize(built) <= firmware.BlockSize(built), "a built path ends inside its block");
  PoolFree(built);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + kHeader) return 0;
  sim::Firmware& firmware = TheFirmware();

  const bool raw = (data[0] & 1) != 0;
  std::vector<uint8_t> bytes =
      raw ? std::vector<uint8_t>(data + 1, data + size) : Assemble(data + 1, size - 1);
  if (bytes.size() < kHeader) return 0;
  // Exactly the path's size, so that the sanitizer sees any step outside it.
  const size_t path_size = bytes.size();
  std::unique_ptr<uint8_t[]> block(new uint8_t[path_size]);
  std::copy(bytes.begin(), bytes.end(), block.get());
  if (raw) KeepWalkInside(block.get(), path_size);
  const auto* path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(block.get());

  CHAR16* text = PathToText(path);
  Require(text != nullptr, "a text");
  const size_t text_units = firmware.BlockSize(text) / sizeof(CHAR16);
  Require(text_units != 0 && text[text_units - 1] == 0, "the text ends in its block");
  PoolFree(text);

  Require(PathSize(path) <= path_size, "the walk stays inside the path");
  Require(PathInstanceCount(path) != 0, "a path has an instance");
  EFI_DEVICE_PATH_PROTOCOL* unpacked = PathUnpack(path);
  Require(unpacked != nullptr, "an unpacked copy");
  PoolFree(unpacked);
  CheckBuilt(firmware, PathDuplicate(path));
  CheckBuilt(firmware, PathAppend(path, path));
  // The path's first node, appended to the path itself, when the node's
  // length keeps it inside the block: a lone node is taken at its word.
  const size_t first_length = LengthAt(block.get());
  if (first_length <= path_size) {
    EFI_DEVICE_PATH_PROTOCOL* with_node = NodeAppend(path, path);
    if (with_node != nullptr) {
      CheckBuilt(firmware, with_node);
    } else {
      Require(first_length < kHeader, "a whole first node is appended");
    }
  }

  // The firmware's records grow with every call: instances cut after 513
  // nodes are dumped to the console, and every lookup is logged.
  firmware.console.segments.clear();
  firmware.locate_handle_sizes.clear();
  firmware.open_protocol_calls.clear();
  Require(firmware.LiveBlockCount() == 0, "no pool block left behind");
  return 0;
}
