// The harness's entry: plays the older shell and the CSM around
// marrowgate.efi, runs each scenario in an image of its own and reports
// what the firmware saw on the debug port.
#include "efi/loaded_image.h"
#include "tests/firmware/child_image.h"
#include "tests/firmware/child_watch.h"
#include "tests/firmware/console_capture.h"
#include "tests/firmware/harness.h"
#include "tests/firmware/legacy_bios_double.h"
#include "tests/firmware/probes.h"
#include "tests/firmware/report.h"
#include "tests/firmware/shell_double.h"
#include "tests/firmware/volume.h"

using namespace harness;

namespace {

// Both files are read from the boot volume; the image is read once and reused by every scenario.
constexpr CHAR16 kImageName[] = u"\\marrowgate.efi";
constexpr CHAR16 kPlanName[] = u"\\harness.txt";
// Report key under which the harness's own set-up failures appear, apart from anything the child
// produced.
constexpr char kErrorKey[] = "harness-error";

// One run of the command. What is not named is the normal case: the shell
// interface installed, a qualifying environment, a Legacy BIOS protocol
// whose GetBbsInfo and boot function both answer EFI_SUCCESS.
struct Scenario {
  const char* name;
  // One slot more than kMaxArguments, so even a full list keeps a null end; slots a scenario does
  // not name are null.
  const CHAR16* args[kMaxArguments + 1];  // ended by a null pointer
  bool shell_interface = true;
  bool environment_qualifies = true;
  bool legacy_bios = true;
  EFI_STATUS get_bbs_info_status = EFI_SUCCESS;
  EFI_STATUS boot_status = EFI_SUCCESS;
};

// With the check plan, scenarios run in this order; the only plan runs every entry whose name
// matches.
constexpr Scenario kScenarios[] = {
    {.name = "too-few", .args = {u"marrowgate"}},
    {.name = "too-many", .args = {u"marrowgate", u"CDROM", u"USB"}},
    {.name = "empty-dropped", .args = {u"marrowgate", u"", u"CDROM"}},
    {.name = "no-legacy-bios", .args = {u"marrowgate", u"CDROM"}, .legacy_bios = false},
    {.name = "get-bbs-info-fails",
     .args = {u"marrowgate", u"CDROM"},
     .get_bbs_info_status = EFI_NOT_READY},
    {.name = "no-eligible", .args = {u"marrowgate", u"cdrom"}},
    {.name = "boot-device-error",
     .args = {u"marrowgate", u"CDROM"},
     .boot_status = EFI_DEVICE_ERROR},
    {.name = "no-shell-interface", .args = {u"marrowgate", u"CDROM"}, .shell_interface = false},
    {.name = "environment-not-qualifying",
     .args = {u"marrowgate", u"CDROM"},
     .environment_qualifies = false},
    {.name = "cdrom", .args = {u"marrowgate", u"CDROM"}},
};

// Counts up to the first null or kMaxArguments; e.g. {u"marrowgate", u"CDROM"} gives 2.
UINTN ArgumentCount(const Scenario& scenario) {
  UINTN count = 0;
  while (count < kMaxArguments && scenario.args[count] != nullptr) ++count;
  return count;
}

void ReportLine(const char* key, const char* value) {
  ReportBegin(key);
  ReportText(value);
  ReportEnd();
}

// For each entry up to entry_count, writes DeviceType and then BootPriority, each in four hex
// digits, so the before and after lines compare directly.
void ReportPriorities(const char* key) {
  ReportBegin(key);
  for (UINTN i = 0; i < LegacyBios.entry_count; ++i) {
    ReportHex(LegacyBios.table[i].DeviceType, 4);
    ReportHex(LegacyBios.table[i].BootPriority, 4);
  }
  ReportEnd();
}

// Which of the harness's argument blocks a leftover block is, if any.
const char* ClassOfBlock(const void* block) {
  const EFI_SHELL_INTERFACE& shell = Shell.interface;
  // Compares by address against the vector, the info array and each installed argument string;
  // anything else is other.
  if (block == shell.Argv) return "vector";
  if (block == shell.ArgInfo) return "info";
  // Argv is tested first in the condition, so a missing vector is never indexed.
  for (UINTN i = 0; shell.Argv != nullptr && i < shell.Argc; ++i) {
    if (block == shell.Argv[i]) return "string";
  }
  return "other";
}

void ReportArguments() {
  const EFI_SHELL_INTERFACE& shell = Shell.interface;
  ReportBegin("argc");
  ReportDecimal(shell.Argc);
  ReportEnd();
  for (UINTN i = 0; i < shell.Argc; ++i) {
    ReportBegin("arg");
    ReportDecimal(i);
    ReportWide(shell.Argv[i]);
    ReportEnd();
  }
  ReportBegin("arg-info");
  for (UINTN i = 0; i < shell.Argc; ++i) ReportHex(shell.ArgInfo[i], 8);
  ReportEnd();
}

void ReportPool(bool shell_installed) {
  for (UINTN i = 0; i < Watch.block_count; ++i) {
    const WatchedBlock& block = Watch.blocks[i];
    ReportBegin("pool-left");
    // Without the shell interface, no leftover is matched against the interface's pointers.
    ReportText(shell_installed ? ClassOfBlock(block.address) : "other");
    ReportDecimal(block.size);
    ReportDecimal(block.memory_type);
    ReportText(block.by_child ? "child" : "firmware");
    ReportEnd();
  }
  UINTN given_freed = 0;
  // Only the first kMaxForeignFrees foreign frees were stored, so given_freed counts among those;
  // the rest fall into other-foreign-freed.
  for (UINTN i = 0; i < Watch.foreign_count && i < kMaxForeignFrees; ++i) {
    if (IsGivenBlock(Watch.foreign_frees[i])) ++given_freed;
  }
  ReportBegin("pool-counts");
  ReportText("left");
  ReportDecimal(Watch.block_count);
  ReportText("allocations");
  ReportDecimal(Watch.allocations);
  ReportText("frees");
  ReportDecimal(Watch.frees);
  ReportText("given");
  ReportDecimal(Shell.given_count);
  ReportText("given-freed");
  ReportDecimal(given_freed);
  ReportText("other-foreign-freed");
  ReportDecimal(Watch.foreign_count - given_freed);
  ReportText(Watch.overflow ? "overflow" : "complete");
  ReportEnd();
}

void ReportBoot() {
  ReportBegin("get-bbs-info-calls");
  ReportDecimal(LegacyBios.get_bbs_info_calls);
  ReportEnd();
  ReportBegin("boot-calls");
  ReportDecimal(LegacyBios.boot_calls);
  ReportEnd();
  // Without a boot call, the path and options hold only their reset values, so nothing more is
  // reported.
  if (LegacyBios.boot_calls == 0) return;
  ReportBegin("boot-path");
  ReportBytes(LegacyBios.path, LegacyBios.path_size);
  if (!LegacyBios.path_complete) ReportText("...");
  ReportEnd();
  ReportBegin("boot-options");
  ReportDecimal(LegacyBios.load_options_size);
  ReportText(LegacyBios.load_options == nullptr ? "null" : "non-null");
  ReportEnd();
  // The text form is only asked for when the path was copied up to its end node.
  if (LegacyBios.path_complete) {
    ReportBegin("boot-path-text");
    ReportFirmwarePathText(LegacyBios.path);
    ReportEnd();
  }
}

void ReportShell() {
  ReportBegin("shell-environment");
  ReportText("page-break-calls");
  ReportDecimal(Shell.page_break_calls);
  ReportText("key-filter-reads");
  ReportDecimal(Shell.key_filter_reads);
  ReportText("key-filter-writes");
  ReportDecimal(Shell.key_filter_writes);
  ReportText("key-filter");
  ReportDecimal(Shell.key_filter);
  ReportEnd();
}

// Everything the run left for the report, in the order the host script
// reads it.
void ReportOutcome(const Scenario& scenario, EFI_STATUS exit_status, UINTN exit_data_size) {
  ReportBegin("exit");
  ReportStatus(exit_status);
  ReportText(Watch.exit_called ? "through-exit" : "returned");
  ReportEnd();
  ReportBegin("exit-data");
  ReportDecimal(exit_data_size);
  ReportEnd();
  ReportBegin("console");
  ReportText(Console.text);
  ReportEnd();
  ReportBegin("console-attribute");
  ReportHex(static_cast<uint32_t>(Console.attribute_before), 2);
  ReportHex(static_cast<uint32_t>(Console.attribute_after), 2);
  ReportEnd();
  ReportPriorities("bbs-after");
  ReportLine("bbs-other-bytes", OtherBytesIntact() ? "intact" : "changed");
  ReportBoot();
  ReportShell();
  ReportProbes();
  // Arguments exist only when the shell interface was installed for this run.
  if (scenario.shell_interface) ReportArguments();
  ReportPool(scenario.shell_interface);
}

void RunScenario(const Scenario& scenario, const ChildImage& image) {
  ReportLine("scenario", scenario.name);
  const UINTN arg_count = ArgumentCount(scenario);
  for (UINTN i = 0; i < arg_count; ++i) {
    ReportBegin("given-arg");
    ReportDecimal(i);
    ReportWide(scenario.args[i]);
    ReportEnd();
  }
  // Reset before install, so every scenario starts from the same table and zeroed counters,
  // whatever the previous run did.
  ResetLegacyBios(kSampleTable, kSampleCount, scenario.get_bbs_info_status, scenario.boot_status);
  // Both calls return at once when the protocol is already in the wanted state, so scenarios can
  // follow in any order.
  const EFI_STATUS bios_status = scenario.legacy_bios ? InstallLegacyBios() : UninstallLegacyBios();
  SetEnvironmentQualifies(scenario.environment_qualifies);
  ResetShellCounters();
  ReportPriorities("bbs-before");

  EFI_BOOT_SERVICES* boot = Firmware.boot;
  EFI_HANDLE child = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  EFI_STATUS status = LoadChild(image, &child, &loaded);
  // A Legacy BIOS failure is reported in preference to a load failure, and a child that did load
  // is unloaded before returning.
  if (EFI_ERROR(bios_status) || EFI_ERROR(status)) {
    ReportOwnError(kErrorKey, "set-up", EFI_ERROR(bios_status) ? bios_status : status);
    if (child != nullptr) boot->UnloadImage(child);
    return;
  }
  if (scenario.shell_interface) {
    status = InstallShellInterface(child, loaded, scenario.args, arg_count);
    if (EFI_ERROR(status)) {
      ReportOwnError(kErrorKey, "shell-interface", status);
      FreeGivenBlocks();
      boot->UnloadImage(child);
      return;
    }
  }

  // Where the child lies, so that an address from a hung run can be placed.
  ReportBegin("child-image");
  ReportHex(reinterpret_cast<uintptr_t>(loaded->ImageBase), 16);
  ReportHex(loaded->ImageSize, 8);
  ReportEnd();
  // The watch starts last and stops first, so its counts cover StartImage and not the harness's
  // own set-up calls.
  StartProbes(child);
  StartConsoleCapture();
  StartChildWatch(loaded->ImageBase, loaded->ImageSize);
  UINTN exit_data_size = 0;
  CHAR16* exit_data = nullptr;
  // Returns both when the child returns from its entry point and when it calls Exit; WatchedExit
  // tells the two apart.
  const EFI_STATUS exit_status = boot->StartImage(child, &exit_data_size, &exit_data);
  StopChildWatch();
  StopConsoleCapture();

  // Reported before RemoveShellInterface, because ClassOfBlock reads the installed interface's
  // pointers.
  ReportOutcome(scenario, exit_status, exit_data_size);
  ReportLine("end", scenario.name);

  // The watch is already stopped, so this free is not counted against the child.
  if (exit_data != nullptr) boot->FreePool(exit_data);
  if (scenario.shell_interface) {
    RemoveShellInterface();
  }
}

// Compares up to the end of prefix, so a shorter text fails at its terminator; ret_rest is written
// only on a match.
bool StartsWith(const char* text, const char* prefix, const char** ret_rest) {
  while (*prefix != 0) {
    if (*text++ != *prefix++) return false;
  }
  *ret_rest = text;
  return true;
}

// Whether the line at `text` (ended by a line break or the end) is `word`.
bool LineEquals(const char* text, const char* word) {
  while (*word != 0) {
    if (*text++ != *word++) return false;
  }
  return *text == 0 || *text == '\n' || *text == '\r';
}

// The plan is the first line of \harness.txt: "check" runs every scenario,
// "only <scenario>" runs one of them. No file means "check".
void RunPlan(const ChildImage& image) {
  uint8_t* plan = nullptr;
  UINTN plan_size = 0;
  // Any read failure, not only a missing file, falls back to running every scenario.
  if (EFI_ERROR(ReadBootVolumeFile(kPlanName, &plan, &plan_size))) {
    for (const Scenario& scenario : kScenarios) RunScenario(scenario, image);
    return;
  }
  const char* text = reinterpret_cast<const char*>(plan);
  const char* argument = nullptr;
  if (StartsWith(text, "only ", &argument)) {
    for (const Scenario& scenario : kScenarios) {
      // An unknown name runs no scenario at all.
      if (LineEquals(argument, scenario.name)) RunScenario(scenario, image);
    }
  } else {
    // Any first line other than one starting with "only ", check included, runs every scenario.
    for (const Scenario& scenario : kScenarios) RunScenario(scenario, image);
  }
  Firmware.boot->FreePool(plan);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI HarnessMain(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table) {
  // Set before anything else, because every other part reaches the firmware through Firmware.
  Firmware = {image_handle, system_table, system_table->BootServices};
  ReportLine("harness", "start");
  ChildImage image = {};
  EFI_STATUS status = ReadBootVolumeFile(kImageName, &image.bytes, &image.size);
  // Each step runs only if the ones before it succeeded, so the first failure is the one reported.
  if (!EFI_ERROR(status)) status = InstallShellEnvironment();
  if (!EFI_ERROR(status)) status = StartHiiWatch();
  if (EFI_ERROR(status)) {
    ReportOwnError(kErrorKey, "start", status);
  } else {
    RunPlan(image);
    // The image bytes are freed only after every scenario has loaded its own child from them.
    Firmware.boot->FreePool(image.bytes);
  }
  ReportLine("harness", "done");
  // Powers the machine off after done is reported; the return is reached only if ResetSystem comes
  // back.
  system_table->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}
