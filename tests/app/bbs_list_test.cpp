// bbslist end to end against the simulated firmware: the listing of a
// table with every kind of row, descriptions that lie, an empty table, the
// start-up failures (the command's messages and statuses), pool failures,
// and a table left as it was.
#include "app/bbs_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/bbs_selection.h"
#include "app/command.h"
#include "print/renderers.h"
#include "runtime/collation.h"
#include "strings/message_table.h"
#include "tests/app/process_state.h"
#include "tests/sim/firmware.h"
#include "tests/sim/firmware_fixture.h"
#include "tests/sim/hii_sim.h"
#include "tests/sim/legacy_bios_sim.h"
#include "tests/sim/low_memory_sim.h"
#include "tests/sim/shell_sim.h"

namespace {

using namespace efi;
using namespace mg;

// Status flags: enabled, failed, and MediaPresent none/unknown/bootable/reserved.
constexpr uint16_t kOn = 0x0100;
constexpr uint16_t kFailed = 0x0200;
// MediaPresent is the two-bit field from bit 10, so a flags value without one of these three reads
// as "none"; kFailed alone (0x0200) gives entry 3 its "none".
constexpr uint16_t kUnknownMedia = 1 << 10;
constexpr uint16_t kBootable = 2 << 10;
constexpr uint16_t kReservedMedia = 3 << 10;

// One BBS row. The priority and type pairs go to the LegacyBios simulation's constructor, and
// ListRun copies the other fields into the built row. A segment and offset of 0 make the 0000:0000
// pointer, which shows as "-".
struct Entry {
  uint16_t priority;
  uint16_t type;
  uint32_t bus = 0, device = 0, function = 0;
  uint16_t flags = 0;
  uint16_t segment = 0, offset = 0;  // of the description
};

// Where the sample's descriptions lie, with what.
struct Text {
  // Linear address in the first MiB, which is segment * 16 + offset: 0xF000:0x8000 lands at
  // 0xF8000. The bytes are written as they are, so a text ends only where it holds an explicit 0.
  uint32_t address;
  std::string bytes;
};

// 70 bytes with no terminator, longer than the 64 characters a description shows. Entry 4
// (0x1234:0x0010, that is 0x12350) prints 64 of them.
const std::string kLong(70, 'x');

// One of each: every priority mark, numbers, ignored entries, a type no
// keyword names, PCI numbers out of range, every flag, and descriptions
// good, missing, empty, cut, past 1 MiB and with bytes that are not text.
const std::vector<Entry> kSample = {
    {0xFFFF, 1, 0, 0, 0, kOn, 0xF000, 0x8000},  // ignored: no row, FD none
    {0xFFFD, 2, 0, 1, 1, kOn | kUnknownMedia},
    {0, 2, 0, 1, 1, kOn | kBootable, 0xF000, 0x8000},
    {0xFFFC, 3, 0, 0x1F, 2, kFailed, 0xF000, 0x8010},
    {2, 3, 0, 0x1F, 2, kOn | kReservedMedia, 0x1234, 0x0010},
    {0xFFFE, 5, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, kOn | kUnknownMedia, 0x0000, 0x0600},
    {7, 0x0010, 0x100, 0, 0, 0, 0xFFFF, 0x0010},
    {0xFFFE, 0x80, 2, 0, 0, kOn | kFailed | kBootable, 0xF000, 0x8020},
    {0xFFFF, 6, 3, 0, 0, kOn},  // ignored: NET none
};
const std::vector<Text> kSampleTexts = {
    {0xF8000, std::string("ATA-0 Master\0", 13)},
    {0xF8010, std::string("CD\tROM\x80\x7F\0", 9)},
    {0x12350, kLong},
    {0x00600, std::string("\x01\xFF\0", 3)},
};

// Rows are numbered by table index, with the ignored priority 0xFFFF rows (index 0 and 8) omitted,
// so the first row is 1. The PCI bus 0xFFFFFFFF and bus 0x100 print "-", and 0xFFFF:0x0010 lies at
// 0x100000, past 1 MiB, so entry 6 prints "-".
const std::u16string kSampleListing =
    u"BBS table: 9 entries; those not marked ignore:\r\n"
    u"Entry Class  Priority      PCI     Enabled Failed Media    Description\r\n"
    u"    1 HD     lowest        00:01.1 yes     no     unknown  -\r\n"
    u"    2 HD     0 (first)     00:01.1 yes     no     bootable ATA-0 Master\r\n"
    u"    3 CDROM  do not boot   00:1F.2 no      yes    none     CD.ROM..\r\n"
    u"    4 CDROM  2             00:1F.2 yes     no     reserved "
    u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n"
    u"    5 USB    unprioritised -       yes     no     unknown  ..\r\n"
    u"    6 0x0010 7             -       no      no     none     -\r\n"
    u"    7 BEV    unprioritised 02:00.0 yes     yes    bootable -\r\n"
    u"marrowgate <class> would start:\r\n"
    u"  FD      none\r\n"
    u"  HD      entry 2\r\n"
    u"  CDROM   entry 4\r\n"
    u"  PCMCIA  none\r\n"
    u"  USB     entry 5\r\n"
    u"  NET     none\r\n"
    u"  BEV     entry 7\r\n";

// With no rows, only the two headings and a "none" for every class remain.
const std::u16string kEmptyListing =
    u"BBS table: 0 entries; those not marked ignore:\r\n"
    u"Entry Class  Priority      PCI     Enabled Failed Media    Description\r\n"
    u"marrowgate <class> would start:\r\n"
    u"  FD      none\r\n"
    u"  HD      none\r\n"
    u"  CDROM   none\r\n"
    u"  PCMCIA  none\r\n"
    u"  USB     none\r\n"
    u"  NET     none\r\n"
    u"  BEV     none\r\n";

using app_test::ResetProcessState;

// Which shell protocol hands the image its arguments.
enum class Binding { kShellInterface, kShellParameters };
using ImageEntry = decltype(&BbsListMain);

// A firmware with a shell that started an image with `arguments`, an HII
// database, the first MiB and (unless taken away) a CSM over `entries`.
struct ListRun {
  // ResetProcessState runs before anything else, so the registered message list and the located
  // HII protocols of an earlier run cannot carry into this one. With csm false, bios stays empty
  // and TableBytes must not be called.
  ListRun(const std::vector<std::u16string>& arguments, const std::vector<Entry>& entries,
          const std::vector<Text>& texts = {}, Binding binding = Binding::kShellParameters,
          bool csm = true) {
    ResetProcessState();
    if (binding == Binding::kShellInterface) {
      shell.emplace(firmware, image, arguments);
    } else {
      parameters.emplace(firmware, image, arguments);
    }
    if (!csm) return;
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    for (const Entry& e : entries) pairs.emplace_back(e.priority, e.type);
    bios.emplace(firmware, pairs);
    for (size_t i = 0; i < entries.size(); ++i) {
      BBS_TABLE& row = bios->table[i];
      row.Bus = entries[i].bus;
      row.Device = entries[i].device;
      row.Function = entries[i].function;
      row.StatusFlags = entries[i].flags;
      row.DescStringSegment = entries[i].segment;
      row.DescStringOffset = entries[i].offset;
    }
    // Texts are written after the table, at addresses the rows' segment:offset pairs point to.
    for (const Text& text : texts) low_memory.Write(text.address, text.bytes);
  }
  // Reset again, so the next test starts from unset globals even if this one failed midway.
  ~ListRun() { ResetProcessState(); }

