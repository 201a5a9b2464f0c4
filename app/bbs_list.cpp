#include "app/bbs_list.h"

#include "app/bbs_selection.h"
#include "app/command_frame.h"
#include "print/console.h"
#include "runtime/memory.h"
#include "strings/message_packages.h"
#include "strings/token_output.h"

using namespace efi;

namespace mg {

namespace {

// MediaPresent in words, by its value.
constexpr const CHAR16* kMediaText[] = {u"none", u"unknown", u"bootable", u"reserved"};
static_assert(sizeof kMediaText / sizeof kMediaText[0] == BBS_STATUS_MEDIA_MASK + 1);

// Room for the longest field made of numbers: "00:1F.7", "0x00FF", "65531".
constexpr UINTN kFieldUnits = 16;

// The listing's console output, and how many lines or fields it lost:
// without pool the engine prints nothing, and the run must not end in
// success with lines missing.
struct Output {
  uint32_t failures = 0;

  template <typename... Args>
  void Line(const CHAR16* format, Args... args) {
    if (ConsolePrint(format, args...) == EFI_OUT_OF_RESOURCES) ++failures;
  }

  // A field formatted into `buffer`, which the caller has zeroed.
  template <typename... Args>
  const CHAR16* Field(CHAR16 (&buffer)[kFieldUnits], const CHAR16* format, Args... args) {
    if (FormatToBuffer(buffer, sizeof buffer, format, args...) == 0) ++failures;
    return buffer;
  }
};

// The three marks in words; other priorities by number, 0 being the first
// to boot.
const CHAR16* PriorityText(Output& out, uint16_t priority, CHAR16 (&buffer)[kFieldUnits]) {
  switch (priority) {
    case 0:
      return u"0 (first)";
    case BBS_DO_NOT_BOOT_FROM:
      return u"do not boot";
    case BBS_LOWEST_PRIORITY:
      return u"lowest";
    case BBS_UNPRIORITIZED_ENTRY:
      return u"unprioritised";
    default:
      return out.Field(buffer, u"%d", priority);
  }
}

// bus:device.function, or "-" for numbers no PCI function has (entries of
// devices that are not on PCI).
const CHAR16* PciText(Output& out, const BBS_TABLE& entry, CHAR16 (&buffer)[kFieldUnits]) {
  const uint32_t bus = entry.Bus;
  const uint32_t device = entry.Device;
  const uint32_t function = entry.Function;
  if (bus > 0xFF || device > 0x1F || function > 7) return u"-";
  return out.Field(buffer, u"%02x:%02x.%x", bus, device, function);
}

// Each text field is left-aligned in its column by its precision (the
// engine pads a width on the left); the longest value of each fits.
void PrintRow(Output& out, uint16_t index, const BBS_TABLE& entry) {
  const uint32_t failures_before = out.failures;
  CHAR16 type_buffer[kFieldUnits] = {};
  CHAR16 priority_buffer[kFieldUnits] = {};
  CHAR16 pci_buffer[kFieldUnits] = {};
  const CHAR16* class_text = DeviceClassKeyword(entry.DeviceType);
  if (class_text == nullptr) class_text = out.Field(type_buffer, u"0x%04x", entry.DeviceType);
  const CHAR16* priority_text = PriorityText(out, entry.BootPriority, priority_buffer);
  const CHAR16* pci_text = PciText(out, entry, pci_buffer);
  // A row with a field missing would be read as a row with a blank field.
  if (out.failures != failures_before) return;
  const uint16_t flags = entry.StatusFlags;
  CHAR16 description[kDescriptionLength + 1];
  const bool described = ReadDescription(entry, description);
  out.Line(u"%5d %.6s %.13s %.7s %.7s %.6s %.8s %s\n", index, class_text, priority_text, pci_text,
           (flags & BBS_STATUS_ENABLED) != 0 ? u"yes" : u"no",
           (flags & BBS_STATUS_FAILED) != 0 ? u"yes" : u"no",
           kMediaText[(flags >> BBS_STATUS_MEDIA_SHIFT) & BBS_STATUS_MEDIA_MASK],
           described ? description : u"-");
}

// The listing of `count` entries of `table` (null when count is 0);
// EFI_OUT_OF_RESOURCES when a line could not be printed whole.
EFI_STATUS PrintBbsListing(uint16_t count, const BBS_TABLE* table) {
  Output out;
  out.Line(u"BBS table: %d entries; those not marked ignore:\n", count);
  out.Line(u"Entry Class  Priority      PCI     Enabled Failed Media    Description\n");
  for (uint16_t i = 0; i < count; ++i) {
    if (table[i].BootPriority != BBS_IGNORE_ENTRY) PrintRow(out, i, table[i]);
  }
  // The command's own choice, by the command's own code.
  out.Line(u"marrowgate <class> would start:\n");
  for (const DeviceClass& row : DeviceClassTable) {
    const uint16_t chosen = FirstEligibleEntry(row.device_type, count, table);
    if (chosen < count) {
      out.Line(u"  %.6s  entry %d\n", row.keyword, chosen);
    } else {
      out.Line(u"  %.6s  none\n", row.keyword);
    }
  }
  return out.failures == 0 ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Everything between opening and closing the message table; the status
// becomes the image's exit status.
EFI_STATUS ListBbsTable() {
  // The listing takes no argument; one given is most likely a class meant
  // for the command, and is refused rather than ignored.
  if (AppGlobals.argument_count > 1) {
    PrintMessage(kStringTooManyArguments, CommandHiiHandle);
    return EFI_INVALID_PARAMETER;
  }
  LegacyBbsTable bbs{};
  const EFI_STATUS status = LocateBbsTable(&bbs);
  if (EFI_ERROR(status)) return status;
  return PrintBbsListing(bbs.count, bbs.table);
}

}  // namespace

bool ReadDescription(const BBS_TABLE& entry, CHAR16 (&ret_text)[kDescriptionLength + 1]) {
  const uint32_t start = uint32_t{entry.DescStringSegment} * 16 + entry.DescStringOffset;
  UINTN length = 0;
  if (start != 0) {
    for (; length < kDescriptionLength; ++length) {
      // Real-mode code cannot have put a text past the first MiB: a
      // pointer whose text runs there is not believed.
      if (start + length >= kLowMemoryEnd) {
        length = 0;
        break;
      }
      const uint8_t byte = ReadLowMemory(static_cast<uint32_t>(start + length));
      if (byte == 0) break;
      ret_text[length] = byte >= 0x20 && byte < 0x7F ? byte : u'.';
    }
  }
  ret_text[length] = 0;
  return length != 0;
}

}  // namespace mg

using namespace mg;

extern "C" EFI_STATUS EFIAPI BbsListMain(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table) {
  return RunShellCommand(image_handle, system_table, &BbsListPackageGuid, ListBbsTable);
}
