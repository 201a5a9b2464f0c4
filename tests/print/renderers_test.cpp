/*
 * Tests the renderers that the engine calls for %r, %t and %g, plus the hexadecimal and decimal
 * helpers. Each renderer writes into a Destination the size of the engine's scratch buffer,
 * followed by a guard that must stay untouched. GuidText looks names up through the Shell
 * Environment protocol: the tests install a simulated one on a new handle, set the names it
 * returns, and count its calls and the handle-database lookups. GuidNameLookup starts null because
 * of the fixture, and once set it stays set.
 */
#include "print/renderers.h"

#include <algorithm>
#include <limits>

#include "efi/legacy_bios.h"
#include "print/format_core.h"
#include "tests/print/print_fixture.h"
#include "tests/sim/shell_sim.h"

namespace print_test {
namespace {

using Renderers = PrintTest;

// A destination as large as the engine's scratch buffer, with a guard
// behind it that no renderer may touch.
struct Destination {
  // Only the first kScratchChars places belong to the renderer; the 20 after them are the guard.
  CHAR16 chars[kScratchChars + 20];
  Destination() { std::fill(std::begin(chars), std::end(chars), u'#'); }
  std::u16string Text() const { return chars; }
  bool GuardIntact() const {
    return std::all_of(chars + kScratchChars, std::end(chars), [](CHAR16 c) { return c == u'#'; });
  }
};

TEST_F(Renderers, StatusTextNamesEveryStatusOfTheTable) {
  struct Case {
    EFI_STATUS status;
    std::u16string text;
  };
  // The table's statuses map to names; any other status prints in hexadecimal with at least eight
  // digits, so 6 becomes "00000006".
  const Case cases[] = {
      {0, u"Success"},
      {1, u"Warning Unknown Glyph"},
      {2, u"Warning Delete Failure"},
      {3, u"Warning Write Failure"},
      {4, u"Warning Buffer Too Small"},
      {5, u"Warning Return From Long Jump"},
      {0x8000000000000001, u"Load Error"},
      {0x8000000000000002, u"Invalid Parameter"},
      {0x8000000000000003, u"Unsupported"},
      {0x8000000000000004, u"Bad Buffer Size"},
      {0x8000000000000005, u"Buffer Too Small"},
      {0x8000000000000006, u"Not Ready"},
      {0x8000000000000007, u"Device Error"},
      {0x8000000000000008, u"Write Protected"},
      {0x8000000000000009, u"Out of Resources"},
      {0x800000000000000A, u"Volume Corrupted"},
      {0x800000000000000B, u"Volume Full"},
      {0x800000000000000C, u"No Media"},
      {0x800000000000000D, u"Media Changed"},
      {0x800000000000000E, u"Not Found"},
      {0x800000000000000F, u"Access Denied"},
      {0x8000000000000010, u"No Response"},
      {0x8000000000000011, u"No Mapping"},
      {0x8000000000000012, u"Time Out"},
      {0x8000000000000013, u"Not Started"},
      {0x8000000000000014, u"Already Started"},
      {0x8000000000000015, u"Aborted"},
      {0x8000000000000016, u"ICMP Error"},
      {0x8000000000000017, u"TFTP Error"},
      {0x8000000000000018, u"Protocol Error"},
      {0x8000000000000019, u"Incompatible Version"},
      {0x800000000000001A, u"Security Violation"},
      {0x800000000000001B, u"CRC Error"},
      {0xC000000000000000, u"Not Available Yet"},
      {0xC000000000000001, u"Unload Image"},
      // Outside the table: at least eight hexadecimal digits.
      {6, u"00000006"},
      {0x8000000000000020, u"8000000000000020"},
      {0x800000000000001C, u"800000000000001C"},
      {0xC000000000000002, u"C000000000000002"},
      {0x123456789, u"123456789"},
  };
  for (const Case& c : cases) {
    Destination destination;
    StatusText(destination.chars, c.status);
    EXPECT_EQ(c.text, destination.Text()) << std::hex << "status 0x" << c.status;
  }
}

TEST_F(Renderers, HexTextHasNoLeadingZerosAndNoPrefix) {
  struct Case {
    uint64_t value;
    std::u16string text;
  };
  // There is no padding and no "0x", and zero is the single digit "0".
  for (const Case& c :
       {Case{0, u"0"}, Case{0xFF, u"FF"}, Case{0x10, u"10"}, Case{~0ull, u"FFFFFFFFFFFFFFFF"},
        Case{0x0123456789ABCDEF, u"123456789ABCDEF"},
        Case{0x8000000000000000, u"8000000000000000"}}) {
    Destination destination;
    HexText(destination.chars, c.value);
    EXPECT_EQ(c.text, destination.Text()) << std::hex << "value 0x" << c.value;
  }
}

TEST_F(Renderers, DecimalTextGroupsFromTheRight) {
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    bool grouping;
    int64_t value;
    std::u16string text;
  };
  // Commas go in every three digits from the right, so 1000 becomes "1,000" and 123 gets none. The
  // sign is kept for negative values, and int64 min prints in full.
  for (const Case& c : {
           Case{false, 0, u"0"},
           Case{true, 0, u"0"},
           Case{false, 1234, u"1234"},
           Case{true, 1234, u"1,234"},
           Case{true, 123, u"123"},
           Case{true, 12345, u"12,345"},
           Case{true, 123456, u"123,456"},
           Case{true, 1234567, u"1,234,567"},
           Case{true, -1234567, u"-1,234,567"},
           Case{true, -123, u"-123"},
           Case{true, -1, u"-1"},
           Case{false, -1, u"-1"},
           Case{true, 1000, u"1,000"},
           Case{true, kMin, u"-9,223,372,036,854,775,808"},
           Case{false, kMin, u"-9223372036854775808"},
           Case{true, kMax, u"9,223,372,036,854,775,807"},
           Case{false, kMax, u"9223372036854775807"},
       }) {
    Destination destination;
    DecimalText(destination.chars, c.grouping, c.value);
    EXPECT_EQ(c.text, destination.Text()) << "value " << c.value << " grouping " << c.grouping;
  }
}

TEST_F(Renderers, TimeTextUsesATwelveHourClock) {
  struct Case {
    uint16_t year;
    uint8_t hour;
    uint8_t minute;
    std::u16string text;
  };
  // The layout is MM/DD/YY, two spaces, then hh:mm with a or p. Hour 0 shows as 12a, 12 as 12p, 13
  // as 01p, and the year keeps its last two digits, so 2000 gives "00".
  for (const Case& c : {
           Case{2024, 14, 7, u"03/05/24  02:07p"},
           Case{2024, 0, 30, u"03/05/24  12:30a"},
           Case{2024, 12, 0, u"03/05/24  12:00p"},
           Case{2024, 11, 59, u"03/05/24  11:59a"},
           Case{2024, 13, 1, u"03/05/24  01:01p"},
           Case{2024, 23, 59, u"03/05/24  11:59p"},
           Case{2000, 1, 0, u"03/05/00  01:00a"},
           Case{1999, 9, 9, u"03/05/99  09:09a"},
       }) {
    EFI_TIME time{};
    time.Year = c.year;
    time.Month = 3;
    time.Day = 5;
    time.Hour = c.hour;
    time.Minute = c.minute;
    time.Second = 42;  // never shown
    Destination destination;
    TimeText(destination.chars, &time);
    EXPECT_EQ(c.text, destination.Text()) << "hour " << int{c.hour} << " year " << c.year;
  }
}

// A null time prints "(null)", both directly and through %t with a zero slot.
TEST_F(Renderers, TimeTextOfANullPointerDoesNotReadIt) {
  Destination destination;
  TimeText(destination.chars, nullptr);
  EXPECT_EQ(u"(null)", destination.Text());
  EXPECT_EQ(u"<(null)>", Format(u"<%t>", {0}).text);
}

// Width 18 puts two spaces before the 16-character time, and precision 5 cuts it to the date's
// first five characters.
TEST_F(Renderers, TimeThroughTheEngineTakesWidthAndPrecision) {
  EFI_TIME time{};
  time.Year = 2024;
  time.Month = 12;
  time.Day = 31;
  time.Hour = 23;
  time.Minute = 5;
  EXPECT_EQ(u"  12/31/24  11:05p|12/31", Format(u"%18t|%.5t", {Slot(&time), Slot(&time)}).text);
}

// GUID names come from the Shell Environment, when there is one.

class GuidTextTest : public PrintTest {
 protected:
  // Installs the simulated environment on a new handle, which is where GuidText's lookup finds it.
  void InstallShell() {
    environment = sim::MakeShellEnvironment();
    shell_handle = firmware.NewHandle();
    firmware.Install(shell_handle, SHELL_ENVIRONMENT_PROTOCOL_GUID, environment.get());
  }
  std::unique_ptr<EFI_SHELL_ENVIRONMENT2> environment;
  EFI_HANDLE shell_handle = nullptr;
};

TEST_F(GuidTextTest, NumericFormWithoutAShell) {
  struct Case {
    EFI_GUID guid;
    std::u16string text;
  };
  // Without a shell, the form is 8-4-4-4-12 uppercase hex, with the first two bytes of the last
  // array grouped after the third field.
  for (const Case& c : {
           Case{EFI_LEGACY_BIOS_PROTOCOL_GUID, u"DB9A1E3D-45CB-4ABB-853B-E5387FDB2E2D"},
           Case{EFI_GUID{}, u"00000000-0000-0000-0000-000000000000"},
           Case{EFI_GUID{0x1, 0x2, 0x3, {0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB}},
                u"00000001-0002-0003-0405-060708090A0B"},
       }) {
    Destination destination;
    GuidText(destination.chars, &c.guid);
    EXPECT_EQ(c.text, destination.Text());
  }
  // No shell was found, so the lookup stays unset and is tried again next time.
  EXPECT_EQ(nullptr, GuidNameLookup);
}

// A GUID that the shell has no name for falls back to its numeric form. Both GUIDs were asked
// about, hence two calls.
TEST_F(GuidTextTest, NamedByTheShellAndNumericWhenItHasNoName) {
  InstallShell();
  sim::shell_log.protocol_names = {{EFI_LEGACY_BIOS_PROTOCOL_GUID, u"LegacyBios"}};
  Destination named;
  GuidText(named.chars, &EFI_LEGACY_BIOS_PROTOCOL_GUID);
  EXPECT_EQ(u"LegacyBios", named.Text());

  Destination unnamed;
  GuidText(unnamed.chars, &SHELL_INTERFACE_PROTOCOL_GUID);
  EXPECT_EQ(u"47C7B223-C42A-11D2-8E57-00A0C969723B", unnamed.Text());
  EXPECT_EQ(2, sim::shell_log.protocol_name_calls);
  EXPECT_EQ(environment.get(), GuidNameLookup);
}

TEST_F(GuidTextTest, TheLookupIsKeptOnceFoundAndRetriedWhileMissing) {
  Destination destination;
  GuidText(destination.chars, &EFI_LEGACY_BIOS_PROTOCOL_GUID);
  EXPECT_EQ(u"DB9A1E3D-45CB-4ABB-853B-E5387FDB2E2D", destination.Text());
  EXPECT_EQ(nullptr, GuidNameLookup);

  InstallShell();
  sim::shell_log.protocol_names = {{EFI_LEGACY_BIOS_PROTOCOL_GUID, u"LegacyBios"}};
  GuidText(destination.chars, &EFI_LEGACY_BIOS_PROTOCOL_GUID);
  EXPECT_EQ(u"LegacyBios", destination.Text());

  // Found once, the interface is used without looking again, even after
  // the protocol is gone from the handle database.
  firmware.Uninstall(shell_handle, SHELL_ENVIRONMENT_PROTOCOL_GUID);
  // Sums every way the handle database can be searched, so that any new search shows up in the
  // count.
  const auto lookups = [this] {
    return firmware.locate_handle_sizes.size() + firmware.locate_handle_buffer_calls +
           firmware.locate_protocol_calls;
  };
  const size_t before = lookups();
  ASSERT_GT(before, 0u) << "the lookups are not counted";
  GuidText(destination.chars, &EFI_LEGACY_BIOS_PROTOCOL_GUID);
  EXPECT_EQ(u"LegacyBios", destination.Text());
  EXPECT_EQ(before, lookups()) << "looked the protocol up again";
}

TEST_F(GuidTextTest, ALongShellNameIsCutToTheScratchBuffer) {
  InstallShell();
  struct Case {
    size_t name_length;
    size_t shown;
  };
  // The last character is '$', so a cut is visible. Names of up to 99 characters show whole, and
  // longer ones show their first 99, without the guard being touched.
  for (const Case& c : {Case{98, 98}, Case{99, 99}, Case{100, 99}, Case{150, 99}, Case{5000, 99}}) {
    std::u16string name(c.name_length, u'n');
    name.back() = u'$';
    sim::shell_log.protocol_names = {{EFI_LEGACY_BIOS_PROTOCOL_GUID, name}};
    Destination destination;
    GuidText(destination.chars, &EFI_LEGACY_BIOS_PROTOCOL_GUID);
    EXPECT_EQ(name.substr(0, c.shown), destination.Text()) << "name of " << c.name_length;
    EXPECT_TRUE(destination.GuardIntact()) << "name of " << c.name_length;

    // And so through the engine, whose scratch buffer the name lands in.
    EXPECT_EQ(u"<" + name.substr(0, c.shown) + u">",
              Format(u"<%g>", {Slot(&EFI_LEGACY_BIOS_PROTOCOL_GUID)}).text)
        << "name of " << c.name_length;
  }
}

// A null GUID prints "(null)" and is not read.
TEST_F(GuidTextTest, ANullGuidIsNotRead) {
  Destination destination;
  GuidText(destination.chars, nullptr);
  EXPECT_EQ(u"(null)", destination.Text());
}

}  // namespace
}  // namespace print_test
