// PathToText, and the walkers and builders behind it, over paths drawn from
// the input, on the simulated firmware.
//
// Inputs are taken up to 2200 bytes. The first byte picks the layout of the
// rest and the firmware around it:
//   bit 0 clear: assembled. The rest is read as nodes whose lengths are kept
//         inside the input (at least 4, at most what is left); vendor nodes
//         carry at most 256 data bytes; an end-entire node is added after
//         the last whole node.
//   bit 0 set: raw. The rest is the path as it stands, in a block of exactly
//         its size: zero and short lengths, end nodes of any length and nodes
//         too short for their kind all reach the walkers. Only a length that
//         would step past the block's last header is cut below 4, which the
//         walkers take for the end of the path.
//   bits 1-2: the firmware's Device Path To Text protocol: none (0), one
//         answering a text (1), one answering null (2), or installed as a
//         null interface (3).
//   bit 3: the shell names the GUIDs of the path's nodes (some names longer
//         than the 99 characters a GUID's text holds).
//   bits 6-7: when both are set, the text is made once more with an
//         allocation failing, the one the last byte names (1 to 32): it ends
//         in its block or is null, and nothing is left.
// Each node is also formatted alone, in a block of exactly its length: in
// the path's unpacked copy the bytes after a node are the next node's or
// the copy's own, and the sanitizer would not see a formatter read them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "devpath/device_path_util.h"
#include "devpath/node_text.h"
#include "devpath/path_text.h"
#include "print/renderers.h"
#include "runtime/memory.h"
#include "runtime/startup.h"
#include "tests/fuzz/require.h"
#include "tests/sim/device_path_to_text_sim.h"
#include "tests/sim/firmware.h"
#include "tests/sim/shell_sim.h"