  sim::Firmware::RunResult Run(ImageEntry entry = BbsListMain) {
    return firmware.Run([&] { return entry(image, firmware.system_table()); });
  }

  // Every byte of the table, BootPriority included, for comparing the table before and after a run
  // that must not write it.
  std::vector<uint8_t> TableBytes() const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(bios->table.data());
    return {bytes, bytes + bios->table.size() * sizeof(BBS_TABLE)};
  }

  // Only what belongs to the shell is left in pool, and no list registered.
  void ExpectCleanEnd() const {
    // Sorted, so that the comparison with the firmware's live blocks does not depend on the order
    // in which the shell allocated them. An HII live count of 0 means the last close removed the
    // message list.
    std::vector<const void*> shell_blocks =
        shell ? shell->shell_interface.Blocks() : parameters->Blocks();
    std::sort(shell_blocks.begin(), shell_blocks.end());
    EXPECT_EQ(shell_blocks, firmware.LiveBlocks());
    EXPECT_EQ(0, firmware.bad_frees);
    EXPECT_EQ(0u, hii.LiveCount());
  }

  // Declared first, so it is constructed before the members below that take it and destroyed after
  // them.
  sim::Firmware firmware;
  EFI_HANDLE image = firmware.NewImageHandle();
  std::optional<sim::Shell> shell;
  std::optional<sim::ShellParameters> parameters;
  sim::HiiDatabase hii{firmware};
  sim::LowMemory low_memory;
  std::optional<sim::LegacyBios> bios;
};

