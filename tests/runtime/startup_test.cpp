/*
 * Exercises start-up: StartAppLibrary recording the firmware tables and picking the pool memory
 * type, AttachShell binding either the older Shell Interface with its environment or the Shell
 * Parameters record, DropEmptyArguments rebuilding the argument list without empty entries, and
 * ReleaseArguments. AttachShell runs inside Firmware::Run, which reports whether the image ended
 * itself and with which status, so failing paths can be checked without leaving the test.
 * sim::shell_log records the environment calls AttachShell makes, and block counts before and
 * after each step separate the library's allocations from the shell's. Tables feed the simulated
 * firmware null interfaces, missing arrays and pool failures to pin down the outcome of each.
 */
#include "runtime/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "runtime/memory.h"
#include "tests/sim/firmware.h"
#include "tests/sim/shell_sim.h"

namespace {

using namespace efi;
using namespace mg;
using sim::Firmware;

class StartupTest : public ::testing::Test {
 protected:
  // Firmware::Run catches the image's exit, so a failed attach shows up as result.exited instead
  // of ending the test.
  Firmware::RunResult Attach() {
    return firmware.Run([&] { return AttachShell(image, firmware.system_table()); });
  }
  void TearDown() override { EXPECT_EQ(0, firmware.bad_frees); }

