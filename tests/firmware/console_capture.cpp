/*
 * Swaps the system table's ConOut for a copy of the firmware's console interface. In the copy,
 * three text calls append to a shared transcript, Console, and then forward to the real interface.
 * StartConsoleCapture resets the record and installs the copy. StopConsoleCapture restores the
 * firmware's pointer and reads the attribute the run left behind.
 */
#include "tests/firmware/console_capture.h"

#include "tests/firmware/harness.h"
#include "tests/firmware/report.h"

namespace harness {

constinit ConsoleCapture Console = {};

namespace {

void Note(const char* text) {
  Console.length = AppendAscii(text, Console.text, Console.length, kMaxConsoleText);
}

// Appends value in base 10 or 16 with at least min_digits digits.
void NoteNumber(UINTN value, UINTN base, int min_digits) {
  // Digits are produced least significant first and then reversed; e.g. value 7, base 16,
  // min_digits 2 gives reversed "70" and text "07".
  constexpr char digits[] = "0123456789ABCDEF";
  char reversed[24];
  int count = 0;
  do {
    reversed[count++] = digits[value % base];
    value /= base;
  } while (value != 0 || count < min_digits);
  char text[24];
  for (int i = 0; i < count; ++i) text[i] = reversed[count - 1 - i];
  text[count] = 0;
  Note(text);
}

EFI_STATUS EFIAPI CaptureOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16* text) {
  // The hook runs once, before the first text is recorded or reaches the screen; later calls only
  // count.
  if (Console.outputs++ == 0 && Console.at_first_output != nullptr) Console.at_first_output();
  if (text != nullptr) {
    Console.length = EscapeWide(text, Console.text, Console.length, kMaxConsoleText);
  }
  return Console.real->OutputString(Console.real, text);
}

EFI_STATUS EFIAPI CaptureSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN attribute) {
  Note("\\a{");
  NoteNumber(attribute, 16, 2);
  Note("}");
  return Console.real->SetAttribute(Console.real, attribute);
}

EFI_STATUS EFIAPI CaptureSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN column,
                                           UINTN row) {
  Note("\\p{");
  NoteNumber(column, 10, 1);
  Note(",");
  NoteNumber(row, 10, 1);
  Note("}");
  return Console.real->SetCursorPosition(Console.real, column, row);
}

}  // namespace

void StartConsoleCapture() {
  EFI_SYSTEM_TABLE* system = Firmware.system;
  // at_first_output is set before the start and is kept across the reset.
  void (*const at_first_output)() = Console.at_first_output;
  Console = {};
  Console.at_first_output = at_first_output;
  Console.real = system->ConOut;
  Console.wrapper = *system->ConOut;
  Console.wrapper.OutputString = CaptureOutputString;
  Console.wrapper.SetAttribute = CaptureSetAttribute;
  Console.wrapper.SetCursorPosition = CaptureSetCursorPosition;
  Console.attribute_before = Console.real->Mode->Attribute;
  system->ConOut = &Console.wrapper;
  UpdateTableCrc(&system->Hdr);
}

void StopConsoleCapture() {
  EFI_SYSTEM_TABLE* system = Firmware.system;
  // Without an earlier start there is nothing to restore.
  if (Console.real == nullptr) return;
  system->ConOut = Console.real;
  UpdateTableCrc(&system->Hdr);
  // Read after restoring, from the firmware's Mode, to show the attribute the child left.
  Console.attribute_after = Console.real->Mode->Attribute;
}

}  // namespace harness
