// A stand-in Compatibility Support Module for the tests and the demo in a
// real UEFI Shell: a boot-service driver that `load` starts and that stays
// resident with a Legacy BIOS protocol over the sample BBS table, some of
// whose entries have a description below 1 MiB as a real CSM's do. Its boot
// function boots nothing: it shows on the console what it was handed and
// the table as the caller left it, and returns.
#include "efi/system_table.h"
#include "tests/csm/bbs_table_text.h"
#include "tests/firmware/sample_bbs_table.h"

using namespace efi;
using namespace csm_text;

namespace {

// Returned by the boot function: nothing was started, and a status of its
// own shows that the caller passes on what the CSM said.
constexpr EFI_STATUS kBootStatus = EfiError(0x13);  // Not Started
constexpr EFI_STATUS kAlreadyStarted = EfiError(0x14);
constexpr const char kBootStatusText[] = "Not Started (0x8000000000000013)";

constexpr UINTN kMaxPathBytes = 64;
static_assert(sizeof "Stand-in CSM: boot path" + 3 * kMaxPathBytes + sizeof " ..." + 2 <
              kLineLength);

// Entries that get a description, and its text.
struct Description {
  UINTN entry;
  const char* text;
};
constexpr Description kDescriptions[] = {{1, "Stand-in hard drive"}, {4, "Stand-in CD-ROM"}};

constinit EFI_SYSTEM_TABLE* System = nullptr;
constinit BBS_TABLE Table[harness::kSampleCount] = {};

void Write(Line& line) { csm_text::Write(System, line); }

void WriteTable(const char* heading) {
  csm_text::WriteTable(System, heading, Table, harness::kSampleCount);
}

// The path's bytes node by node up to its end node, never past
// kMaxPathBytes; "..." marks a path cut short or without an end.
void WritePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
  Line line = {};
  Append(line, "Stand-in CSM: boot path");
  if (path == nullptr) {
    Append(line, " (none)");
    Write(line);
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(path);
  UINTN offset = 0;
  bool complete = false;
  while (!complete && offset + 4 <= kMaxPathBytes) {
    const UINTN length = bytes[offset + 2] | (UINTN{bytes[offset + 3]} << 8);
    if (length < 4) break;
    complete = bytes[offset] == END_DEVICE_PATH_TYPE &&
               bytes[offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE &&
               offset + length <= kMaxPathBytes;
    for (UINTN i = 0; i < length && offset < kMaxPathBytes; ++i, ++offset) {
      Append(line, " ");
      AppendHex(line, bytes[offset], 2);
    }
  }
  if (!complete) Append(line, " ...");
  Write(line);
}

EFI_STATUS EFIAPI LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL*, EFI_DEVICE_PATH_PROTOCOL* boot_option,
                             uint32_t, void*) {
  WritePath(boot_option);
  WriteTable("Stand-in CSM: BBS table now");
  Line line = {};
  Append(line, "Stand-in CSM: no legacy boot here; returning ");
  Append(line, kBootStatusText);
  Write(line);
  return kBootStatus;
}

EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL*, uint16_t* hdd_count, void** hdd_info,
                             uint16_t* bbs_count, BBS_TABLE** bbs_table) {
  *hdd_count = 0;
  *hdd_info = nullptr;
  *bbs_count = harness::kSampleCount;
  *bbs_table = Table;
  return EFI_SUCCESS;
}

// Puts the descriptions in a page below 1 MiB, where real-mode code can
// reach them, and points their entries at them as segment:offset. Without
// such a page the entries keep no description.
void PlaceDescriptions(EFI_BOOT_SERVICES* boot) {
  uint64_t page = 0xFFFFF;
  if (EFI_ERROR(boot->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, &page))) return;
  auto* bytes = reinterpret_cast<char*>(static_cast<uintptr_t>(page));
  UINTN offset = 0;
  for (const Description& d : kDescriptions) {
    Table[d.entry].DescStringSegment = static_cast<uint16_t>(page >> 4);
    Table[d.entry].DescStringOffset = static_cast<uint16_t>(offset);
    for (const char* c = d.text; *c != 0; ++c) bytes[offset++] = *c;
    bytes[offset++] = 0;
  }
}

// Only the two calls the command makes; every other slot is empty.
constinit EFI_LEGACY_BIOS_PROTOCOL Protocol = {.Int86 = nullptr,
                                               .FarCall86 = nullptr,
                                               .CheckPciRom = nullptr,
                                               .InstallPciRom = nullptr,
                                               .LegacyBoot = LegacyBoot,
                                               .UpdateKeyboardLedStatus = nullptr,
                                               .GetBbsInfo = GetBbsInfo,
                                               .ShadowAllLegacyOproms = nullptr,
                                               .PrepareToBootEfi = nullptr,
                                               .GetLegacyRegion = nullptr,
                                               .CopyLegacyRegion = nullptr,
                                               .BootUnconventionalDevice = nullptr};

}  // namespace

extern "C" EFI_STATUS EFIAPI CsmMain(EFI_HANDLE, EFI_SYSTEM_TABLE* system_table) {
  System = system_table;
  EFI_BOOT_SERVICES* boot = system_table->BootServices;
  // A second copy would leave two tables, and callers would find only one.
  void* existing = nullptr;
  if (!EFI_ERROR(boot->LocateProtocol(&EFI_LEGACY_BIOS_PROTOCOL_GUID, nullptr, &existing))) {
    return kAlreadyStarted;
  }
  for (UINTN i = 0; i < harness::kSampleCount; ++i) {
    Table[i].DeviceType = harness::kSampleTable[i].device_type;
    Table[i].BootPriority = harness::kSampleTable[i].priority;
  }
  PlaceDescriptions(boot);
  EFI_HANDLE handle = nullptr;
  const EFI_STATUS status = boot->InstallProtocolInterface(&handle, &EFI_LEGACY_BIOS_PROTOCOL_GUID,
                                                           0 /* native interface */, &Protocol);
  if (!EFI_ERROR(status))
    WriteTable("Stand-in CSM: Legacy BIOS protocol installed over this BBS table");
  return status;
}
