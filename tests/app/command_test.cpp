// The command end to end against the simulated firmware: every way out of
// the image entry, with what it printed, its exit status, the BBS table
// afterwards, the path handed to the firmware and what it left in pool.
#include "app/command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>

#include "print/renderers.h"
#include "runtime/collation.h"
#include "strings/message_table.h"
#include "tests/app/process_state.h"
#include "tests/sim/device_path_to_text_sim.h"
#include "tests/sim/firmware.h"
#include "tests/sim/hii_sim.h"
#include "tests/sim/legacy_bios_sim.h"
#include "tests/sim/shell_sim.h"

namespace {

using namespace efi;
using namespace mg;
using Runs = std::vector<std::pair<std::u16string, UINTN>>;

// The sample table: (priority, device type).
const std::vector<std::pair<uint16_t, uint16_t>> kTable = {
    {0, 1}, {1, 2}, {0xFFFC, 3}, {2, 3}, {3, 5}};

// The path the boot function must receive for CDROM: MakeBbsNode's nine CDROM bytes, as checked in
// the selection test, followed by four more bytes.
const std::vector<uint8_t> kCdromPath = {0x05, 0x01, 0x09, 0x00, 0x03, 0x00, 0x00,
                                         0x00, 0x00, 0x7F, 0xFF, 0x04, 0x00};

// One end-to-end run: the fields up to new_package_list_failure set up the firmware, the rest are
// the expected outcome; the defaults describe a "marrowgate CDROM" run on kTable whose boot call
// returns EFI_DEVICE_ERROR.
struct Scenario {
  const char* name;
  // The first element stands in the image name place; only the ones after it count as arguments.
  std::vector<std::u16string> arguments = {u"marrowgate", u"CDROM"};
  std::vector<std::pair<uint16_t, uint16_t>> table = kTable;
  // Keyed by string id; the scenarios show id 6 as the text for the "Call ..." line and id 7 as
  // the text for the "Returned ..." line.
  std::map<EFI_STRING_ID, std::u16string> lying_texts = {};  // what the HII database hands out
  bool null_console_mode = false;                            // ConOut's Mode pointer is null
  bool null_page_break = false;  // the older shell's environment has no page-break member
  bool hii = true;
  sim::HiiParts hii_parts = sim::HiiParts::kBoth;
  bool legacy_bios = true;
  bool null_legacy_bios = false;  // LocateProtocol succeeds with a null interface
  EFI_STATUS get_bbs_info_status = EFI_SUCCESS;
  bool null_bbs_table = false;  // GetBbsInfo succeeds with its count and a null table
  EFI_STATUS boot_status = EFI_DEVICE_ERROR;
  // Zero means no allocation fails, as RunScenario only arms the failure for a nonzero value.
  int fail_allocation = 0;  // the n-th allocation of the run fails
  EFI_STATUS new_package_list_failure = EFI_SUCCESS;

  EFI_STATUS exit_status = EFI_SUCCESS;
  // Expected (text, attribute) runs; the highlighted image name prefix goes out under 0x0F,
  // everything else under 0x07.
  Runs console = {};
  // Compared only when a LegacyBios simulation was installed, so it stays empty for the scenarios
  // without one.
  std::vector<uint16_t> priorities_after = {};
  bool booted = false;
  // Compared only when booted is set.
  std::vector<uint8_t> boot_path = kCdromPath;
  // Counted against NewPackageList calls less the refused one, and against RemovePackageList
  // calls.
  bool registered = true;  // a package list was registered, then removed
};

// Turns the console's segments into plain pairs so a whole output compares against
// Scenario::console with one EXPECT_EQ.
Runs ConsoleRuns(const sim::Console& console) {
  Runs runs;
  for (const sim::ConsoleSegment& run : console.Runs()) runs.emplace_back(run.text, run.attribute);
  return runs;
}

using app_test::ResetProcessState;

class CommandTest : public ::testing::Test {
 protected:
  // Resetting before and after keeps state left by one run of the image from reaching the next
  // test.
  void SetUp() override { ResetProcessState(); }
  void TearDown() override { ResetProcessState(); }