TEST(BbsList, SampleTableUnderBothShells) {
  for (Binding binding : {Binding::kShellInterface, Binding::kShellParameters}) {
    SCOPED_TRACE(binding == Binding::kShellInterface ? "older shell" : "shell parameters");
    ListRun run({u"bbslist"}, kSample, kSampleTexts, binding);
    // The table is taken before the run; a listing that changed any priority would fail the
    // comparison below.
    const std::vector<uint8_t> before = run.TableBytes();
    const sim::Firmware::RunResult result = run.Run();
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(EFI_SUCCESS, result.status);
    EXPECT_EQ(kSampleListing, run.firmware.console.Text());
    EXPECT_EQ(before, run.TableBytes()) << "the listing wrote the table";
    // One GetBbsInfo call and no boot call show that the listing reads the table once and starts
    // nothing.
    EXPECT_EQ(1, run.bios->get_bbs_info_calls);
    EXPECT_EQ(0, run.bios->boot_calls);
    run.ExpectCleanEnd();
  }
}

// The keyword lines say what the command does: each named entry is the one
// SelectBbsEntry gives priority 0, and "none" is where it finds nothing.
TEST(BbsList, KeywordLinesAgreeWithTheCommandsSelection) {
  // The expected lines come from the command's own selection, not from a copied listing, so both
  // must change together.
  ListRun run({u"bbslist"}, kSample, kSampleTexts);
  run.Run();
  const std::u16string text = run.firmware.console.Text();
  for (const DeviceClass& row : DeviceClassTable) {
    // Each class gets a fresh copy, because SelectBbsEntry writes priorities into the table it is
    // given.
    std::vector<BBS_TABLE> copy = run.bios->table;
    const EFI_STATUS selected =
        SelectBbsEntry(row.device_type, static_cast<uint16_t>(copy.size()), copy.data());
    std::u16string line = u"  " + std::u16string(row.keyword);
    line.resize(10, u' ');
    if (selected == EFI_SUCCESS) {
      const auto chosen = std::find_if(copy.begin(), copy.end(),
                                       [](const BBS_TABLE& e) { return e.BootPriority == 0; });
      // A single digit is enough because the sample has 9 rows, indices 0 to 8.
      line += u"entry " + std::u16string(1, static_cast<char16_t>(u'0' + (chosen - copy.begin())));
    } else {
      line += u"none";
    }
    EXPECT_NE(std::u16string::npos, text.find(line + u"\r\n")) << sim::Show(line);
  }
}

TEST(BbsList, EmptyTable) {
  struct Case {
    const char* name;
    bool null_table;
  };
  // A count of 0 with a null table must still succeed and print the empty listing, not the "Can
  // not locate" message.
  for (const Case& c : {Case{"count 0", false}, Case{"count 0 and a null table", true}}) {
    SCOPED_TRACE(c.name);
    ListRun run({u"bbslist"}, {});
    run.bios->null_table = c.null_table;
    const sim::Firmware::RunResult result = run.Run();
    EXPECT_EQ(EFI_SUCCESS, result.status);
    EXPECT_EQ(kEmptyListing, run.firmware.console.Text());
    run.ExpectCleanEnd();
  }
}

