// Whole paths as text: joining rules, the firmware's converter, and what
// an exhausted pool leaves behind.
#include "devpath/path_text.h"

#include "efi/device_path_to_text.h"
#include "tests/devpath/devpath_fixture.h"
#include "tests/sim/device_path_to_text_sim.h"

namespace devpath_test {
namespace {

// A BBS node of length 9, type 3 and an empty description, then the end-entire node. Its built-in
// text BBS-CDROM() differs from every converter answer used below, so each test can tell which
// path produced the text.
#define COMMAND_PATH "05 01 09 00 03 00 00 00 00 7F FF 04 00"
// PCI_1 and PCI_2 differ only in their last byte and render as Pci(1|0) and Pci(2|0).
#define PCI_1 "01 01 06 00 00 01"
#define PCI_2 "01 01 06 00 00 02"
// Spaces on both sides so the end-instance node can sit between two nodes' hex.
#define END_INSTANCE " 7F 01 04 00 "
#define END " 7F FF 04 00"
// Flow control value 3 has no text, so this node tests how slashes are joined around an empty node
// text.
#define FLOW_3 "03 0A 18 00 {37499A9D-542F-4C89-A026-35DA142094E4} 03 00 00 00"
// Two UTF-16 spaces and a terminator: 4 + 4 + 2 = 10 bytes. Trimming leaves an empty text.
#define SPACES "04 04 0A 00 u'  ' 00 00"

struct RenderCase {
  const char* name;
  const char* path;
  std::u16string text;
};

// From these cases: a node other than an end-instance gets a slash before it only when the text so
// far is non-empty, so leading empty texts add nothing, while an empty text after other text still
// leaves its slash. An end-instance node adds a comma with no slash.
TEST_F(DevicePathTest, NodeTextsAreJoinedBySlashesAndInstancesByCommas) {
  // The last case's length bytes 03 01 give 0x103 = 259, which is 4 + 16 + 238 + 1. Its 239 data
  // bytes print as two hex digits each: 476 zeros, then FF.
  const RenderCase cases[] = {
      {"empty path", END, u""},
      {"the command's path", COMMAND_PATH, u"BBS-CDROM()"},
      {"three nodes",
       "02 01 0C 00 D0 41 03 0A 00 00 00 00 | 01 01 06 00 02 1F | 03 01 08 00 00 00 00 00" END,
       u"Acpi(PNP0A03,0)/Pci(1F|2)/Ata(Primary,Master)"},
      {"two instances", PCI_1 END_INSTANCE PCI_2 END, u"Pci(1|0),/Pci(2|0)"},
      {"three instances", PCI_1 END_INSTANCE PCI_2 END_INSTANCE PCI_1 END,
       u"Pci(1|0),/Pci(2|0),/Pci(1|0)"},
      {"empty instances", PCI_1 END_INSTANCE END_INSTANCE PCI_2 END, u"Pci(1|0),,/Pci(2|0)"},
      {"a leading end-instance node", END_INSTANCE PCI_1 END, u",/Pci(1|0)"},
      {"unknown messaging node", PCI_1 " 03 14 08 00 00*4 " PCI_2 END, u"Pci(1|0)/?/Pci(2|0)"},
      {"unknown end node", PCI_1 " 7F 05 04 00 " PCI_2 END, u"Pci(1|0)/?/Pci(2|0)"},
      {"empty text after a node keeps its slash", PCI_1 " " FLOW_3 END, u"Pci(1|0)/"},
      {"empty text between nodes", PCI_1 " " FLOW_3 " " PCI_2 END, u"Pci(1|0)//Pci(2|0)"},
      {"no slash while the text is empty", SPACES " " PCI_1 END, u"Pci(1|0)"},
      {"no slash after two empty texts", SPACES " " FLOW_3 " " PCI_1 END, u"Pci(1|0)"},
      {"vendor data runs to the length in the path",
       "01 04 14 00 {12345678-9ABC-DEF0-0123-456789ABCDEF} " PCI_1 END,
       u"VenHw(12345678-9ABC-DEF0-0123-456789ABCDEF)/Pci(1|0)"},
      {"a node of 259 bytes",
       "01 04 03 01 {12345678-9ABC-DEF0-0123-456789ABCDEF} 00*238 FF " PCI_1 END,
       u"VenHw(12345678-9ABC-DEF0-0123-456789ABCDEF," + std::u16string(476, u'0') +
           u"FF)/Pci(1|0)"},
  };
  for (const RenderCase& c : cases) {
    const Bytes path = PathHex(c.path);
    CHAR16* text = PathToText(AsPath(path));
    ASSERT_NE(nullptr, text) << c.name;
    EXPECT_EQ(c.text, Text(text)) << c.name;
    // Exactly the text and its terminator; the unpacked copy is gone.
    EXPECT_EQ((c.text.size() + 1) * sizeof(CHAR16), firmware.BlockSize(text)) << c.name;
    // The result is the only live block after each case.
    EXPECT_EQ(1u, firmware.LiveBlockCount()) << c.name;
    PoolFree(text);
  }
  EXPECT_TRUE(firmware.console.segments.empty());
}

// The empty text, one 2-byte terminator, comes back before any handle lookup: no locate sizes are
// recorded, and the installed converter, whose answer would be "never", is not called.
TEST_F(DevicePathTest, NullPathGivesTheEmptyTextWithoutLookingForTheConverter) {
  sim::DevicePathToText converter(u"never");
  converter.InstallOn(firmware);
  CHAR16* text = PathToText(nullptr);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(u"", Text(text));
  EXPECT_EQ(2u, firmware.BlockSize(text));
  EXPECT_TRUE(firmware.locate_handle_sizes.empty());
  EXPECT_TRUE(converter.path_calls.empty());
  PoolFree(text);
}

// The empty device path takes the same 2-byte empty text as a null path.
TEST_F(DevicePathTest, EmptyDevicePathGivesTheEmptyText) {
  CHAR16* text = PathToText(&EmptyDevicePath);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(u"", Text(text));
  EXPECT_EQ(2u, firmware.BlockSize(text));
  PoolFree(text);
}

// An installed converter's answer is returned unchanged. The converter is called once, with the
// caller's own pointer and bytes, display_only 0 and allow_shortcuts 1, and its node method is
// never used.
TEST_F(DevicePathTest, TheFirmwaresConverterAnswersAsItComes) {
  sim::DevicePathToText converter(u"BBS(CDROM,,0x0)");
  converter.InstallOn(firmware);
  const Bytes path = PathHex(COMMAND_PATH);
  const int allocations = firmware.allocations;

  CHAR16* text = PathToText(AsPath(path));
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(u"BBS(CDROM,,0x0)", Text(text));
  ASSERT_EQ(1u, converter.path_calls.size());
  const sim::DevicePathToTextCall& call = converter.path_calls[0];
  EXPECT_EQ(AsPath(path), call.path) << "the path itself, not a copy";
  EXPECT_EQ(path, call.bytes);
  EXPECT_EQ(0, call.display_only);
  EXPECT_EQ(1, call.allow_shortcuts);
  EXPECT_TRUE(converter.node_calls.empty());
  // The converter's own block, with nothing else made: the lookup's handle
  // buffer and the answer are the only allocations.
  EXPECT_EQ(2, firmware.allocations - allocations);
  // The handle buffer was freed, so the converter's answer is the only block left.
  EXPECT_EQ(1u, firmware.LiveBlockCount());
  EXPECT_TRUE(firmware.IsLive(text));
  PoolFree(text);
}

// When the converter answers null, PathToText returns null instead of falling back to the built-in
// text, and it leaves no block behind.
TEST_F(DevicePathTest, AConverterAnsweringNullGivesNull) {
  sim::DevicePathToText converter;  // no answer
  converter.InstallOn(firmware);
  const Bytes path = PathHex(COMMAND_PATH);
  EXPECT_EQ(nullptr, PathToText(AsPath(path)));
  EXPECT_EQ(1u, converter.path_calls.size());
  EXPECT_EQ(0u, firmware.LiveBlockCount());
}

// The lookup is not cached. Before the converter is installed the built-in text comes back; after
// installing, both calls reach the converter; after Refuse and then Uninstall the built-in text
// returns and the call count stays at 2.
TEST_F(DevicePathTest, TheConverterIsLookedUpOnEveryCall) {
  const Bytes path = PathHex(COMMAND_PATH);
  sim::DevicePathToText converter(u"firmware text");

  // Not there yet: the built-in text.
  CHAR16* text = PathToText(AsPath(path));
  EXPECT_EQ(u"BBS-CDROM()", Text(text));
  PoolFree(text);

  const EFI_HANDLE handle = converter.InstallOn(firmware);
  for (int call = 1; call <= 2; ++call) {
    text = PathToText(AsPath(path));
    EXPECT_EQ(u"firmware text", Text(text)) << "call " << call;
    PoolFree(text);
  }
  EXPECT_EQ(2u, converter.path_calls.size());

  // A handle that refuses the protocol does not count as a converter.
  firmware.Refuse(handle, EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, EFI_UNSUPPORTED);
  text = PathToText(AsPath(path));
  EXPECT_EQ(u"BBS-CDROM()", Text(text));
  PoolFree(text);

  firmware.Uninstall(handle, EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID);
  text = PathToText(AsPath(path));
  EXPECT_EQ(u"BBS-CDROM()", Text(text));
  PoolFree(text);
  EXPECT_EQ(2u, converter.path_calls.size());
}

// The allocations of a built-in rendering, in order: the converter
// lookup's handle buffer, the unpacked copy, then the formatters' and the
// engine's, and last the result block.
constexpr int kLookupAllocation = 1;
// Allocation numbers counted from the start of one PathToText call, in the order the comment above
// gives.
constexpr int kCopyAllocation = 2;
constexpr int kFirstFormatterAllocation = 3;

// With the copy failing, the call stops at once: exactly two allocations are counted, and no block
// is live, so the lookup's handle buffer was freed as well.
TEST_F(DevicePathTest, WithoutTheUnpackedCopyNothingIsWalkedAndTheResultIsNull) {
  const Bytes path = PathHex(COMMAND_PATH);
  firmware.FailAllocation(kCopyAllocation);
  const int allocations = firmware.allocations;
  EXPECT_EQ(nullptr, PathToText(AsPath(path)));
  EXPECT_EQ(kCopyAllocation, firmware.allocations - allocations) << "nothing after the copy";
  EXPECT_EQ(0u, firmware.LiveBlockCount());
}

// A handle buffer that cannot be had is treated as no converter: the built-in text is returned and
// the converter is never called.
TEST_F(DevicePathTest, ALookupThatCannotAllocateFallsBackToTheBuiltInText) {
  const Bytes path = PathHex(COMMAND_PATH);
  sim::DevicePathToText converter(u"firmware text");
  converter.InstallOn(firmware);
  firmware.FailAllocation(kLookupAllocation);
  CHAR16* text = PathToText(AsPath(path));
  EXPECT_EQ(u"BBS-CDROM()", Text(text));
  EXPECT_TRUE(converter.path_calls.empty());
  PoolFree(text);
}

// The failed working copy costs only this node's text. The result is still a non-null block, here
// empty; the second call shows the failure was for one call only.
TEST_F(DevicePathTest, AFilePathWithoutItsWorkingCopyAppendsNothing) {
  // The file path formatter allocates its working copy before any text.
  const Bytes path = PathHex("04 04 0E 00 u'\\EFI' 00 00" END);
  firmware.FailAllocation(kFirstFormatterAllocation);
  CHAR16* text = PathToText(AsPath(path));
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(u"", Text(text));
  EXPECT_EQ(1u, firmware.LiveBlockCount());
  PoolFree(text);

  text = PathToText(AsPath(path));
  EXPECT_EQ(u"\\EFI", Text(text)) << "the same path with the pool to spare";
  PoolFree(text);
}

// The first run only counts the allocations one rendering needs. Failing the last of them, the
// result block, must give null and leave no block live, so the text assembled so far was freed.
TEST_F(DevicePathTest, TheResultBlockThatCannotBeHadGivesNullAndFreesTheText) {
  const Bytes path = PathHex(PCI_1 END_INSTANCE PCI_2 END);
  int before = firmware.allocations;
  CHAR16* text = PathToText(AsPath(path));
  const int needed = firmware.allocations - before;
  PoolFree(text);

  firmware.FailAllocation(needed);  // the last one: the exact-size block
  EXPECT_EQ(nullptr, PathToText(AsPath(path)));
  EXPECT_EQ(0u, firmware.LiveBlockCount());
}

// needed is the allocation count of a full rendering, and each allocation in turn is made to fail.
// A null result must leave nothing live; a non-null result must be the only live block, exactly
// its size, and no longer than the full text.
TEST_F(DevicePathTest, NoAllocationFailureLeavesABlockBehind) {
  // Every kind of allocation of a rendering: the lookup, the copy, the
  // file path's working copy, GUID texts and the engine's buffers.
  const Bytes path = PathHex(
      "02 01 0C 00 D0 41 03 0A 00 00 00 00 | 01 01 06 00 02 1F | 03 12 0A 00 00 00 FF FF 00 00 |"
      " 04 01 2A 00 01 00 00 00 00*16 {12345678-9ABC-DEF0-0123-456789ABCDEF} 02 02" END_INSTANCE
      "04 04 0E 00 u'\\EFI' 00 00 | 03 0A 18 00 {37499A9D-542F-4C89-A026-35DA142094E4} 03 00 00 00"
      " 01 04 16 00 {12345678-9ABC-DEF0-0123-456789ABCDEF} 12 AB" END);
  int before = firmware.allocations;
  CHAR16* full = PathToText(AsPath(path));
  const int needed = firmware.allocations - before;
  ASSERT_NE(nullptr, full);
  const std::u16string full_text = Text(full);
  PoolFree(full);
  // The end-instance node gives the comma after HD(...). The flow control node's empty text
  // between \EFI and VenHw leaves a double slash.
  EXPECT_EQ(
      u"Acpi(PNP0A03,0)/Pci(1F|2)/Sata(0,0)/HD(Part1,Sig12345678-9ABC-DEF0-0123-456789ABCDEF),"
      u"/\\EFI//VenHw(12345678-9ABC-DEF0-0123-456789ABCDEF,12AB)",
      full_text);

  for (int failing = 1; failing <= needed; ++failing) {
    firmware.FailAllocation(failing);
    CHAR16* text = PathToText(AsPath(path));
    if (text == nullptr) {
      EXPECT_EQ(0u, firmware.LiveBlockCount()) << "allocation " << failing;
    } else {
      const std::u16string got = Text(text);
      EXPECT_EQ(1u, firmware.LiveBlockCount()) << "allocation " << failing;
      EXPECT_EQ((got.size() + 1) * sizeof(CHAR16), firmware.BlockSize(text))
          << "allocation " << failing;
      // Lookups that fail fall back to the same text; anything else loses text.
      EXPECT_LE(got.size(), full_text.size()) << "allocation " << failing << ": " << Show(got);
      PoolFree(text);
    }
    // No failure path may free a block twice or free a pointer the pool did not hand out.
    EXPECT_EQ(0, firmware.bad_frees) << "allocation " << failing;
  }
}

}  // namespace
}  // namespace devpath_test
