// The report of the programs that run in the firmware (the harness, the
// timing bench): ASCII lines on the debug port (I/O port 0x402), which
// QEMU's debugcon device writes to a file the host script reads. Every line
// starts with "MGB " so that nothing else on the port can be taken for one.
#pragma once

#include "efi/types.h"

namespace harness {

using namespace efi;

// Starts a line "MGB <key>".
void ReportBegin(const char* key);
// Appends to the current line, each item after one space.
void ReportText(const char* text);
void ReportHex(uint64_t value, int digits);
void ReportStatus(EFI_STATUS status);
void ReportDecimal(uint64_t value);
// A UCS-2 text, escaped: see EscapeWide.
void ReportWide(const CHAR16* text);
void ReportBytes(const uint8_t* bytes, UINTN count);
void ReportEnd();
// The line "MGB <key> <step> <status>", `key` being the program's own
// error key ("harness-error", "bench-error"): the program itself could not
// do `step`, so what follows in the report is not the command's doing.
void ReportOwnError(const char* key, const char* step, EFI_STATUS status);

// Appends the escaped form of `text` to `out` (at most `capacity` bytes,
// always terminated); returns the new length. Printable ASCII stays as it
// is except the backslash; CR, LF and backslash become \r \n \\, and every
// other unit becomes \u{XXXX}.
UINTN EscapeWide(const CHAR16* text, char* out, UINTN length, UINTN capacity);
UINTN AppendAscii(const char* text, char* out, UINTN length, UINTN capacity);

}  // namespace harness