namespace {

using namespace efi;
using namespace mg;

constexpr size_t kHeader = 4;

uint16_t LengthAt(const uint8_t* node) { return static_cast<uint16_t>(node[2] | node[3] << 8); }

void SetLength(uint8_t* node, size_t length) {
  node[2] = static_cast<uint8_t>(length);
  node[3] = static_cast<uint8_t>(length >> 8);
}

constexpr size_t kVendorMost = 20 + 256;
// Inputs are cut here: past the 2056 bytes of an instance of 514 nodes, the
// smallest the walkers cut, a longer path costs more and shows nothing new.
constexpr size_t kInputMost = 2200;

bool IsVendor(const uint8_t* node) {
  const uint8_t type = node[0] & 0x7F;
  return (type == 0x01 && node[1] == 0x04) || (type == 0x03 && node[1] == 0x0A) ||
         (type == 0x04 && node[1] == 0x03);
}

bool IsEndEntire(const uint8_t* node) { return (node[0] & 0x7F) == 0x7F && node[1] == 0xFF; }

std::vector<uint8_t> Assemble(const uint8_t* data, size_t size) {
  std::vector<uint8_t> path;
  size_t offset = 0;
  while (size - offset >= kHeader) {
    const size_t left = size - offset;
    size_t length = LengthAt(data + offset);
    if (length < kHeader) length = kHeader;
    if (length > left) length = left;
    // Vendor data shows one engine run per byte: past a few hundred bytes
    // there is nothing new, only time.
    if (IsVendor(data + offset) && length > kVendorMost) length = kVendorMost;
    const size_t at = path.size();
    path.insert(path.end(), data + offset, data + offset + length);
    uint8_t* node = path.data() + at;
    SetLength(node, length);
    if (IsEndEntire(node)) return path;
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

// One firmware for every input, with a shell environment whose names each
// input sets, and a converter installed or not per input.
struct Setting {
  sim::Firmware firmware;
  std::unique_ptr<EFI_SHELL_ENVIRONMENT2> environment = sim::MakeShellEnvironment();
  sim::DevicePathToText converter{u"PciRoot(0x0)/Pci(0x1F,0x2)"};
  EFI_HANDLE converter_handle = firmware.NewHandle();

  Setting() {
    StartAppLibrary(nullptr, firmware.system_table());
    GuidNameLookup = nullptr;
    firmware.Install(firmware.NewHandle(), SHELL_ENVIRONMENT_PROTOCOL_GUID, environment.get());
  }
};

Setting& TheSetting() {
  static Setting* setting = new Setting;
  return *setting;
}

// Names for the GUIDs at byte 4 of the nodes long enough to hold one.
void NameGuids(const uint8_t* block, size_t size) {
  size_t offset = 0;
  for (int named = 0; offset + kHeader <= size && named < 8; ++named) {
    const uint8_t* node = block + offset;
    const size_t length = LengthAt(node);
    if (IsEndEntire(node) || length < kHeader || offset + length > size) return;
    if (length >= 20) {
      EFI_GUID guid;
      std::memcpy(&guid, node + 4, sizeof guid);
      const size_t name_length = 1 + (node[4] * 7u + length) % 140;
      sim::shell_log.protocol_names.emplace_back(guid, std::u16string(name_length, u'N'));
    }
    offset += length;
  }
}

// A path with many instances appended to itself costs instances x size:
// beyond a few instances the second path is a small one.
const EFI_DEVICE_PATH_PROTOCOL* SecondPath(const EFI_DEVICE_PATH_PROTOCOL* path) {
  static const uint8_t kSmall[] = {0x01, 0x01, 0x06, 0x00, 0x02, 0x1F, 0x7F, 0xFF, 0x04, 0x00};
  if (PathInstanceCount(path) <= 4) return path;
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(kSmall);
}

// Every node of the path, up to the one that ends it, through its formatter
// with nothing after it.
void FormatEachNodeAlone(sim::Firmware& firmware, const EFI_DEVICE_PATH_PROTOCOL* path) {
  for (const EFI_DEVICE_PATH_PROTOCOL* node = path; !EndsPath(node); node = NextNode(node)) {
    const size_t length = NodeLength(node);
    std::unique_ptr<uint8_t[]> alone(new uint8_t[length]);
    std::memcpy(alone.get(), node, length);
    const auto* copy = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(alone.get());
    PoolText text{};
    FindNodeFormatter(copy, length)(&text, copy, length);
    if (text.text != nullptr) {
      Require(text.length < firmware.BlockSize(text.text) / sizeof(CHAR16) &&
                  text.text[text.length] == 0,
              "a node's text ends in its block");
      PoolFree(text.text);
    }
  }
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
  if (size > kInputMost) size = kInputMost;
  Setting& setting = TheSetting();
  sim::Firmware& firmware = setting.firmware;

  const bool raw = (data[0] & 1) != 0;
  const int converter_mode = (data[0] >> 1) & 3;
  const bool named = (data[0] & 8) != 0;
  const int failing_allocation = (data[0] >> 6) == 3 ? data[size - 1] % 32 + 1 : 0;
  std::vector<uint8_t> bytes =
      raw ? std::vector<uint8_t>(data + 1, data + size) : Assemble(data + 1, size - 1);
  if (bytes.size() < kHeader) return 0;
  // Exactly the path's size, so that the sanitizer sees any step outside it.
  const size_t path_size = bytes.size();
  std::unique_ptr<uint8_t[]> block(new uint8_t[path_size]);
  std::copy(bytes.begin(), bytes.end(), block.get());
  if (raw) KeepWalkInside(block.get(), path_size);
  const auto* path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(block.get());

  sim::shell_log.protocol_names.clear();
  if (named) NameGuids(block.get(), path_size);
  firmware.Uninstall(setting.converter_handle, EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID);
  if (converter_mode != 0) {
    setting.converter.answer =
        converter_mode == 2 ? std::nullopt : std::optional<std::u16string>(u"Fw(1)/Fw(2)");
    firmware.Install(setting.converter_handle, EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID,
                     converter_mode == 3 ? nullptr : &setting.converter.protocol);
  }
  setting.converter.path_calls.clear();

  CHAR16* text = PathToText(path);
  if (converter_mode == 2) {
    Require(text == nullptr, "the converter's null answer is the text");
  } else {
    Require(text != nullptr, "a text");
    const size_t text_units = firmware.BlockSize(text) / sizeof(CHAR16);
    Require(text_units != 0 && text[text_units - 1] == 0, "the text ends in its block");
    if (converter_mode == 1)
      Require(std::u16string(text) == u"Fw(1)/Fw(2)", "the converter's text");
    PoolFree(text);
  }
  if (failing_allocation != 0) {
    firmware.FailAllocation(failing_allocation);
    CHAR16* cut = PathToText(path);
    firmware.FailAllocation(0);
    if (cut != nullptr) {
      const size_t cut_units = firmware.BlockSize(cut) / sizeof(CHAR16);
      Require(cut_units != 0 && cut[cut_units - 1] == 0,
              "a text made short of pool ends in its block");
      PoolFree(cut);
    }
    Require(firmware.LiveBlockCount() == 0, "no pool block left behind when short of pool");
  }

  FormatEachNodeAlone(firmware, path);
  Require(PathSize(path) <= path_size, "the walk stays inside the path");
  Require(PathInstanceCount(path) != 0, "a path has an instance");
  EFI_DEVICE_PATH_PROTOCOL* unpacked = PathUnpack(path);
  Require(unpacked != nullptr, "an unpacked copy");
  PoolFree(unpacked);
  CheckBuilt(firmware, PathDuplicate(path));
  CheckBuilt(firmware, PathAppend(path, SecondPath(path)));
  // The path's first node, appended to the path itself, when the node's
  // length keeps it inside the block: a lone node is taken at its word.
  const size_t first_length = LengthAt(block.get());
  if (first_length <= path_size && first_length * PathInstanceCount(path) <= 0x10000) {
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