  enum class Binding { kShellInterface, kShellParameters };

  // A simulated firmware whose shell, of either kind, started the image
  // with `arguments`; Run() calls the image entry.
  struct ShellRun {
    // Exactly one of shell and parameters is engaged, and ShellBlocks reads whichever one that is.
    ShellRun(Binding binding, const std::vector<std::u16string>& arguments) {
      if (binding == Binding::kShellInterface) {
        shell.emplace(firmware, image, arguments);
      } else {
        parameters.emplace(firmware, image, arguments);
      }
    }

    sim::Firmware::RunResult Run() {
      // firmware.Run reports whether the image ended through Exit or by returning from EfiMain,
      // and with what status.
      return firmware.Run([&] { return EfiMain(image, firmware.system_table()); });
    }

    // What may stay in pool after a run, sorted: the blocks that belong to
    // the shell now.
    std::vector<const void*> ShellBlocks() const {
      // Sorted so it can be compared element by element with firmware.LiveBlocks().
      std::vector<const void*> blocks =
          shell ? shell->shell_interface.Blocks() : parameters->Blocks();
      std::sort(blocks.begin(), blocks.end());
      return blocks;
    }

    // Declared before image, whose initializer needs it, since members initialize in declaration
    // order.
    sim::Firmware firmware;
    EFI_HANDLE image = firmware.NewImageHandle();
    std::optional<sim::Shell> shell;
    std::optional<sim::ShellParameters> parameters;
  };

  // "marrowgate CDROM" in the older shell, with an HII database and a CSM.
  struct CdromRun {
    // run comes first so that hii and bios are built on its firmware.
    ShellRun run{Binding::kShellInterface, {u"marrowgate", u"CDROM"}};
    sim::HiiDatabase hii{run.firmware};
    sim::LegacyBios bios{run.firmware, kTable};
  };

