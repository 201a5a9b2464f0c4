// The fixture most host tests start from: the runtime started on a fresh
// simulated firmware, and every pool block given back by the end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/startup.h"
#include "tests/sim/firmware.h"

namespace sim {

class FirmwareFixture : public ::testing::Test {
 protected:
  FirmwareFixture() { mg::StartAppLibrary(nullptr, firmware.system_table()); }
  void TearDown() override {
    EXPECT_EQ(0u, firmware.LiveBlockCount()) << "pool blocks left behind";
    EXPECT_EQ(0, firmware.bad_frees);
  }

  Firmware firmware;
};

// A UCS-2 text as gtest shows it, for messages that name a case.
inline std::string Show(const std::u16string& text) { return ::testing::PrintToString(text); }

}  // namespace sim