  Firmware firmware;
  // The image is created with EfiLoaderData, which start-up is expected to adopt as the pool
  // memory type.
  EFI_HANDLE image = firmware.NewImageHandle(EfiLoaderData);
};

TEST_F(StartupTest, RecordsTablesOnceAndTakesThePoolTypeFromTheLoadedImage) {
  StartAppLibrary(image, firmware.system_table());
  EXPECT_TRUE(AppGlobals.started);
  EXPECT_EQ(firmware.system_table(), AppGlobals.system_table);
  EXPECT_EQ(firmware.boot_services(), AppGlobals.boot_services);
  EXPECT_EQ(firmware.runtime_services(), AppGlobals.runtime_services);
  EXPECT_EQ(EfiLoaderData, AppGlobals.pool_memory_type);
  void* block = PoolAllocate(8);
  EXPECT_EQ(EfiLoaderData, firmware.BlockType(block));
  PoolFree(block);

  // A second start-up in the same run records nothing again.
  EFI_SYSTEM_TABLE other{};
  // A blank table would replace the recorded one if start-up ran again; finding the first table
  // still in place shows the second call is ignored.
  StartAppLibrary(image, &other);
  EXPECT_EQ(firmware.system_table(), AppGlobals.system_table);
}

TEST_F(StartupTest, WithoutALoadedImageThePoolTypeStaysBootServicesData) {
  // A plain handle has no loaded image, so the default pool type is kept.
  StartAppLibrary(firmware.NewHandle(), firmware.system_table());
  EXPECT_EQ(EfiBootServicesData, AppGlobals.pool_memory_type);
  void* block = PoolAllocate(8);
  EXPECT_EQ(EfiBootServicesData, firmware.BlockType(block));
  PoolFree(block);
}

TEST_F(StartupTest, BindsTheImagesOwnEnvironmentWithoutASearch) {
  sim::Shell shell(firmware, image, {u"marrowgate"});
  // 7 goes in and 5 comes back: only the bit of value 2 is cleared and the result is written back
  // once, and the next test's 0 coming back as 0 agrees.
  sim::shell_log.key_filter = 7;
  const Firmware::RunResult result = Attach();
  EXPECT_FALSE(result.exited);
  EXPECT_EQ(EFI_SUCCESS, result.status);
  EXPECT_EQ(&shell.shell_interface.record, AppGlobals.shell_interface);
  EXPECT_EQ(shell.environment.get(), AppGlobals.shell_environment);
  // No handle search took place, because the environment on the image itself qualified.
  EXPECT_TRUE(firmware.locate_handle_sizes.empty());
  // Every live block belongs to the simulated shell; the attach keeps none of its own.
  EXPECT_EQ(0u, firmware.LiveBlockCount() - shell.shell_interface.Blocks().size());
  EXPECT_EQ(1, sim::shell_log.page_break_calls);
  EXPECT_EQ(std::vector<uint32_t>{5}, sim::shell_log.key_filter_writes);
}

TEST_F(StartupTest, KeyFilterZeroIsWrittenBackAsZero) {
  sim::Shell shell(firmware, image, {u"marrowgate"});
  sim::shell_log.key_filter = 0;
  EXPECT_FALSE(Attach().exited);
  EXPECT_EQ(std::vector<uint32_t>{0}, sim::shell_log.key_filter_writes);
}

// An environment that qualifies but leaves one of its three members null
// does without that step; nothing is called through null.
TEST(AttachShell, NullEnvironmentMembersAreStepsLeftOut) {
  struct Case {
    const char* name;
    void (*clear)(EFI_SHELL_ENVIRONMENT2*);
    int page_break_calls;
    std::vector<uint32_t> key_filter_writes;
  };
  // Without GetKeyFilter there is no value to write back, so no write happens; in both key filter
  // rows the page break is still disabled once.
  const Case cases[] = {
      {"no page break", [](EFI_SHELL_ENVIRONMENT2* e) { e->DisablePageBreak = nullptr; }, 0, {5}},
      {"no key filter read", [](EFI_SHELL_ENVIRONMENT2* e) { e->GetKeyFilter = nullptr; }, 1, {}},
      {"no key filter write", [](EFI_SHELL_ENVIRONMENT2* e) { e->SetKeyFilter = nullptr; }, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Firmware fw;
    EFI_HANDLE img = fw.NewImageHandle();
    sim::Shell shell(fw, img, {u"marrowgate"});
    sim::shell_log.key_filter = 7;
    c.clear(shell.environment.get());
    const Firmware::RunResult result = fw.Run([&] { return AttachShell(img, fw.system_table()); });
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(EFI_SUCCESS, result.status);
    EXPECT_EQ(shell.environment.get(), AppGlobals.shell_environment);
    EXPECT_EQ(c.page_break_calls, sim::shell_log.page_break_calls);
    EXPECT_EQ(c.key_filter_writes, sim::shell_log.key_filter_writes);
  }
}

// Every way AttachShell can end the image, and the environment it binds otherwise.
TEST(AttachShell, BindingTable) {
  struct Case {
    const char* name;
    bool shell_interface;
    int own_major;  // -1: no environment on the image
    bool own_signature;
    std::vector<int> others;  // majors of environments on other handles; 0 = version 0
    bool others_signature;
    bool exhaust_pool;
    bool exited;
    EFI_STATUS status;
    int bound;  // index into others of the bound environment, -1 for the image's own
  };
  // A qualifying environment needs a nonzero major version and the right signature: version 0 or a
  // wrong signature on the image's own sends the search to other handles, which binds the first
  // that qualifies in handle order, while a missing Shell Interface ends the image with
  // EFI_UNSUPPORTED even though a good environment is present.
  const Case cases[] = {
      {"no shell interface", false, 2, true, {}, true, false, true, EFI_UNSUPPORTED, 0},
      {"own qualifies", true, 2, true, {3}, true, false, false, EFI_SUCCESS, -1},
      {"own version 0, search finds first",
       true,
       0,
       true,
       {1, 5},
       true,
       false,
       false,
       EFI_SUCCESS,
       0},
      {"own version 0, later qualifies", true, 0, true, {0, 2}, true, false, false, EFI_SUCCESS, 1},
      {"own wrong signature", true, 2, false, {2}, true, false, false, EFI_SUCCESS, 0},
      {"none anywhere else", true, -1, true, {}, true, false, true, EFI_NOT_FOUND, 0},
      {"none qualifies", true, 0, true, {2, 3}, false, false, true, EFI_NOT_FOUND, 0},
      {"no pool for the search", true, 0, true, {2}, true, true, true, EFI_OUT_OF_RESOURCES, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Firmware fw;
    EFI_HANDLE img = fw.NewImageHandle();
    sim::ShellInterface shell_interface(fw, {u"marrowgate"});
    if (c.shell_interface) fw.Install(img, SHELL_INTERFACE_PROTOCOL_GUID, &shell_interface.record);
    std::unique_ptr<EFI_SHELL_ENVIRONMENT2> own =
        sim::MakeShellEnvironment(c.own_major < 0 ? 0 : c.own_major, c.own_signature);
    if (c.own_major >= 0) fw.Install(img, SHELL_ENVIRONMENT_PROTOCOL_GUID, own.get());
    std::vector<std::unique_ptr<EFI_SHELL_ENVIRONMENT2>> others;
    for (int major : c.others) {
      others.push_back(sim::MakeShellEnvironment(major, c.others_signature));
      fw.Install(fw.NewHandle(), SHELL_ENVIRONMENT_PROTOCOL_GUID, others.back().get());
    }
    // In the one row that sets this, the image's own environment does not qualify, so the failing
    // allocation is the search's handle buffer and the image ends with EFI_OUT_OF_RESOURCES.
    if (c.exhaust_pool) fw.FailAllocation(1);
    // Taken after setup so only blocks left behind by the attach itself would change the count.
    const size_t blocks_before = fw.LiveBlockCount();

    const Firmware::RunResult result = fw.Run([&] { return AttachShell(img, fw.system_table()); });
    EXPECT_EQ(c.exited, result.exited);
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(blocks_before, fw.LiveBlockCount());  // the handle buffer is freed
    EXPECT_EQ(0, fw.bad_frees);
    if (!c.exited) {
      EXPECT_EQ(c.bound < 0 ? own.get() : others[c.bound].get(), AppGlobals.shell_environment);
      // DisablePageBreak is called once on every path that binds and never when the image ends.
      EXPECT_EQ(1, sim::shell_log.page_break_calls);
    } else {
      EXPECT_EQ(0, sim::shell_log.page_break_calls);
    }
  }
}

TEST_F(StartupTest, DropEmptyArgumentsKeepsArgumentInfoAligned) {
  // The empty middle argument is dropped; the old vector, strings and info array are all freed,
  // and the dropped argument's info entry goes with it so the array stays aligned with the vector.
  sim::Shell shell(firmware, image, {u"marrowgate", u"", u"CDROM"});
  const std::vector<const void*> old_blocks = shell.shell_interface.Blocks();
  ASSERT_FALSE(Attach().exited);

  EXPECT_EQ(EFI_SUCCESS, DropEmptyArguments());
  EXPECT_EQ((std::vector<std::u16string>{u"marrowgate", u"CDROM"}),
            shell.shell_interface.Arguments());
  EXPECT_EQ((std::vector<uint32_t>{0x100, 0x102}), shell.shell_interface.ArgumentInfo());
  for (const void* block : old_blocks) EXPECT_FALSE(firmware.IsLive(block));
  // What is left is exactly the new vector, strings and argument-info array.
  EXPECT_EQ(4u, firmware.LiveBlockCount());
  for (const void* block : shell.shell_interface.Blocks()) EXPECT_TRUE(firmware.IsLive(block));
}

// The rebuild allocates even when nothing is dropped, so the shell's original blocks are all
// replaced by the same number of new ones.
TEST_F(StartupTest, DropEmptyArgumentsCopiesEvenWhenNothingIsEmpty) {
  sim::Shell shell(firmware, image, {u"marrowgate", u"CDROM"});
  const std::vector<const void*> old_blocks = shell.shell_interface.Blocks();
  ASSERT_FALSE(Attach().exited);
  EXPECT_EQ(EFI_SUCCESS, DropEmptyArguments());
  EXPECT_EQ((std::vector<std::u16string>{u"marrowgate", u"CDROM"}),
            shell.shell_interface.Arguments());
  for (const void* block : old_blocks) EXPECT_FALSE(firmware.IsLive(block));
  EXPECT_EQ(old_blocks.size(), firmware.LiveBlockCount());
}

TEST(DropEmptyArguments, LeavesTheShellUnchangedOnPoolExhaustion) {
  // Allocations: vector, argument-info array, then one copy per non-empty argument.
  for (int failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE(failing);
    Firmware fw;
    EFI_HANDLE img = fw.NewImageHandle();
    sim::Shell shell(fw, img, {u"marrowgate", u"", u"CDROM"});
    ASSERT_FALSE(fw.Run([&] { return AttachShell(img, fw.system_table()); }).exited);
    const EFI_SHELL_INTERFACE before = shell.shell_interface.record;
    const std::vector<const void*> old_blocks = shell.shell_interface.Blocks();
    // Each round fails a different one of the four allocations listed above, up to the last string
    // copy; the shell record must come out exactly as before, and every block allocated so far
    // must be released.
    fw.FailAllocation(failing);

    EXPECT_EQ(EFI_OUT_OF_RESOURCES, DropEmptyArguments());
    EXPECT_EQ(before.Argv, shell.shell_interface.record.Argv);
    EXPECT_EQ(before.Argc, shell.shell_interface.record.Argc);
    EXPECT_EQ(before.ArgInfo, shell.shell_interface.record.ArgInfo);
    EXPECT_EQ(old_blocks.size(), fw.LiveBlockCount());
    for (const void* block : old_blocks) EXPECT_TRUE(fw.IsLive(block));
    EXPECT_EQ(0, fw.bad_frees);
  }
}

// Which shell is bound: the older one first, else today's, else the image ends.
TEST(AttachShell, OlderShellFirstThenShellParameters) {
  struct Case {
    const char* name;
    bool older_shell;
    bool shell_parameters;
    bool exited;
    EFI_STATUS status;
  };
  // With both present the older shell wins and Shell Parameters is left unbound; with neither, the
  // image ends with the status of the failed Shell Interface lookup.
  const Case cases[] = {
      {"both: the older shell keeps its binding", true, true, false, EFI_SUCCESS},
      {"only Shell Parameters", false, true, false, EFI_SUCCESS},
      {"neither: ends with the Shell Interface lookup's status", false, false, true,
       EFI_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Firmware fw;
    EFI_HANDLE img = fw.NewImageHandle();
    std::optional<sim::Shell> shell;
    if (c.older_shell) shell.emplace(fw, img, std::vector<std::u16string>{u"marrowgate"});
    std::optional<sim::ShellParameters> parameters;
    if (c.shell_parameters) parameters.emplace(fw, img, std::vector<std::u16string>{u"x"});

    const Firmware::RunResult result = fw.Run([&] { return AttachShell(img, fw.system_table()); });
    EXPECT_EQ(c.exited, result.exited);
    EXPECT_EQ(c.status, result.status);
    if (c.exited) continue;
    EXPECT_EQ(shell ? &shell->shell_interface.record : nullptr, AppGlobals.shell_interface);
    EXPECT_EQ(shell ? nullptr : &parameters->record, AppGlobals.shell_parameters);
    // Today's shell has no environment: no page break or key filter step.
    EXPECT_EQ(shell ? 1 : 0, sim::shell_log.page_break_calls);
    EXPECT_EQ(shell ? 1u : 0u, sim::shell_log.key_filter_writes.size());
  }
}

TEST(DropEmptyArguments, ReadsShellParametersThroughAVectorOfItsOwn) {
  Firmware fw;
  EFI_HANDLE img = fw.NewImageHandle();
  // As today's shell passes `marrowgate.efi "" CDROM ""`.
  sim::ShellParameters parameters(fw, img, {u"FS0:\\marrowgate.efi", u"", u"CDROM", u""});
  ASSERT_FALSE(fw.Run([&] { return AttachShell(img, fw.system_table()); }).exited);

  ASSERT_EQ(EFI_SUCCESS, DropEmptyArguments());
  // Two of the four entries are empty, so two remain.
  ASSERT_EQ(2u, AppGlobals.argument_count);
  EXPECT_EQ(std::u16string(u"FS0:\\marrowgate.efi"), AppGlobals.argument_vector[0]);
  EXPECT_EQ(std::u16string(u"CDROM"), AppGlobals.argument_vector[1]);
  // The shell's own record and vector are never written; the library builds a vector of its own.
  EXPECT_TRUE(parameters.Untouched());
  // One block more than the shell's: the new vector, which points at the shell's strings rather
  // than at copies of them.
  EXPECT_EQ(parameters.Blocks().size() + 1, fw.LiveBlockCount());

  // Frees that vector alone and zeroes the count.
  ReleaseArguments();
  EXPECT_EQ(0u, AppGlobals.argument_count);
  EXPECT_EQ(parameters.Blocks().size(), fw.LiveBlockCount());
  EXPECT_TRUE(parameters.Untouched());
  EXPECT_EQ(0, fw.bad_frees);
}

TEST(DropEmptyArguments, ShellParametersWithoutPoolLeaveNothingBehind) {
  Firmware fw;
  EFI_HANDLE img = fw.NewImageHandle();
  sim::ShellParameters parameters(fw, img, {u"marrowgate", u"CDROM"});
  ASSERT_FALSE(fw.Run([&] { return AttachShell(img, fw.system_table()); }).exited);
  fw.FailAllocation(1);
  EXPECT_EQ(EFI_OUT_OF_RESOURCES, DropEmptyArguments());
  EXPECT_EQ(parameters.Blocks().size(), fw.LiveBlockCount());
  EXPECT_TRUE(parameters.Untouched());
}

// The older shell's vector is ours after the rebuild and stays with the shell.
TEST_F(StartupTest, ReleaseArgumentsLeavesTheOlderShellsVector) {
  sim::Shell shell(firmware, image, {u"marrowgate", u"CDROM"});
  ASSERT_FALSE(Attach().exited);
  ASSERT_EQ(EFI_SUCCESS, DropEmptyArguments());
  // With the older shell the rebuilt vector is written into the shell's record, and
  // argument_vector points at that same block, so ReleaseArguments must leave it to the shell.
  EXPECT_EQ(shell.shell_interface.record.Argv, AppGlobals.argument_vector);
  ReleaseArguments();
  for (const void* block : shell.shell_interface.Blocks()) EXPECT_TRUE(firmware.IsLive(block));
}

// A lookup that succeeds with a null interface counts as not found, with the
// status of not found.
TEST(StartupLies, NullInterfacesCountAsNotFound) {
  enum class Null { kShellInterface, kOwnEnvironment, kLoadedImage, kShellParameters };
  struct Case {
    const char* name;
    Null null;
    bool other_environment;  // a qualifying environment on another handle
    bool exited;
    EFI_STATUS status;
  };
  // A null own environment is treated like a missing one, so the search on other handles decides
  // the outcome.
  const Case cases[] = {
      {"shell interface", Null::kShellInterface, true, true, EFI_UNSUPPORTED},
      {"own environment, none elsewhere", Null::kOwnEnvironment, false, true, EFI_NOT_FOUND},
      {"own environment, one elsewhere", Null::kOwnEnvironment, true, false, EFI_SUCCESS},
      {"loaded image", Null::kLoadedImage, false, false, EFI_SUCCESS},
      // Without the older shell: ends with the Shell Interface lookup's status.
      {"shell parameters", Null::kShellParameters, false, true, EFI_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Firmware fw;
    // For the loaded-image row the image is a plain handle with a null loaded-image interface, so
    // the pool type must stay EfiBootServicesData.
    EFI_HANDLE img = c.null == Null::kLoadedImage ? fw.NewHandle() : fw.NewImageHandle();
    if (c.null == Null::kLoadedImage) fw.Install(img, EFI_LOADED_IMAGE_PROTOCOL_GUID, nullptr);
    sim::ShellInterface shell_interface(fw, {u"marrowgate"});
    std::unique_ptr<EFI_SHELL_ENVIRONMENT2> own = sim::MakeShellEnvironment();
    if (c.null == Null::kShellParameters) {
      fw.Install(img, EFI_SHELL_PARAMETERS_PROTOCOL_GUID, nullptr);
    } else {
      fw.Install(img, SHELL_INTERFACE_PROTOCOL_GUID,
                 c.null == Null::kShellInterface ? nullptr : &shell_interface.record);
      fw.Install(img, SHELL_ENVIRONMENT_PROTOCOL_GUID,
                 c.null == Null::kOwnEnvironment ? nullptr : own.get());
    }
    std::unique_ptr<EFI_SHELL_ENVIRONMENT2> other = sim::MakeShellEnvironment();
    if (c.other_environment)
      fw.Install(fw.NewHandle(), SHELL_ENVIRONMENT_PROTOCOL_GUID, other.get());

    const Firmware::RunResult result = fw.Run([&] { return AttachShell(img, fw.system_table()); });
    EXPECT_EQ(c.exited, result.exited);
    EXPECT_EQ(c.status, result.status);
    if (!c.exited) {
      EXPECT_NE(nullptr, AppGlobals.shell_environment);
      EXPECT_EQ(1, sim::shell_log.page_break_calls);
    }
    EXPECT_EQ(c.null == Null::kLoadedImage ? EfiBootServicesData : EfiLoaderData,
              AppGlobals.pool_memory_type);
    EXPECT_EQ(0, fw.bad_frees);
  }
}

// A shell whose argument record holds less than it says: null entries are
// empty arguments, a missing argument-info array gives zero entries, and a
// missing vector holds no arguments. Nothing the shell did not give is freed.
TEST(StartupLies, ArgumentRecordsWithHoles) {
  enum class Hole { kNullEntries, kNoArgumentInfo, kNoVector };
  struct Case {
    const char* name;
    Hole hole;
    std::vector<std::u16string> arguments;
    std::vector<std::u16string> kept;
    std::vector<uint32_t> info;
  };
  const Case cases[] = {
      {"null entries",
       Hole::kNullEntries,
       {u"marrowgate", u"x", u"CDROM", u"y"},
       {u"marrowgate", u"CDROM"},
       {0x100, 0x102}},
      {"no argument-info array",
       Hole::kNoArgumentInfo,
       {u"marrowgate", u"", u"CDROM"},
       {u"marrowgate", u"CDROM"},
       {0, 0}},
      {"no vector", Hole::kNoVector, {u"marrowgate", u"CDROM"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Firmware fw;
    EFI_HANDLE img = fw.NewImageHandle();
    sim::Shell shell(fw, img, c.arguments);
    sim::ShellInterface& record = shell.shell_interface;
    // The holes are made before the attach, so AttachShell and the rebuild both see the damaged
    // record.
    switch (c.hole) {
      case Hole::kNullEntries:
        record.NullArgument(1);
        record.NullArgument(3);
        break;
      case Hole::kNoArgumentInfo:
        record.DropArgumentInfo();
        break;
      case Hole::kNoVector:
        record.DropVector();
        break;
    }
    ASSERT_FALSE(fw.Run([&] { return AttachShell(img, fw.system_table()); }).exited);
    const std::vector<const void*> old_blocks = record.Blocks();

    EXPECT_EQ(EFI_SUCCESS, DropEmptyArguments());
    EXPECT_EQ(c.kept.size(), record.record.Argc);
    EXPECT_EQ(c.kept, record.Arguments());
    // With no info array in the shell, the rebuilt one holds a zero for each kept argument.
    EXPECT_EQ(c.info, record.ArgumentInfo());
    for (const void* block : old_blocks) EXPECT_FALSE(fw.IsLive(block));
    std::vector<const void*> live = fw.LiveBlocks();
    std::vector<const void*> kept_blocks = record.Blocks();
    // Both lists are sorted so they compare as sets: the only live blocks left are those the
    // rebuilt record holds, which shows the old ones were freed and nothing else remains.
    std::sort(live.begin(), live.end());
    std::sort(kept_blocks.begin(), kept_blocks.end());
    EXPECT_EQ(kept_blocks, live);
    EXPECT_EQ(0, fw.bad_frees);
  }
}

// Today's shell with holes in its vector: null entries are empty arguments
// and no vector holds no arguments; the shell's record is never written.
TEST(StartupLies, ShellParametersWithHoles) {
  struct Case {
    const char* name;
    std::vector<size_t> null_entries;
    bool no_vector;
    std::vector<std::u16string> kept;
  };
  const Case cases[] = {
      {"null entries", {1, 3}, false, {u"marrowgate", u"CDROM"}},
      {"no vector", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Firmware fw;
    EFI_HANDLE img = fw.NewImageHandle();
    sim::ShellParameters parameters(fw, img, {u"marrowgate", u"x", u"CDROM", u"y"});
    // Nulling entries 1 and 3 leaves the same two arguments the older-shell table keeps.
    for (size_t index : c.null_entries) parameters.NullArgument(index);
    if (c.no_vector) parameters.DropVector();
    ASSERT_FALSE(fw.Run([&] { return AttachShell(img, fw.system_table()); }).exited);

    ASSERT_EQ(EFI_SUCCESS, DropEmptyArguments());
    std::vector<std::u16string> kept;
    for (UINTN i = 0; i < AppGlobals.argument_count; ++i)
      kept.emplace_back(AppGlobals.argument_vector[i]);
    EXPECT_EQ(c.kept, kept);
    // Releasing the library's vector brings the block count back to the shell's own blocks.
    ReleaseArguments();
    EXPECT_TRUE(parameters.Untouched());
    EXPECT_EQ(parameters.Blocks().size(), fw.LiveBlockCount());
    EXPECT_EQ(0, fw.bad_frees);
  }
}

}  // namespace
