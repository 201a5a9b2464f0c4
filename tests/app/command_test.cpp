// The command end to end against the simulated firmware: every way out of
// the image entry, with what it printed, its exit status, the BBS table
// afterwards, the path handed to the firmware and what it left in pool.
#include "app/command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "print/renderers.h"
#include "runtime/collation.h"
#include "strings/message_table.h"
#include "tests/sim/device_path_to_text.h"
#include "tests/sim/firmware.h"
#include "tests/sim/hii.h"
#include "tests/sim/legacy_bios.h"
#include "tests/sim/shell.h"

namespace {

using namespace mg;
using Runs = std::vector<std::pair<std::u16string, UINTN>>;

// The sample table: (priority, device type).
const std::vector<std::pair<uint16_t, uint16_t>> kTable = {
    {0, 1}, {1, 2}, {0xFFFC, 3}, {2, 3}, {3, 5}};

const std::vector<uint8_t> kCdromPath = {0x05, 0x01, 0x09, 0x00, 0x03, 0x00, 0x00,
                                         0x00, 0x00, 0x7F, 0xFF, 0x04, 0x00};

struct Scenario {
  const char* name;
  std::vector<std::u16string> arguments = {u"marrowgate", u"CDROM"};
  bool hii = true;
  bool legacy_bios = true;
  EFI_STATUS get_bbs_info_status = EFI_SUCCESS;
  EFI_STATUS boot_status = EFI_DEVICE_ERROR;
  int fail_allocation = 0;  // the n-th allocation of the run fails
  EFI_STATUS new_package_list_failure = EFI_SUCCESS;

  EFI_STATUS exit_status = EFI_SUCCESS;
  Runs console = {};
  std::vector<uint16_t> priorities_after = {};
  bool booted = false;
  bool registered = true;  // a package list was registered, then removed
};

Runs ConsoleRuns(const sim::Console& console) {
  Runs runs;
  for (const sim::ConsoleSegment& run : console.Runs()) runs.emplace_back(run.text, run.attribute);
  return runs;
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcessState(); }
  void TearDown() override { ResetProcessState(); }
  static void ResetProcessState() {
    MessageTable = {};
    HiiProtocols = {};
    CommandHiiHandle = nullptr;
    GuidNameLookup = nullptr;
    CurrentCollation = &FallbackCollation;
  }

  enum class Binding { kShellInterface, kShellParameters };

  void RunScenario(const Scenario& s, Binding binding) {
    SCOPED_TRACE(s.name);
    SCOPED_TRACE(binding == Binding::kShellInterface ? "older shell" : "shell parameters");
    ResetProcessState();
    sim::Firmware firmware;
    EFI_HANDLE image = firmware.NewImageHandle();
    std::optional<sim::Shell> shell;
    std::optional<sim::ShellParameters> parameters;
    if (binding == Binding::kShellInterface) {
      shell.emplace(firmware, image, s.arguments);
    } else {
      parameters.emplace(firmware, image, s.arguments);
    }
    std::optional<sim::HiiDatabase> hii;
    if (s.hii) hii.emplace(firmware);
    if (hii) hii->new_package_list_failure = s.new_package_list_failure;
    std::optional<sim::LegacyBios> bios;
    if (s.legacy_bios) {
      bios.emplace(firmware, kTable);
      bios->get_bbs_info_status = s.get_bbs_info_status;
      bios->boot_status = s.boot_status;
    }
    if (s.fail_allocation != 0) firmware.FailAllocation(s.fail_allocation);

    const sim::Firmware::RunResult result =
        firmware.Run([&] { return EfiMain(image, firmware.system_table()); });

    EXPECT_FALSE(result.exited);
    EXPECT_EQ(s.exit_status, result.status);
    EXPECT_EQ(s.console, ConsoleRuns(firmware.console));
    if (bios) {
      EXPECT_EQ(s.priorities_after, bios->Priorities());
      EXPECT_EQ(s.booted ? 1 : 0, bios->boot_calls);
      if (s.booted) {
        EXPECT_EQ(kCdromPath, bios->boot_path);
        EXPECT_EQ(0u, bios->boot_options_size);
        EXPECT_EQ(nullptr, bios->boot_options);
      }
    }
    if (hii) {
      // Registered once and removed once (CloseMessageTable ran once), or not at all.
      const int expected = s.registered ? 1 : 0;
      EXPECT_EQ(expected, hii->new_package_list_calls - (s.new_package_list_failure ? 1 : 0));
      EXPECT_EQ(expected, hii->remove_package_list_calls);
      EXPECT_EQ(0u, hii->LiveCount());
    }
    // All that stays in pool is what belongs to the shell now; today's
    // shell gets its vector back as it made it.
    std::vector<const void*> shell_blocks =
        shell ? shell->shell_interface.Blocks() : parameters->Blocks();
    if (parameters) {
      EXPECT_TRUE(parameters->Untouched());
    }
    std::vector<const void*> live = firmware.LiveBlocks();
    std::sort(shell_blocks.begin(), shell_blocks.end());
    EXPECT_EQ(shell_blocks, live);
    EXPECT_EQ(0, firmware.bad_frees);
  }
};

