// PathToText on the built-in renderer over a path such as a boot entry
// names: PCI root, two PCI bridges, SATA, a GPT partition and three file
// path nodes. The figure is nodes rendered per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/host_pool.h"
#include "devpath/path_text.h"
#include "runtime/memory.h"

namespace {

using namespace efi;
using namespace mg;

// Counts the nodes before the end node; the counter multiplies iterations by it.
constexpr int kNodes = 8;

// The header holds type, subtype and a little-endian 16-bit length that includes the header
// itself. For example, 2 data bytes give a length of 6.
void AddNode(std::vector<uint8_t>& path, uint8_t type, uint8_t subtype,
             const std::vector<uint8_t>& data) {
  const size_t length = data.size() + 4;
  path.insert(path.end(),
              {type, subtype, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
  path.insert(path.end(), data.begin(), data.end());
}

void AddFilePath(std::vector<uint8_t>& path, const std::u16string& name) {
  std::vector<uint8_t> data;
  // The name and its terminating NUL are stored as UTF-16LE. "\\EFI" gives 10 data bytes and a
  // node length of 14.
  for (const char16_t c : name + u'\0') {
    data.push_back(static_cast<uint8_t>(c));
    data.push_back(static_cast<uint8_t>(c >> 8));
  }
  AddNode(path, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, data);
}

std::vector<uint8_t> BootEntryPath() {
  std::vector<uint8_t> path;
  AddNode(path, ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});
  AddNode(path, HARDWARE_DEVICE_PATH, HW_PCI_DP, {0x00, 0x1C});
  AddNode(path, HARDWARE_DEVICE_PATH, HW_PCI_DP, {0x00, 0x00});
  AddNode(path, MESSAGING_DEVICE_PATH, MSG_SATA_DP, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00});
  std::vector<uint8_t> partition = {
      1,    0,    0,    0,                          // partition 1
      0x00, 0x08, 0,    0,    0,    0,    0,    0,  // start
      0x00, 0x00, 0x10, 0,    0,    0,    0,    0,  // size
      0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 0x01,
      0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x02, 0x02};  // GPT, GUID signature
  AddNode(path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, partition);
  AddFilePath(path, u"\\EFI");
  AddFilePath(path, u"\\BOOT");
  AddFilePath(path, u"BOOTX64.EFI");
  // The end-of-entire-path node: type 0x7F, subtype 0xFF, header only, length 4.
  path.insert(path.end(), {0x7F, 0xFF, 0x04, 0x00});
  return path;
}

void BM_PathToTextEightNodes(benchmark::State& state) {
  bench::StartHostFirmware();
  const std::vector<uint8_t> bytes = BootEntryPath();
  const auto* path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());

  // The text is checked once, outside the timed loop, so a wrong rendering is reported as an error
  // rather than timed. The check's own text is freed before timing starts.
  CHAR16* first = PathToText(path);
  const std::u16string expected =
      u"Acpi(PNP0A03,0)/Pci(1C|0)/Pci(0|0)/Sata(0,0)/"
      u"HD(Part1,Sig12345678-9ABC-DEF0-0123-456789ABCDEF)/\\EFI/\\BOOT/BOOTX64.EFI";
  const bool right = first != nullptr && expected == first;
  if (first != nullptr) PoolFree(first);
  if (!right) {
    state.SkipWithError("PathToText gave an unexpected text");
    return;
  }

  // Each iteration renders and then frees, so the figure includes the pool allocation and its
  // release. DoNotOptimize keeps the text from being treated as unused.
  for (auto _ : state) {
    CHAR16* text = PathToText(path);
    benchmark::DoNotOptimize(text);
    PoolFree(text);
  }
  // kIsRate divides by elapsed time, so 1000 iterations in 1 ms read as 8,000,000 nodes per
  // second.
  state.counters["nodes"] = benchmark::Counter(static_cast<double>(state.iterations()) * kNodes,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PathToTextEightNodes)->Unit(benchmark::kMicrosecond);

}  // namespace
