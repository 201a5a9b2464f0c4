// Shared pieces of the print tests: a fixture over the simulated firmware,
// a target that records every piece the engine hands over, and slot helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/format.h"
#include "print/renderers.h"
#include "tests/sim/firmware_fixture.h"

namespace print_test {

using namespace efi;
using namespace mg;

// A pointer as the engine's argument slot.
inline uint64_t Slot(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

using sim::Show;

// Collects what the engine flushes, piece by piece.
struct Recorder {
  std::vector<std::u16string> pieces;
  std::u16string Text() const {
    std::u16string text;
    for (const std::u16string& piece : pieces) text += piece;
    return text;
  }
};

inline EFI_STATUS EFIAPI RecordPiece(void* target, const CHAR16* text) {
  static_cast<Recorder*>(target)->pieces.emplace_back(text);
  return EFI_SUCCESS;
}

struct EngineRun {
  std::u16string text;
  uint64_t produced;
  std::vector<std::u16string> pieces;
};

// Runs the engine on a string target without attributes, with exactly the
// slots given: a block of their size, so that a read past them is an
// overflow under AddressSanitizer.
inline EngineRun Format(const std::u16string& format, const std::vector<uint64_t>& slots = {}) {
  Recorder recorder;
  const std::vector<uint64_t> exact(slots);
  const uint64_t produced =
      FormatToTarget(format.c_str(), exact.data(), exact.size(), &recorder, RecordPiece);
  return {recorder.Text(), produced, recorder.pieces};
}

// Every test starts without a bound name-lookup interface.
class PrintTest : public sim::FirmwareFixture {
 protected:
  PrintTest() { GuidNameLookup = nullptr; }
  ~PrintTest() override { GuidNameLookup = nullptr; }
};

}  // namespace print_test