  // Builds the firmware a scenario describes, runs the image once under the given shell kind, and
  // checks the exit, the console, the BBS table, the boot call, the HII registrations and the
  // pool.
  void RunScenario(const Scenario& s, Binding binding) {
    SCOPED_TRACE(s.name);
    SCOPED_TRACE(binding == Binding::kShellInterface ? "older shell" : "shell parameters");
    // Also reset here because one test runs many scenarios back to back.
    ResetProcessState();
    ShellRun run(binding, s.arguments);
    sim::Firmware& firmware = run.firmware;
    // Only the older shell's environment has this member, so the flag does nothing under shell
    // parameters.
    if (s.null_page_break && run.shell) run.shell->environment->DisablePageBreak = nullptr;
    std::optional<sim::HiiDatabase> hii;
    if (s.hii) hii.emplace(firmware, s.hii_parts);
    if (hii) hii->new_package_list_failure = s.new_package_list_failure;
    if (hii) hii->lying_texts = s.lying_texts;
    if (s.null_console_mode) firmware.console.protocol.Mode = nullptr;
    std::optional<sim::LegacyBios> bios;
    if (s.legacy_bios) {
      bios.emplace(firmware, s.table);
      bios->get_bbs_info_status = s.get_bbs_info_status;
      bios->boot_status = s.boot_status;
      bios->null_table = s.null_bbs_table;
    }
    // Paired with legacy_bios false, so the only LegacyBios protocol the image can locate has a
    // null interface.
    if (s.null_legacy_bios)
      firmware.Install(firmware.NewHandle(), EFI_LEGACY_BIOS_PROTOCOL_GUID, nullptr);
    if (s.fail_allocation != 0) firmware.FailAllocation(s.fail_allocation);

    const sim::Firmware::RunResult result = run.Run();

    // Every scenario must end by returning from the entry, never through Exit.
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(s.exit_status, result.status);
    EXPECT_EQ(s.console, ConsoleRuns(firmware.console));
    if (bios) {
      EXPECT_EQ(s.priorities_after, bios->Priorities());
      EXPECT_EQ(s.booted ? 1 : 0, bios->boot_calls);
      if (s.booted) {
        EXPECT_EQ(s.boot_path, bios->boot_path);
        // The boot call must pass no boot options: a zero size and a null pointer.
        EXPECT_EQ(0u, bios->boot_options_size);
        EXPECT_EQ(nullptr, bios->boot_options);
      }
    }
    if (hii) {
      // Registered once and removed once (CloseMessageTable ran once), or not at all.
      const int expected = s.registered ? 1 : 0;
      // A refused NewPackageList still counts as a call, so one is taken off before comparing.
      EXPECT_EQ(expected, hii->new_package_list_calls - (s.new_package_list_failure ? 1 : 0));
      EXPECT_EQ(expected, hii->remove_package_list_calls);
      // No package list may stay registered, whichever way the run ended.
      EXPECT_EQ(0u, hii->LiveCount());
    }
    // All that stays in pool is what belongs to the shell now; today's
    // shell gets its vector back as it made it.
    if (run.parameters) {
      // Under shell parameters the argument vector must be handed back exactly as the shell built
      // it, even when an empty argument was dropped.
      EXPECT_TRUE(run.parameters->Untouched());
    }
    // Any block still live that the shell does not own was leaked by the image.
    EXPECT_EQ(run.ShellBlocks(), firmware.LiveBlocks());
    EXPECT_EQ(0, firmware.bad_frees);
  }
};

// Traced for the default CDROM run on kTable: index 2 is type 3 but marked 0xFFFC and keeps it,
// index 3 is the first eligible type 3 and becomes 0, and every other entry becomes 0xFFFE, giving
// {0xFFFE, 0xFFFE, 0xFFFC, 0, 0xFFFE}.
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
      {.name = "legacy bios located as a null interface",
       .legacy_bios = false,
       .null_legacy_bios = true,
       .exit_status = EFI_UNSUPPORTED,
       .console = {{highlight_name, 0x0F}, {u" Can not find the LegacyBios protocol.\r\n", 0x07}}},
      {.name = "GetBbsInfo succeeds with a null table",
       .null_bbs_table = true,
       .exit_status = EFI_NOT_FOUND,
       .console = {{highlight_name, 0x0F}, {u" Can not locate the BBS table.\r\n", 0x07}},
       .priorities_after = {0, 1, 0xFFFC, 2, 3}},
      {.name = "lower-case keyword finds nothing",
       .arguments = {u"marrowgate", u"cdrom"},
       .exit_status = EFI_NOT_FOUND,
       .console = {{u"Didn't find the specified device.\r\n", 0x07}},
       .priorities_after = {0xFFFE, 0xFFFE, 0xFFFC, 0xFFFE, 0xFFFE}},
      {.name = "an unknown keyword is type 0x00FF like any other: an entry of that type boots",
       .arguments = {u"marrowgate", u"cdrom"},
       .table = {{0, 3}, {1, 0xFF}, {2, 0xFF}},
       .exit_status = EFI_DEVICE_ERROR,
       .console = {{u"Call the Legacy Bios Protocol with BBS-?()\r\nReturned Device Error\r\n",
                    0x07}},
       .priorities_after = {0xFFFE, 0, 0xFFFE},
       .booted = true,
       .boot_path = {0x05, 0x01, 0x09, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0x04, 0x00}},
      {.name = "no eligible entry of the class: every other eligible entry becomes 0xFFFE",
       .table = {{0, 1}, {0xFFFC, 3}, {0xFFFF, 3}, {0xFFFD, 2}, {7, 2}},
       .exit_status = EFI_NOT_FOUND,
       .console = {{u"Didn't find the specified device.\r\n", 0x07}},
       .priorities_after = {0xFFFE, 0xFFFC, 0xFFFF, 0xFFFD, 0xFFFE}},
      {.name = "message texts that would read their argument as another kind",
       .lying_texts = {{6, u"Call %g\r\n"}, {7, u"Returned %s\r\n"}},
       .exit_status = EFI_DEVICE_ERROR,
       .console = {{u"Call the Legacy Bios Protocol with BBS-CDROM()\r\nReturned Device Error\r\n",
                    0x07}},
       .priorities_after = {0xFFFE, 0xFFFE, 0xFFFC, 0, 0xFFFE},
       .booted = true},
      {.name = "message texts that read no argument are shown as they are",
       .lying_texts = {{6, u"Appel\r\n"}, {7, u"Retour\r\n"}},
       .exit_status = EFI_DEVICE_ERROR,
       .console = {{u"Appel\r\nRetour\r\n", 0x07}},
       .priorities_after = {0xFFFE, 0xFFFE, 0xFFFC, 0, 0xFFFE},
       .booted = true},
      {.name = "a console without its Mode record, an environment without its page break",
       .null_console_mode = true,
       .null_page_break = true,
       .legacy_bios = false,
       .exit_status = EFI_UNSUPPORTED,
       .console = {{highlight_name, 0x0F}, {u" Can not find the LegacyBios protocol.\r\n", 0x07}}},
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
      {.name = "no HII String protocol: the run goes on without its messages",
       .hii_parts = sim::HiiParts::kDatabaseOnly,
       .exit_status = EFI_DEVICE_ERROR,
       .priorities_after = {0xFFFE, 0xFFFE, 0xFFFC, 0, 0xFFFE},
       .booted = true},
      {.name = "package list refused",
       .new_package_list_failure = EFI_OUT_OF_RESOURCES,
       .exit_status = EFI_ABORTED,
       .priorities_after = {0, 1, 0xFFFC, 2, 3},
       .registered = false},
  };
  // Every scenario runs under both shell kinds with the same expectations.
  for (const Scenario& s : scenarios) {
    RunScenario(s, Binding::kShellInterface);
    RunScenario(s, Binding::kShellParameters);
  }
}

