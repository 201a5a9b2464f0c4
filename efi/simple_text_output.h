// The console's text output protocol: only the members the program calls.
#pragma once

#include "efi/types.h"

namespace efi {

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

// The console's current mode record. ConsolePrintList reads its Attribute to pick colours, and a
// console whose Mode pointer is null is treated as being in attribute 0x07.
struct SIMPLE_TEXT_OUTPUT_MODE {
  int32_t MaxMode;
  int32_t Mode;
  // ConsolePrintList takes bits 4 to 7 of this value as the background colour and keeps that
  // background in all five of its highlight attributes.
  int32_t Attribute;
  int32_t CursorColumn;
  int32_t CursorRow;
  BOOLEAN CursorVisible;
};

using EFI_TEXT_STRING = EFI_STATUS(EFIAPI*)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self,
                                            const CHAR16* text);
using EFI_TEXT_SET_ATTRIBUTE = EFI_STATUS(EFIAPI*)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self,
                                                   UINTN attribute);
using EFI_TEXT_SET_CURSOR_POSITION = EFI_STATUS(EFIAPI*)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self,
                                                         UINTN column, UINTN row);

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  void* Reset;
  EFI_TEXT_STRING OutputString;
  void* TestString;
  void* QueryMode;
  void* SetMode;
  EFI_TEXT_SET_ATTRIBUTE SetAttribute;
  void* ClearScreen;
  EFI_TEXT_SET_CURSOR_POSITION SetCursorPosition;
  void* EnableCursor;
  SIMPLE_TEXT_OUTPUT_MODE* Mode;
};
// Each function slot is 8 bytes, so SetAttribute, the sixth slot, lands at 5 × 8 = 0x28. Mode is
// the tenth slot, at 0x48. If an opaque slot in front of either is dropped, these asserts fail.
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, SetAttribute) == 0x28);
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, Mode) == 0x48);

}  // namespace efi
