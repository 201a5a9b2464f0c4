/*
 * Defines the shared firmware pointers and small helpers: a table header CRC update and plain
 * loops for wide-string length, wide-string equality and byte copying.
 */
#include "tests/firmware/harness.h"

namespace harness {

constinit HarnessFirmware Firmware;

void UpdateTableCrc(EFI_TABLE_HEADER* header) {
  uint32_t crc = 0;
  // The CRC is computed with its own field at zero; if CalculateCrc32 fails, the field stays zero.
  header->CRC32 = 0;
  if (!EFI_ERROR(Firmware.boot->CalculateCrc32(header, header->HeaderSize, &crc))) {
    header->CRC32 = crc;
  }
}

UINTN WideLength(const CHAR16* text) {
  UINTN length = 0;
  while (text[length] != 0) ++length;
  return length;
}

bool WideEqual(const CHAR16* a, const CHAR16* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

void ByteCopy(void* to, const void* from, UINTN size) {
  auto* t = static_cast<uint8_t*>(to);
  const auto* f = static_cast<const uint8_t*>(from);
  for (UINTN i = 0; i < size; ++i) t[i] = f[i];
}

}  // namespace harness