TEST_F(CommandTest, EveryWayOut) {
  const std::u16string highlight_name = u"marrowgate:";
  const Scenario scenarios[] = {
      {.name = "boot function returns",
       .exit_status = EFI_DEVICE_ERROR,
       .console = {{u"Call the Legacy Bios Protocol with BBS-CDROM()\r\nReturned Device Error\r\n",
                    0x07}},
       .priorities_after = {0xFFFE, 0xFFFE, 0xFFFC, 0, 0xFFFE},
       .booted = true},
      {.name = "boot function returns success",
       .boot_status = EFI_SUCCESS,
       .exit_status = EFI_SUCCESS,
       .console = {{u"Call the Legacy Bios Protocol with BBS-CDROM()\r\nReturned Success\r\n",
                    0x07}},
       .priorities_after = {0xFFFE, 0xFFFE, 0xFFFC, 0, 0xFFFE},
       .booted = true},
      {.name = "empty argument dropped",
       .arguments = {u"marrowgate", u"", u"CDROM"},
       .exit_status = EFI_DEVICE_ERROR,
       .console = {{u"Call the Legacy Bios Protocol with BBS-CDROM()\r\nReturned Device Error\r\n",
                    0x07}},
       .priorities_after = {0xFFFE, 0xFFFE, 0xFFFC, 0, 0xFFFE},
       .booted = true},
      {.name = "too few arguments",
       .arguments = {u"marrowgate"},
       .exit_status = EFI_INVALID_PARAMETER,
       .console = {{u"Marrowgate: Too few arguments\r\n", 0x07}},
       .priorities_after = {0, 1, 0xFFFC, 2, 3}},
      {.name = "only an empty argument",
       .arguments = {u"marrowgate", u""},
       .exit_status = EFI_INVALID_PARAMETER,
       .console = {{u"Marrowgate: Too few arguments\r\n", 0x07}},
       .priorities_after = {0, 1, 0xFFFC, 2, 3}},
      {.name = "too many arguments",
       .arguments = {u"marrowgate", u"CDROM", u"USB"},
       .exit_status = EFI_INVALID_PARAMETER,
       .console = {{u"Marrowgate: Too many arguments\r\n", 0x07}},
       .priorities_after = {0, 1, 0xFFFC, 2, 3}},
      {.name = "no legacy bios",
       .legacy_bios = false,
       .exit_status = EFI_UNSUPPORTED,
       .console = {{highlight_name, 0x0F}, {u" Can not find the LegacyBios protocol.\r\n", 0x07}}},
      {.name = "GetBbsInfo fails",
       .get_bbs_info_status = EFI_NOT_READY,
       .exit_status = EFI_NOT_READY,
       .console = {{highlight_name, 0x0F}, {u" Can not locate the BBS table.\r\n", 0x07}},
       .priorities_after = {0, 1, 0xFFFC, 2, 3}},
      {.name = "lower-case keyword finds nothing",
       .arguments = {u"marrowgate", u"cdrom"},
       .exit_status = EFI_NOT_FOUND,
       .console = {{u"Didn't find the specified device.\r\n", 0x07}},
       .priorities_after = {0xFFFE, 0xFFFE, 0xFFFC, 0xFFFE, 0xFFFE}},
      {.name = "no pool for the argument vector",
       .fail_allocation = 1,
       .exit_status = EFI_OUT_OF_RESOURCES,
       .priorities_after = {0, 1, 0xFFFC, 2, 3},
       .registered = false},
      {.name = "no HII database",
       .hii = false,
       .exit_status = EFI_ABORTED,
       .priorities_after = {0, 1, 0xFFFC, 2, 3},
       .registered = false},
      {.name = "package list refused",
       .new_package_list_failure = EFI_OUT_OF_RESOURCES,
       .exit_status = EFI_ABORTED,
       .priorities_after = {0, 1, 0xFFFC, 2, 3},
       .registered = false},
  };
  for (const Scenario& s : scenarios) {
    RunScenario(s, Binding::kShellInterface);
    RunScenario(s, Binding::kShellParameters);
  }
}