// Whatever stops the listing before it starts stops the command the same
// way: the same message and the same status, as both print them.
TEST(BbsList, StartUpFailuresEndAsTheCommandDoes) {
  struct Case {
    const char* name;
    std::u16string console;
    EFI_STATUS status;
    // The defaults describe a working CSM, so each case sets only what it breaks.
    bool legacy_bios = true;
    bool null_interface = false;
    EFI_STATUS get_bbs_info_status = EFI_SUCCESS;
    bool null_table = false;
  };
  const Case cases[] = {
      {.name = "no Legacy BIOS protocol",
       .console = u"marrowgate: Can not find the LegacyBios protocol.\r\n",
       .status = EFI_UNSUPPORTED,
       .legacy_bios = false},
      {.name = "the protocol located as a null interface",
       .console = u"marrowgate: Can not find the LegacyBios protocol.\r\n",
       .status = EFI_UNSUPPORTED,
       .legacy_bios = false,
       .null_interface = true},
      {.name = "GetBbsInfo fails",
       .console = u"marrowgate: Can not locate the BBS table.\r\n",
       .status = EFI_NOT_READY,
       .get_bbs_info_status = EFI_NOT_READY},
      {.name = "GetBbsInfo counts entries of a null table",
       .console = u"marrowgate: Can not locate the BBS table.\r\n",
       .status = EFI_NOT_FOUND,
       .null_table = true},
  };
  // Each case runs bbslist and "marrowgate CDROM" on the same firmware setup. The outputs are
  // indexed by the bool, so outputs[true] holds the bbslist output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string outputs[2];
    for (const bool lister : {true, false}) {
      ListRun run(lister ? std::vector<std::u16string>{u"bbslist"}
                         : std::vector<std::u16string>{u"marrowgate", u"CDROM"},
                  kSample, kSampleTexts, Binding::kShellParameters, c.legacy_bios);
      // A protocol installed with a null interface, and no simulated LegacyBios, must be treated
      // like no protocol at all.
      if (c.null_interface)
        run.firmware.Install(run.firmware.NewHandle(), EFI_LEGACY_BIOS_PROTOCOL_GUID, nullptr);
      if (run.bios) {
        run.bios->get_bbs_info_status = c.get_bbs_info_status;
        run.bios->null_table = c.null_table;
      }
      const sim::Firmware::RunResult result = run.Run(lister ? BbsListMain : EfiMain);
      EXPECT_EQ(c.status, result.status) << (lister ? "bbslist" : "marrowgate");
      outputs[lister] = run.firmware.console.Text();
      run.ExpectCleanEnd();
    }
    EXPECT_EQ(c.console, outputs[true]);
    EXPECT_EQ(outputs[false], outputs[true]);
  }
}

// Empty arguments are dropped before counting, so "bbslist", "", "" lists the table, while one
// non-empty extra argument is too many.
TEST(BbsList, ArgumentsAreRefusedEmptyOnesDropped) {
  struct Case {
    std::vector<std::u16string> arguments;
    EFI_STATUS status;
    std::u16string console;
  };
  const Case cases[] = {
      {{u"bbslist", u"CDROM"}, EFI_INVALID_PARAMETER, u"Marrowgate: Too many arguments\r\n"},
      {{u"bbslist", u"", u"x", u""}, EFI_INVALID_PARAMETER, u"Marrowgate: Too many arguments\r\n"},
      {{u"bbslist", u"", u""}, EFI_SUCCESS, kSampleListing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.size());
    ListRun run(c.arguments, kSample, kSampleTexts);
    const sim::Firmware::RunResult result = run.Run();
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.console, run.firmware.console.Text());
    run.ExpectCleanEnd();
  }
}

