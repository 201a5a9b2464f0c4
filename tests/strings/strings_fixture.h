// Shared pieces of the message-string tests: a fixture over the simulated
// firmware with its HII database, and the texts the packages must hold,
// written out here independently of the product's tables.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/memory.h"
#include "strings/message_packages.h"
#include "strings/message_table.h"
#include "tests/sim/firmware_fixture.h"
#include "tests/sim/hii_sim.h"

namespace strings_test {

using namespace efi;
using namespace mg;

// The command's base GUID {9817D7EF-5C67-46D4-96E0-B26AF11715C5}.
inline constexpr EFI_GUID kBaseGuid = {
    0x9817D7EF, 0x5C67, 0x46D4, {0x96, 0xE0, 0xB2, 0x6A, 0xF1, 0x17, 0x15, 0xC5}};

using Texts = std::vector<std::optional<std::u16string>>;

// strings[id - 1] of each package; empty where the package skips the id.
inline const Texts kEnglishTexts = {
    u"English",
    u"Marrowgate: Too few arguments\r\n",
    u"Marrowgate: Too many arguments\r\n",
    u"%Hmarrowgate:%N Can not find the LegacyBios protocol.\r\n",
    u"%Hmarrowgate:%N Can not locate the BBS table.\r\n",
    u"Call the Legacy Bios Protocol with %s\r\n",
    u"Returned %r\r\n",
};
inline const Texts kFrenchTexts = {
    u"Fran\u00E7ais", std::nullopt, std::nullopt, std::nullopt,
    std::nullopt,     std::nullopt, std::nullopt,
};

// Every test starts with the message-string state as a new run has it.
class StringsTest : public sim::FirmwareFixture {
 protected:
  StringsTest() {
    HiiProtocols = {};
    MessageTable = {};
  }
  ~StringsTest() override {
    HiiProtocols = {};
    MessageTable = {};
  }
};

// The same with both HII protocols installed.
class HiiTest : public StringsTest {
 protected:
  // Registers MessagePackages as the command does and returns the handle.
  EFI_HII_HANDLE OpenMessages() {
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(EFI_SUCCESS, OpenMessageTable(&handle, MessagePackages, &kBaseGuid));
    return handle;
  }
  // Registers packages of a test's own under the base GUID.
  EFI_HII_HANDLE OpenPackages(const std::vector<uint8_t>& packages) {
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(EFI_SUCCESS, OpenMessageTable(&handle, packages.data(), &kBaseGuid));
    return handle;
  }

  sim::HiiDatabase hii{firmware};
};

}  // namespace strings_test