TEST_F(CommandTest, NoShellInterfaceEndsTheImageInStartUp) {
  sim::Firmware firmware;
  EFI_HANDLE image = firmware.NewImageHandle();
  sim::HiiDatabase hii(firmware);
  sim::LegacyBios bios(firmware, kTable);
  const sim::Firmware::RunResult result =
      firmware.Run([&] { return EfiMain(image, firmware.system_table()); });
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(EFI_UNSUPPORTED, result.status);
  EXPECT_TRUE(firmware.console.Text().empty());
  EXPECT_EQ(0, hii.new_package_list_calls);
  EXPECT_EQ(0, bios.get_bbs_info_calls);
  EXPECT_EQ(0u, firmware.LiveBlockCount());
}

TEST_F(CommandTest, NoPoolForThePathSkipsTheBootCall) {
  // Count the allocations of a normal run up to NodeAppend, then fail there.
  int before_path = 0;
  {
    sim::Firmware firmware;
    EFI_HANDLE image = firmware.NewImageHandle();
    sim::Shell shell(firmware, image, {u"marrowgate", u"CDROM"});
    sim::HiiDatabase hii(firmware);
    sim::LegacyBios bios(firmware, kTable);
    bios.get_bbs_info_status = EFI_NOT_READY;  // stops right before the path is built
    const int start = firmware.allocations;
    firmware.Run([&] { return EfiMain(image, firmware.system_table()); });
    // GetBbsInfo's failure message costs one text buffer and two format buffers.
    before_path = firmware.allocations - start - 3;
  }
  ResetProcessState();
  sim::Firmware firmware;
  EFI_HANDLE image = firmware.NewImageHandle();
  sim::Shell shell(firmware, image, {u"marrowgate", u"CDROM"});
  sim::HiiDatabase hii(firmware);
  sim::LegacyBios bios(firmware, kTable);
  firmware.FailAllocation(before_path + 1);
  const sim::Firmware::RunResult result =
      firmware.Run([&] { return EfiMain(image, firmware.system_table()); });
  EXPECT_EQ(EFI_OUT_OF_RESOURCES, result.status);
  EXPECT_EQ(0, bios.boot_calls);
  EXPECT_EQ(u"marrowgate: Can not build the BBS device path: Out of Resources\r\n",
            firmware.console.Text());
  EXPECT_EQ(1, hii.remove_package_list_calls);
  EXPECT_EQ(shell.shell_interface.Blocks().size(), firmware.LiveBlockCount());
}

TEST_F(CommandTest, TheFirmwaresPathTextIsShownAndFreed) {
  sim::Firmware firmware;
  EFI_HANDLE image = firmware.NewImageHandle();
  sim::Shell shell(firmware, image, {u"marrowgate", u"CDROM"});
  sim::HiiDatabase hii(firmware);
  sim::LegacyBios bios(firmware, kTable);
  sim::DevicePathToText to_text(u"BBS(CDROM,,0x0)");
  to_text.InstallOn(firmware);
  const sim::Firmware::RunResult result =
      firmware.Run([&] { return EfiMain(image, firmware.system_table()); });
  EXPECT_EQ(EFI_DEVICE_ERROR, result.status);
  EXPECT_EQ(u"Call the Legacy Bios Protocol with BBS(CDROM,,0x0)\r\nReturned Device Error\r\n",
            firmware.console.Text());
  EXPECT_EQ(shell.shell_interface.Blocks().size(), firmware.LiveBlockCount());
}

}  // namespace
