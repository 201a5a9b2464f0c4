// Console lines of the stand-in CSM: its BBS table, as installed and as a
// boot call finds it.
#pragma once
#include "efi/legacy_bios.h"
#include "efi/system_table.h"

namespace csm_text {

constexpr efi::UINTN kLineLength = 256;

// One console line, built in place and written with its line break.
struct Line {
  efi::CHAR16 text[kLineLength];
  efi::UINTN length;
};

void Append(Line& line, const char* ascii);
void AppendHex(Line& line, uint64_t value, int digits);
// Right-aligned in `width` columns, so the table's columns line up.
void AppendDecimal(Line& line, efi::UINTN value, efi::UINTN width);
// Writes the line with "\r\n" on the console of `system` and empties it.
void Write(efi::EFI_SYSTEM_TABLE* system, Line& line);
// The heading (if any), then one line per entry: index, device class, priority.
void WriteTable(efi::EFI_SYSTEM_TABLE* system, const char* heading, const efi::BBS_TABLE* table,
                efi::UINTN count);

}  // namespace csm_text
