/*
 * Builds console lines of UCS-2 characters from ASCII pieces in a fixed Line buffer, writes them
 * through the system table's current ConOut, and prints a BBS table one entry per line. Append
 * widens each ASCII byte to a CHAR16 and stops at three below the buffer size, so Write always has
 * room for CR, LF and the terminator. Write then sets the length back to zero, so one Line serves
 * line after line. The number and padding helpers build fixed-width fields on Append, and
 * WriteTable joins them with the name lookups into aligned columns.
 */
#include "tests/csm/bbs_table_text.h"

using namespace efi;

namespace csm_text {
namespace {

// Pads with spaces to `width` columns counted from where this text began; longer text gets no
// padding. WriteTable passes 11, one more than "hard drive".
void AppendPadded(Line& line, const char* ascii, UINTN width) {
  const UINTN start = line.length;
  Append(line, ascii);
  while (line.length < start + width) Append(line, " ");
}

const char* DeviceTypeName(uint16_t type) {
  switch (type) {
    case BBS_TYPE_FLOPPY:
      return "floppy";
    case BBS_TYPE_HARDDRIVE:
      return "hard drive";
    case BBS_TYPE_CDROM:
      return "CD-ROM";
    case BBS_TYPE_PCMCIA:
      return "PCMCIA";
    case BBS_TYPE_USB:
      return "USB";
    case BBS_TYPE_EMBEDDED_NETWORK:
      return "network";
    case BBS_TYPE_BEV:
      return "BEV device";
    default:
      // Unknown types give null, and WriteTable then prints "type 0x" and four hex digits, 7 + 4 =
      // 11 columns, so the priority column still lines up.
      return nullptr;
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

}  // namespace

void Append(Line& line, const char* ascii) {
  constexpr UINTN kRoom = sizeof line.text / sizeof line.text[0] - 3;  // "\r\n" and the end
  while (*ascii != 0 && line.length < kRoom)
    line.text[line.length++] = static_cast<uint8_t>(*ascii++);
}

void AppendHex(Line& line, uint64_t value, int digits) {
  char text[17] = {};
  // Fills from the rightmost digit leftward, four bits per digit: 0x1A with 4 digits gives "001A".
  // The zeroed array ends the string after the digits.
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 0xF];
  Append(line, text);
}

void AppendDecimal(Line& line, UINTN value, UINTN width) {
  char text[21] = {};
  UINTN length = 0;
  // Digits come out least significant first and are reversed below; the do-while still yields "0"
  // for zero. Value 7 with width 4 puts "   7" on the line.
  do {
    text[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (UINTN i = length; i < width; ++i) Append(line, " ");
  char reversed[21] = {};
  for (UINTN i = 0; i < length; ++i) reversed[i] = text[length - 1 - i];
  Append(line, reversed);
}

// The shell may have redirected the console since a driver was loaded, so
// the system table's current ConOut is read at each write.
void Write(EFI_SYSTEM_TABLE* system, Line& line) {
  line.text[line.length++] = u'\r';
  line.text[line.length++] = u'\n';
  line.text[line.length] = 0;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = system->ConOut;
  out->OutputString(out, line.text);
  line.length = 0;
}

void WriteTable(EFI_SYSTEM_TABLE* system, const char* heading, const BBS_TABLE* table,
                UINTN count) {
  Line line = {};
  if (heading != nullptr) {
    Append(line, heading);
    Write(system, line);
  }
  for (UINTN i = 0; i < count; ++i) {
    AppendDecimal(line, i, 4);
    Append(line, "  ");
    if (const char* name = DeviceTypeName(table[i].DeviceType)) {
      AppendPadded(line, name, 11);
    } else {
      Append(line, "type 0x");
      AppendHex(line, table[i].DeviceType, 4);
    }
    Append(line, "0x");
    AppendHex(line, table[i].BootPriority, 4);
    Append(line, PriorityName(table[i].BootPriority));
    Write(system, line);
  }
}

}  // namespace csm_text
