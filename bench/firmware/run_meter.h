// Where one run of the command spends its time, measured from outside the
// image: the child is handed copies of the firmware's tables (through its
// Loaded Image protocol's SystemTable, which StartImage passes to the entry)
// whose members note every firmware call with the time-stamp counter on the
// way in and out, then pass it on. The image itself is the shipped one,
// byte for byte: nothing in it times anything.
//
// Afterwards every call is given a phase by what it is (its protocol, the
// block it takes or frees), and the image's own instructions between two
// calls go with the phase of the call before them.
#pragma once

#include "efi/loaded_image.h"

namespace bench {

using namespace efi;

enum class Phase : uint8_t {
  kLoadStartEnd,  // LoadImage to the first call, the last call to StartImage's return
  kStartUp,       // start-up, collation, shell binding, argument clean-up
  kMessageTable,  // registering the messages and removing them again
  kBbs,           // the Legacy BIOS lookup, GetBbsInfo, the priorities, the boot call
  kPathText,      // the BBS path and its text
  kMessages,      // fetching and formatting the messages (not their console output)
  kConsole,       // the firmware's console output calls
  kCount,
};
inline constexpr UINTN kPhaseCount = static_cast<UINTN>(Phase::kCount);

// The firmware calls the command makes, as the meter tells them apart.
enum class Call : uint8_t {
  kAllocatePool,
  kFreePool,
  kHandleProtocol,
  kLocateHandle,
  kLocateHandleBuffer,
  kLocateProtocol,
  kOpenProtocol,
  kGetNextMonotonicCount,
  kGetVariable,
  kNewPackageList,
  kRemovePackageList,
  kGetString,
  kConvertDevicePathToText,
  kGetBbsInfo,
  kLegacyBoot,
  kOutputString,
  kSetAttribute,
  kSetCursorPosition,
  kCount,
};
inline constexpr UINTN kCallKinds = static_cast<UINTN>(Call::kCount);
[[nodiscard]] const char* CallName(Call call);
[[nodiscard]] const char* PhaseName(Phase phase);

struct PhaseFigures {
  uint64_t counts;           // firmware calls and the image's own instructions
  uint64_t firmware_counts;  // of which inside firmware calls
  UINTN calls;
  UINTN gaps;  // stretches of the image's own instructions (one after each call)
};

struct CallFigures {
  UINTN calls;
  uint64_t counts;  // inside the calls
};

// One metered run, attributed.
struct RunSplit {
  uint64_t total;  // LoadImage to StartImage's return
  UINTN calls;
  bool overflowed;  // more calls than the meter holds: the split is incomplete
  PhaseFigures phases[kPhaseCount];
  CallFigures call_kinds[kCallKinds];
};

// Serialised: the counter is read once the code before it has finished.
[[nodiscard]] uint64_t ReadTsc();

// Hands the child the metered tables; call between LoadImage and StartImage.
// `start` is the counter read when the run began.
void StartMeter(EFI_LOADED_IMAGE_PROTOCOL* child, uint64_t start);
// Ends the metering at StartImage's return (`end`) and attributes the calls.
void StopMeter(uint64_t end, RunSplit* ret_split);
// Reports the calls of the last metered run one by one, as "MGB trace" lines:
// the call, its phase, the counts inside it and after it, and the size of a
// pool block taken.
void ReportTrace();

}  // namespace bench
