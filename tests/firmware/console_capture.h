// Records what a child writes to the console while the console still shows
// it: the system table's ConOut is replaced for the run by a copy of the
// firmware's interface whose OutputString, SetAttribute and
// SetCursorPosition note the call and pass it on. Mode stays the
// firmware's, so the child reads the real attribute.
#pragma once

#include "efi/simple_text_output.h"

namespace harness {

using namespace efi;

inline constexpr UINTN kMaxConsoleText = 8192;

struct ConsoleCapture {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL wrapper;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* real;
  // The transcript, escaped as EscapeWide does; an attribute switch shows
  // as \a{XX} and a cursor move as \p{column,row}.
  char text[kMaxConsoleText];
  UINTN length;
  UINTN outputs;
  int32_t attribute_before;
  int32_t attribute_after;
  // Run at the child's first OutputString.
  void (*at_first_output)();
};
extern constinit ConsoleCapture Console;

void StartConsoleCapture();
void StopConsoleCapture();

}  // namespace harness