// With neither shell installed, the image must end through Exit with EFI_UNSUPPORTED before it
// prints, registers messages, reads the BBS table or leaves anything in pool.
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

// Finds the allocation that builds the path by counting a run that fails just before it, since
// that count depends on how many allocations the earlier steps make.
TEST_F(CommandTest, NoPoolForThePathSkipsTheBootCall) {
  // The same run twice: once to count its allocations up to NodeAppend,
  // then with the allocation there failing.
  int before_path = 0;
  {
    CdromRun counted;
    counted.bios.get_bbs_info_status = EFI_NOT_READY;  // stops right before the path is built
    const int start = counted.run.firmware.allocations;
    counted.run.Run();
    // GetBbsInfo's failure message costs one text buffer and two format buffers.
    before_path = counted.run.firmware.allocations - start - 3;
  }
  ResetProcessState();
  CdromRun failing;
  failing.run.firmware.FailAllocation(before_path + 1);
  const sim::Firmware::RunResult result = failing.run.Run();
  EXPECT_EQ(EFI_OUT_OF_RESOURCES, result.status);
  EXPECT_EQ(0, failing.bios.boot_calls);
  EXPECT_EQ(u"marrowgate: Can not build the BBS device path: Out of Resources\r\n",
            failing.run.firmware.console.Text());
  // Even on this path the message package list must be removed once.
  EXPECT_EQ(1, failing.hii.remove_package_list_calls);
  EXPECT_EQ(failing.run.ShellBlocks(), failing.run.firmware.LiveBlocks());
}

