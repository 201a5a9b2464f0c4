/*
 * Writes report lines byte by byte to the debug port with outb, each item built in a small stack
 * buffer and sent after one space. The number formatters fill their buffers from the least
 * significant digit backwards. EscapeWide and AppendAscii turn UCS-2 text into bounded, terminated
 * ASCII.
 */
#include "tests/firmware/report.h"

namespace harness {

namespace {

constexpr uint16_t kDebugPort = 0x402;

void PortByte(uint8_t byte) { asm volatile("outb %0, %1" : : "a"(byte), "Nd"(kDebugPort)); }

void PortText(const char* text) {
  while (*text != 0) PortByte(static_cast<uint8_t>(*text++));
}

constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

void ReportBegin(const char* key) {
  PortText("MGB ");
  PortText(key);
}

void ReportText(const char* text) {
  PortByte(' ');
  PortText(text);
}

// digits is clamped to 1..16 and only the low digits are kept: ReportHex(0x1F, 4) sends 001F, and
// ReportHex(0x1234, 2) sends 34.
void ReportHex(uint64_t value, int digits) {
  char text[17];
  if (digits < 1) digits = 1;
  if (digits > 16) digits = 16;
  for (int i = digits - 1; i >= 0; --i) {
    text[i] = kDigits[value & 0xF];
    value >>= 4;
  }
  text[digits] = 0;
  ReportText(text);
}

void ReportStatus(EFI_STATUS status) {
  // Always 0x followed by 16 hex digits, so EFI_SUCCESS prints as 0x0000000000000000.
  char text[19] = {'0', 'x'};
  for (int i = 17; i >= 2; --i) {
    text[i] = kDigits[status & 0xF];
    status >>= 4;
  }
  text[18] = 0;
  ReportText(text);
}

void ReportDecimal(uint64_t value) {
  char text[21];
  int i = 20;
  text[i] = 0;
  // The do-while makes zero still print 0; twenty places hold the largest uint64_t.
  do {
    text[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  ReportText(text + i);
}

void ReportWide(const CHAR16* text) {
  // Escapes one unit at a time into a 16-byte buffer, so text of any length streams out without a
  // large buffer.
  char escaped[16];
  PortByte(' ');
  if (text == nullptr) {
    PortText("(null)");
    return;
  }
  for (; *text != 0; ++text) {
    const CHAR16 one[2] = {*text, 0};
    EscapeWide(one, escaped, 0, sizeof escaped);
    PortText(escaped);
  }
}

void ReportBytes(const uint8_t* bytes, UINTN count) {
  for (UINTN i = 0; i < count; ++i) ReportHex(bytes[i], 2);
}

void ReportEnd() { PortByte('\n'); }

UINTN AppendAscii(const char* text, char* out, UINTN length, UINTN capacity) {
  if (capacity == 0) return 0;
  while (*text != 0 && length + 1 < capacity) out[length++] = *text++;
  out[length] = 0;
  return length;
}

UINTN EscapeWide(const CHAR16* text, char* out, UINTN length, UINTN capacity) {
  for (; *text != 0; ++text) {
    const CHAR16 unit = *text;
    char escaped[10];
    if (unit == u'\\') {
      AppendAscii("\\\\", escaped, 0, sizeof escaped);
    } else if (unit == u'\r') {
      AppendAscii("\\r", escaped, 0, sizeof escaped);
    } else if (unit == u'\n') {
      AppendAscii("\\n", escaped, 0, sizeof escaped);
    } else if (unit >= 0x20 && unit < 0x7F) {
      escaped[0] = static_cast<char>(unit);
      escaped[1] = 0;
    } else {
      const char form[] = {'\\',
                           'u',
                           '{',
                           kDigits[(unit >> 12) & 0xF],
                           kDigits[(unit >> 8) & 0xF],
                           kDigits[(unit >> 4) & 0xF],
                           kDigits[unit & 0xF],
                           '}',
                           0};
      AppendAscii(form, escaped, 0, sizeof escaped);
    }
    length = AppendAscii(escaped, out, length, capacity);
  }
  // Terminates the output even when the text was empty and nothing was appended.
  if (capacity != 0) out[length < capacity ? length : capacity - 1] = 0;
  return length;
}

void ReportOwnError(const char* key, const char* step, EFI_STATUS status) {
  ReportBegin(key);
  ReportText(step);
  ReportStatus(status);
  ReportEnd();
}

}  // namespace harness
