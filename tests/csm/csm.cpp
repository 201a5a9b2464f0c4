// A stand-in Compatibility Support Module for the tests and the demo in a
// real UEFI Shell: a boot-service driver that `load` starts and that stays
// resident with a Legacy BIOS protocol over the sample BBS table. Its boot
// function boots nothing: it shows on the console what it was handed and
// the table as the caller left it, and returns.
#include "efi/system_table.h"
#include "tests/firmware/sample_bbs_table.h"

using namespace efi;

namespace {

// Returned by the boot function: nothing was started, and a status of its
// own shows that the caller passes on what the CSM said.
constexpr EFI_STATUS kBootStatus = EfiError(0x13);  // Not Started
constexpr EFI_STATUS kAlreadyStarted = EfiError(0x14);
constexpr const char kBootStatusText[] = "Not Started (0x8000000000000013)";

constexpr UINTN kMaxPathBytes = 64;
constexpr UINTN kLineLength = 256;
static_assert(sizeof "Stand-in CSM: boot path" + 3 * kMaxPathBytes + sizeof " ..." + 2 <
              kLineLength);

constinit EFI_SYSTEM_TABLE* System = nullptr;
constinit BBS_TABLE Table[harness::kSampleCount] = {};

// One console line, built in place and written with its line break; room
// for a path of kMaxPathBytes shown as hex pairs.
struct Line {
  CHAR16 text[kLineLength];
  UINTN length;
};

void Append(Line& line, const char* ascii) {
  constexpr UINTN kRoom = sizeof line.text / sizeof line.text[0] - 3;  // "\r\n" and the end
  while (*ascii != 0 && line.length < kRoom)
    line.text[line.length++] = static_cast<uint8_t>(*ascii++);
}

void AppendHex(Line& line, uint64_t value, int digits) {
  char text[17] = {};
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 0xF];
  Append(line, text);
}

// Right-aligned in `width` columns, so the table's columns line up.
void AppendDecimal(Line& line, UINTN value, UINTN width) {
  char text[21] = {};
  UINTN length = 0;
  do {
    text[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (UINTN i = length; i < width; ++i) Append(line, " ");
  char reversed[21] = {};
  for (UINTN i = 0; i < length; ++i) reversed[i] = text[length - 1 - i];
  Append(line, reversed);
}

void AppendPadded(Line& line, const char* ascii, UINTN width) {
  const UINTN start = line.length;
  Append(line, ascii);
  while (line.length < start + width) Append(line, " ");
}

// The shell may have redirected the console since the driver was loaded,
// so the system table's current ConOut is read at each write.
void Write(Line& line) {
  line.text[line.length++] = u'\r';
  line.text[line.length++] = u'\n';
  line.text[line.length] = 0;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = System->ConOut;
  out->OutputString(out, line.text);
  line.length = 0;
}

const char* DeviceTypeName(uint16_t type) {
  switch (type) {
    case 0x01:
      return "floppy";
    case 0x02:
      return "hard drive";
    case 0x03:
      return "CD-ROM";
    case 0x04:
      return "PCMCIA";
    case 0x05:
      return "USB";
    case 0x06:
      return "network";
    case 0x80:
      return "BEV device";
    default:
      return "other";
  }
}

const char* PriorityName(uint16_t priority) {
  switch (priority) {
    case 0x0000:
      return " (boot this entry)";
    case BBS_DO_NOT_BOOT_FROM:
      return " (do not boot)";
    case BBS_LOWEST_PRIORITY:
      return " (lowest)";
    case BBS_UNPRIORITIZED_ENTRY:
      return " (unprioritised)";
    case BBS_IGNORE_ENTRY:
      return " (ignore)";
    default:
      return "";
  }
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

void WriteTable(const char* heading) {
  Line line = {};
  Append(line, heading);
  Write(line);
  for (UINTN i = 0; i < harness::kSampleCount; ++i) {
    AppendDecimal(line, i, 4);
    Append(line, "  ");
    AppendPadded(line, DeviceTypeName(Table[i].DeviceType), 11);
    Append(line, "0x");
    AppendHex(line, Table[i].BootPriority, 4);
    Append(line, PriorityName(Table[i].BootPriority));
    Write(line);
  }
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

constinit EFI_LEGACY_BIOS_PROTOCOL Protocol = {.LegacyBoot = LegacyBoot, .GetBbsInfo = GetBbsInfo};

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
  EFI_HANDLE handle = nullptr;
  const EFI_STATUS status = boot->InstallProtocolInterface(&handle, &EFI_LEGACY_BIOS_PROTOCOL_GUID,
                                                           0 /* native interface */, &Protocol);
  if (!EFI_ERROR(status))
    WriteTable("Stand-in CSM: Legacy BIOS protocol installed over this BBS table");
  return status;
}