TEST_F(CommandTest, TheFirmwaresPathTextIsShownAndFreed) {
  CdromRun cdrom;
  // The simulated converter returns this text, so it must replace the built-in BBS-CDROM() form on
  // the console.
  sim::DevicePathToText to_text(u"BBS(CDROM,,0x0)");
  to_text.InstallOn(cdrom.run.firmware);
  const sim::Firmware::RunResult result = cdrom.run.Run();
  EXPECT_EQ(EFI_DEVICE_ERROR, result.status);
  EXPECT_EQ(u"Call the Legacy Bios Protocol with BBS(CDROM,,0x0)\r\nReturned Device Error\r\n",
            cdrom.run.firmware.console.Text());
  // The text buffer the converter handed out must be freed, leaving only the shell's blocks.
  EXPECT_EQ(cdrom.run.ShellBlocks(), cdrom.run.firmware.LiveBlocks());
}

// Whole runs with every pool allocation failing in turn. Each run counts the
// allocations N of a clean run, then runs again N times with the k-th one
// failing: every such run must end through the entry (never through Exit),
// with the clean status or a failure status the flow allows there, print
// only whole lines that the clean run prints or that report the failure, and
// leave in pool only what stays with the shell.
struct AllocationRun {
  // One setup for the allocation sweep; each is run clean first and then once for every allocation
  // it made.
  const char* name;
  std::vector<std::u16string> arguments = {u"marrowgate", u"CDROM"};
  // When set, it is stored as the PlatformLang variable before the run.
  const char* platform_lang = nullptr;
  // When set, the firmware's Device Path To Text protocol is installed and answers with
  // BBS(CDROM,,0x0).
  bool path_to_text = false;
};

class AllocationFailureTest : public CommandTest {
 protected:
  struct Outcome {
    sim::Firmware::RunResult result;
    std::u16string console;
    // Counted from just before the run, so allocations made while setting up the simulation are
    // left out.
    int allocations;  // made by the run itself
    int boot_calls;
    std::vector<uint8_t> boot_path;
    size_t live_lists;
    // True when pool holds only the shell's blocks and, under shell parameters, the argument
    // vector is untouched.
    bool only_shell_blocks;
    int bad_frees;
  };

  // Pairs every run with both shell kinds so the sweep covers each under either binding.
  template <size_t N>
  static std::vector<std::pair<AllocationRun, Binding>> RunsUnderBothShells(
      const AllocationRun (&runs)[N]) {
    std::vector<std::pair<AllocationRun, Binding>> all;
    for (const AllocationRun& r : runs) {
      all.emplace_back(r, Binding::kShellInterface);
      all.emplace_back(r, Binding::kShellParameters);
    }
    return all;
  }

  // One run of the command; `failing` = k makes its k-th allocation fail.
  Outcome RunOnce(const AllocationRun& r, Binding binding, int failing) {
    ResetProcessState();
    ShellRun run(binding, r.arguments);
    sim::Firmware& firmware = run.firmware;
    sim::HiiDatabase hii(firmware);
    sim::LegacyBios bios(firmware, kTable);
    EFI_UNICODE_COLLATION_PROTOCOL collation = FallbackCollation;
    // A collation protocol offering "en;fr" is installed so the fr-FR run has a matching language.
    collation.SupportedLanguages = "en;fr";
    firmware.Install(firmware.NewHandle(), EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &collation);
    std::optional<sim::DevicePathToText> to_text;
    if (r.path_to_text) {
      to_text.emplace(u"BBS(CDROM,,0x0)");
      to_text->InstallOn(firmware);
    }
    if (r.platform_lang != nullptr) {
      // The string is stored with its terminating NUL appended.
      firmware.SetVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE,
                           std::string(r.platform_lang) + '\0');
    }
    const int before = firmware.allocations;
    // Armed after `before` is taken, so k counts the same allocations that Outcome::allocations
    // counts.
    if (failing != 0) firmware.FailAllocation(failing);

    Outcome out{};
    out.result = run.Run();
    out.console = firmware.console.Text();
    out.allocations = firmware.allocations - before;
    out.boot_calls = bios.boot_calls;
    out.boot_path = bios.boot_path;
    out.live_lists = hii.LiveCount();
    out.only_shell_blocks = run.ShellBlocks() == firmware.LiveBlocks() &&
                            (!run.parameters || run.parameters->Untouched());
    out.bad_frees = firmware.bad_frees;
    // Reset again so nothing from this run reaches the next RunOnce in the sweep.
    ResetProcessState();
    return out;
  }
};

