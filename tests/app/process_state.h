// The image's process-wide state put back as an image's first run finds it:
// each test, and each fuzz input, is a run of its own.
#pragma once

#include "app/command_frame.h"
#include "print/renderers.h"
#include "runtime/collation.h"
#include "strings/message_table.h"

namespace app_test {

inline void ResetProcessState() {
  using namespace mg;
  MessageTable = {};
  HiiProtocols = {};
  CommandHiiHandle = nullptr;
  GuidNameLookup = nullptr;
  CurrentCollation = &FallbackCollation;
}

}  // namespace app_test