// The description pointer is the firmware's word only as far as the first
// MiB: every text must end, or be cut, below it.
TEST(ReadDescription, TextsAtTheirRealModeAddress) {
  struct Case {
    const char* name;
    uint16_t segment, offset;
    std::vector<Text> texts;
    std::u16string shown;  // empty: none
  };
  const std::string sixty_four(64, 'y');
  // "straddling 1 MiB" writes ABCD at 0xFFFFC without a terminator, so no end lies below 1 MiB and
  // nothing is shown. 0xFFFC0 plus 64 bytes reaches exactly 0x100000, so all 64 characters are
  // shown.
  const Case cases[] = {
      {"segment and offset add up", 0x1234, 0x0010, {{0x12350, std::string("Disk\0", 5)}}, u"Disk"},
      {"offset alone", 0, 0x0500, {{0x500, std::string("A\0", 2)}}, u"A"},
      {"0000:0000 is no pointer", 0, 0, {{0, std::string("Zero\0", 5)}}, u""},
      {"an empty text", 0x1000, 0, {}, u""},
      {"past 1 MiB", 0xFFFF, 0x0010, {}, u""},
      {"the last text below 1 MiB", 0xF000, 0xFFFC, {{0xFFFFC, std::string("ABC\0", 4)}}, u"ABC"},
      {"straddling 1 MiB", 0xF000, 0xFFFC, {{0xFFFFC, "ABCD"}}, u""},
      {"64 characters cut exactly at 1 MiB",
       0xF000,
       0xFFC0,
       {{0xFFFC0, sixty_four}},
       std::u16string(64, u'y')},
      {"no end within 64 characters", 0x2000, 0, {{0x20000, kLong}}, std::u16string(64, u'x')},
      {"bytes outside printable ASCII",
       0x2000,
       0,
       {{0x20000, std::string("\x1F \x7E\x7F\x80\xFF\t\r\n.\0", 11)}},
       u". ~......."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::LowMemory memory;
    for (const Text& text : c.texts) memory.Write(text.address, text.bytes);
    BBS_TABLE entry;
    // 0x5C fills the rest of the entry, so the read cannot lean on fields happening to be zero.
    std::memset(&entry, 0x5C, sizeof entry);
    entry.DescStringSegment = c.segment;
    entry.DescStringOffset = c.offset;
    CHAR16 text[kDescriptionLength + 1];
    // '#' marks units that are never written; the result must still end right after the shown
    // text.
    std::fill(std::begin(text), std::end(text), u'#');
    EXPECT_EQ(!c.shown.empty(), ReadDescription(entry, text));
    EXPECT_EQ(c.shown, std::u16string(text));
  }
}

// Pool failing at each allocation in turn: the run never claims success
// with lines missing, prints no line a clean run does not, and leaves
// nothing behind.
TEST(BbsList, EveryAllocationFailureEndsTheRunCleanly) {
  // The clean run counts its allocations, and the loop below fails each one in turn, from the
  // first to the last.
  int clean_allocations = 0;
  {
    ListRun clean({u"bbslist"}, kSample, kSampleTexts);
    const int before = clean.firmware.allocations;
    ASSERT_EQ(EFI_SUCCESS, clean.Run().status);
    clean_allocations = clean.firmware.allocations - before;
  }
  // A floor on the count, so a run that allocates almost nothing does not pass the loop trivially.
  ASSERT_GT(clean_allocations, 20);
  for (int k = 1; k <= clean_allocations; ++k) {
    SCOPED_TRACE(k);
    ListRun run({u"bbslist"}, kSample, kSampleTexts);
    run.firmware.FailAllocation(k);
    const sim::Firmware::RunResult result = run.Run();
    EXPECT_FALSE(result.exited);
    const std::u16string text = run.firmware.console.Text();
    if (result.status == EFI_SUCCESS) {
      EXPECT_EQ(kSampleListing, text);
    } else {
      // Only these two statuses count as failing for want of pool.
      EXPECT_TRUE(result.status == EFI_OUT_OF_RESOURCES || result.status == EFI_ABORTED)
          << std::hex << result.status;
      // Whole lines of the clean listing only, each at most once, in order.
      size_t from = 0;
      // Every complete line printed must appear in the clean listing at or after where the
      // previous line matched. This keeps the order and rules out a line printed twice.
      for (size_t start = 0, end; (end = text.find(u"\r\n", start)) != std::u16string::npos;
           start = end + 2) {
        const std::u16string line = text.substr(start, end - start + 2);
        const size_t at = kSampleListing.find(line, from);
        ASSERT_NE(std::u16string::npos, at) << sim::Show(line);
        from = at + line.size();
      }
    }
    run.ExpectCleanEnd();
  }
}

}  // namespace