// Splits on CRLF and keeps a trailing unended line: "a\r\nb" gives {"a", "b"}, "a\r\n" gives
// {"a"}, and an empty text gives no lines.
std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));  // a line left unended
  return lines;
}

TEST_F(AllocationFailureTest, EveryAllocationFailureEndsTheRunCleanly) {
  const AllocationRun runs[] = {
      {.name = "CDROM, the boot function returns"},
      {.name = "lower-case cdrom", .arguments = {u"marrowgate", u"cdrom"}},
      {.name = "too few arguments", .arguments = {u"marrowgate"}},
      {.name = "PlatformLang fr-FR", .platform_lang = "fr-FR"},
      {.name = "the firmware's Device Path To Text", .path_to_text = true},
  };
  // Lines a failure may add: the path could not be built; its text could
  // not be had, or only in part; the firmware's converter could not be
  // looked up, so the built-in one spoke.
  const std::vector<std::u16string> failure_lines = {
      u"marrowgate: Can not build the BBS device path: Out of Resources",
      u"Call the Legacy Bios Protocol with (null)",
      u"Call the Legacy Bios Protocol with ",
      u"Call the Legacy Bios Protocol with BBS-CDROM()",
  };
  for (const auto& [r, binding] : RunsUnderBothShells(runs)) {
    const char* shell_name =
        binding == Binding::kShellInterface ? "older shell" : "Shell Parameters";
    SCOPED_TRACE(r.name);
    SCOPED_TRACE(shell_name);
    // The clean run gives N and the lines and status a failing run may fall back to; it must
    // itself return through the entry and allocate at least once.
    const Outcome clean = RunOnce(r, binding, 0);
    ASSERT_FALSE(clean.result.exited);
    ASSERT_GT(clean.allocations, 0);
    std::printf("[ allocations ] %s, %s: N = %d\n", r.name, shell_name, clean.allocations);
    std::vector<std::u16string> allowed_lines = Lines(clean.console);
    allowed_lines.insert(allowed_lines.end(), failure_lines.begin(), failure_lines.end());
    // A failing run may end with the clean status or with one of the two failure statuses.
    const EFI_STATUS allowed_statuses[] = {clean.result.status, EFI_OUT_OF_RESOURCES, EFI_ABORTED};

    // k runs from 1 to N inclusive, so every allocation the clean run made is failed once.
    for (int k = 1; k <= clean.allocations; ++k) {
      SCOPED_TRACE(k);
      const Outcome out = RunOnce(r, binding, k);
      EXPECT_FALSE(out.result.exited);
      EXPECT_NE(
          std::end(allowed_statuses),
          std::find(std::begin(allowed_statuses), std::end(allowed_statuses), out.result.status))
          << std::hex << out.result.status;
      // Every output unit must be printable ASCII or CR or LF, so no part of a half-built or freed
      // string reaches the console.
      for (char16_t unit : out.console)
        ASSERT_TRUE((unit >= 0x20 && unit < 0x7F) || unit == u'\r' || unit == u'\n')
            << static_cast<unsigned>(unit);
      // Every line must be a whole line of the clean run's output or one of the failure lines.
      for (const std::u16string& line : Lines(out.console)) {
        EXPECT_NE(allowed_lines.end(), std::find(allowed_lines.begin(), allowed_lines.end(), line))
            << std::string(line.begin(), line.end());
      }
      EXPECT_LE(out.boot_calls, 1);
      // Even with the French language or the firmware's converter in play, any boot call must
      // receive the same CDROM path.
      if (out.boot_calls == 1) {
        EXPECT_EQ(kCdromPath, out.boot_path);
      }
      EXPECT_EQ(0u, out.live_lists);
      EXPECT_TRUE(out.only_shell_blocks);
      EXPECT_EQ(0, out.bad_frees);
    }
  }
}

}  // namespace
