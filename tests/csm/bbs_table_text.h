// Console lines for the test drivers of a legacy firmware: the stand-in
// CSM and the BBS table dump write the same table the same way.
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
enum class Rows { kAll, kNotIgnored };
// The heading (if any), then one line per entry (or per entry not marked "ignore"):
// index, device class, priority.
void WriteTable(efi::EFI_SYSTEM_TABLE* system, const char* heading, const efi::BBS_TABLE* table,
                efi::UINTN count, Rows rows = Rows::kAll);

}  // namespace csm_text
