#include "runtime/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/memory.h"
#include "runtime/startup.h"
#include "tests/sim/firmware.h"

namespace {

using namespace efi;
using namespace mg;

// Tables write the pattern escape unit 0x0003 as U+2403 (␃) so that they read
// as the matcher's documentation does.
std::u16string Escaped(std::u16string_view text) {
  std::u16string result(text);
  for (char16_t& unit : result) {
    if (unit == u'\u2403') unit = 0x0003;
  }
  return result;
}

std::string Utf8(std::u16string_view text) {
  std::string result;
  for (char16_t unit : text) {
    if (unit == 0x0003) {
      result += "\u2403";
    } else if (unit >= 0x20 && unit < 0x7F) {
      result += static_cast<char>(unit);
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(unit));
      result += hex;
    }
  }
  return result.empty() ? "(empty)" : result;
}

// The text of a pool string from the code under test, which is then freed.
std::string Take(CHAR8* text) {
  if (text == nullptr) return "(none)";
  std::string result(text);
  PoolFree(text);
  return result;
}

std::string Shown(const char* text) { return text == nullptr ? "(none)" : text; }

std::string ProtocolName(const EFI_GUID& guid) {
  if (GuidsEqual(&guid, &EFI_UNICODE_COLLATION2_PROTOCOL_GUID) == 0) return "Unicode Collation 2";
  if (GuidsEqual(&guid, &EFI_UNICODE_COLLATION_PROTOCOL_GUID) == 0) return "Unicode Collation";
  return "another protocol";
}

EFI_UNICODE_COLLATION_PROTOCOL FirmwareCollation(const char* languages) {
  EFI_UNICODE_COLLATION_PROTOCOL interface = FallbackCollation;
  interface.SupportedLanguages = languages;
  return interface;
}

// One image run: a fresh simulated firmware with the runtime started against
// it, and the collation at its fallback before and after.
struct CollationRun {
  CollationRun() {
    CurrentCollation = &FallbackCollation;
    StartAppLibrary(nullptr, firmware.system_table());
    image = firmware.NewImageHandle();
  }
  ~CollationRun() { CurrentCollation = &FallbackCollation; }
  CollationRun(const CollationRun&) = delete;
  CollationRun& operator=(const CollationRun&) = delete;

  void SetLanguage(const char16_t* name, const char* value) {
    if (value != nullptr) firmware.SetVariable(name, EFI_GLOBAL_VARIABLE, std::string(value));
  }
  EFI_HANDLE Offer(const EFI_GUID& protocol, EFI_UNICODE_COLLATION_PROTOCOL* interface) {
    EFI_HANDLE handle = firmware.NewHandle();
    firmware.Install(handle, protocol, interface);
    return handle;
  }
  std::vector<std::string> OpenedProtocols() const {
    std::vector<std::string> opened;
    for (const sim::OpenProtocolCall& call : firmware.open_protocol_calls) {
      opened.push_back(ProtocolName(call.protocol));
    }
    return opened;
  }
  std::vector<EFI_HANDLE> OpenedHandles() const {
    std::vector<EFI_HANDLE> opened;
    for (const sim::OpenProtocolCall& call : firmware.open_protocol_calls) {
      opened.push_back(call.handle);
    }
    return opened;
  }

  sim::Firmware firmware;
  EFI_HANDLE image = nullptr;
};

class CollationTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(0u, run.firmware.LiveBlockCount()) << "pool blocks left behind";
    EXPECT_EQ(0, run.firmware.bad_frees);
  }
  CollationRun run;
  sim::Firmware& firmware = run.firmware;
};

// ---------------------------------------------------------------------------
// The built-in collation

TEST(FallbackCollation, HasOnlyTheFourStringFunctions) {
  EXPECT_NE(nullptr, FallbackCollation.StriColl);
  EXPECT_NE(nullptr, FallbackCollation.MetaiMatch);
  EXPECT_NE(nullptr, FallbackCollation.StrLwr);
  EXPECT_NE(nullptr, FallbackCollation.StrUpr);
  EXPECT_EQ(nullptr, FallbackCollation.FatToStr);
  EXPECT_EQ(nullptr, FallbackCollation.StrToFat);
  EXPECT_EQ(nullptr, FallbackCollation.SupportedLanguages);
}

TEST(FallbackCollation, StriCollComparesUpperFoldedAsciiOnly) {
  struct Case {
    const char16_t* string1;
    const char16_t* string2;
    INTN result;
  };
  const Case cases[] = {
      {u"abc", u"ABC", 0},
      {u"a", u"B", 0x41 - 0x42},
      {u"a", u"_", 0x41 - 0x5F},  // letters sort before the units between Z and a
      {u"ab", u"a", 0x42},
      {u"\u00E9", u"\u00C9", 0xE9 - 0xC9},  // é and É do not fold
      {u"", u"", 0},
      {u"", u"a", -0x41},
      {u"Zebra", u"zebra", 0},
      {u"a\u00C9", u"A\u00E9", 0xC9 - 0xE9},
      {u"{", u"[", 0x7B - 0x5B},  // the neighbours of the letters stay as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, FallbackCollation.StriColl(&FallbackCollation, c.string1, c.string2))
        << Utf8(c.string1) << " against " << Utf8(c.string2);
  }
}

TEST(FallbackCollation, CaseConversionTouchesOnlyAsciiLettersUpToTheNul) {
  char16_t text[] = u"@AZ[`az{\u00E9\u00C9\0aZ";
  FallbackCollation.StrLwr(&FallbackCollation, text);
  EXPECT_EQ(std::u16string_view(u"@az[`az{\u00E9\u00C9\0aZ", 13), std::u16string_view(text, 13));
  FallbackCollation.StrUpr(&FallbackCollation, text);
  EXPECT_EQ(std::u16string_view(u"@AZ[`AZ{\u00E9\u00C9\0aZ", 13), std::u16string_view(text, 13));
  char16_t empty[] = u"";
  FallbackCollation.StrUpr(&FallbackCollation, empty);
  EXPECT_EQ(0, empty[0]);
}

struct PatternCase {
  const char16_t* pattern;
  const char16_t* string;
  bool result;
};

// The matcher's contract, row for row.
constexpr PatternCase kPatternContract[] = {
    {u"", u"", true},
    {u"", u"a", false},
    {u"*", u"", true},
    {u"a*", u"abc", true},
    {u"a*c*", u"abc", true},
    {u"*bc", u"abcbc", true},
    {u"*b", u"abc", false},
    {u"abc", u"ABC", true},
    {u"a?c", u"ac", false},
    {u"???", u"ab", false},
    {u"[abc]", u"a", true},
    {u"[abc]", u"A", false},  // list members do not fold
    {u"a[X]b", u"axb", false},
    {u"[a-c]", u"B", true},  // ranges fold
    {u"[A-C]", u"b", true},
    {u"[a-c]", u"d", false},
    {u"[A-z]", u"_", false},   // the bounds fold to A..Z
    {u"[a-]", u"-", true},     // two items: list form
    {u"[a-c-]", u"b", false},  // four items: list form
    {u"[a-c-]", u"-", true},
    {u"[]", u"x", false},
    {u"[abc", u"[ABC", true},  // no closing bracket: '[' is an ordinary unit
    {u"[abc", u"a", false},
    {u"␃*", u"*", true},
    {u"␃*", u"a", false},
    {u"␃?", u"x", false},
    {u"[␃]]", u"]", true},
    {u"[␃a-z]", u"b", true},   // three items, middle '-': range from a to z
    {u"[a␃-z]", u"b", false},  // escaped '-': list of a, - and z
    {u"␃", u"", true},         // an escaped NUL ends the pattern
};
static_assert(sizeof kPatternContract / sizeof kPatternContract[0] == 30);

// Further corners: ends of string and pattern, and more than one '*'.
constexpr PatternCase kPatternCorners[] = {
    {u"a*", u"a", true},  // a trailing '*' matches the empty rest
    {u"a**b", u"ab", true},      {u"*a*b*c", u"xaybzc", true}, {u"*a*b*c", u"xaybzcx", false},
    {u"*?", u"", false},         {u"*?", u"x", true},          {u"?", u"", false},
    {u"[a-c]", u"", false},      {u"[a-c]", u"-", false},      {u"[", u"[", true},
    {u"[abc", u"xabc", false},                           // an unclosed '[' matches only itself
    {u"[", u"", false},          {u"[]]", u"]", false},  // the first ']' closes an empty set
    {u"[a␃", u"[a", true},  // an escaped NUL also ends an unclosed set's pattern
    {u"␃[abc]", u"[ABC]", true}, {u"[ab]c", u"bC", true},      {u"[a-c][x-z]", u"Cx", true},
    {u"a", u"", false},          {u"abc", u"abcd", false},     {u"\u00E9", u"\u00C9", false},
};

TEST(MatchPattern, FollowsTheContractTable) {
  for (const PatternCase& c : kPatternContract) {
    const std::u16string pattern = Escaped(c.pattern);
    EXPECT_EQ(c.result, MatchPattern(c.string, pattern.c_str()) != 0)
        << "pattern " << Utf8(pattern) << " string " << Utf8(c.string);
  }
}

TEST(MatchPattern, HandlesTheCornersOfStringsAndPatterns) {
  for (const PatternCase& c : kPatternCorners) {
    const std::u16string pattern = Escaped(c.pattern);
    EXPECT_EQ(c.result, MatchPattern(c.string, pattern.c_str()) != 0)
        << "pattern " << Utf8(pattern) << " string " << Utf8(c.string);
  }
}

TEST(FallbackCollation, MetaiMatchIsMatchPattern) {
  for (const PatternCase& c : kPatternContract) {
    const std::u16string pattern = Escaped(c.pattern);
    EXPECT_EQ(c.result ? 1 : 0, static_cast<int>(FallbackCollation.MetaiMatch(
                                    &FallbackCollation, c.string, pattern.c_str())))
        << "pattern " << Utf8(pattern) << " string " << Utf8(c.string);
  }
}

// ---------------------------------------------------------------------------
// Choosing a language

struct LanguageCase {
  const char* supported;
  const char* variable;  // null: the variable is absent
  const char* chosen;    // null: nothing fits, the interface is not bound
};

constexpr LanguageCase kRfc4646Cases[] = {
    {"en;fr", "en-US", "en"},        // the candidate is shortened at its '-'
    {"en-US;fr-FR", "en", "en-US"},  // an element matches when it begins with the candidate
    {"eng;fr", "en", "eng"},         // no subtag boundary is required after the candidate
    {"zh-Hant;en", "zh-Hant-TW", "zh-Hant"},  // shortened at the last '-' first
    {"fr;de", "en-US", nullptr},              // en-US, en and the default en-US, en all fail
    {";;en-US", nullptr, "en-US"},            // the default; leading separators are skipped
};

// The default is the whole tag en-US, shortened only when that fails.
constexpr LanguageCase kRfc4646Defaults[] = {
    {"en-GB;en-US", nullptr, "en-US"},
    {"en-GB;fr", nullptr, "en-GB"},
};

constexpr LanguageCase kIso639Cases[] = {
    {"engfra", "fra", "fra"},
    {"engfra", nullptr, "eng"},  // the default
    {"fraspa", "deu", nullptr},
    {"engfra", "en", "eng"},  // two characters compared
};

// Each row both ways: the entry PickSupportedLanguage chooses, and whether an
// interface offering that list is bound.
void CheckLanguageTable(const LanguageCase* cases, size_t count, BOOLEAN iso639) {
  const EFI_GUID& protocol =
      iso639 ? EFI_UNICODE_COLLATION_PROTOCOL_GUID : EFI_UNICODE_COLLATION2_PROTOCOL_GUID;
  const char16_t* variable = iso639 ? u"Lang" : u"PlatformLang";
  for (size_t i = 0; i < count; ++i) {
    const LanguageCase& c = cases[i];
    SCOPED_TRACE(std::string("supported ") + c.supported + ", variable " + Shown(c.variable));
    CollationRun run;
    run.SetLanguage(variable, c.variable);
    EXPECT_EQ(Shown(c.chosen), Take(PickSupportedLanguage(c.supported, iso639)));

    EFI_UNICODE_COLLATION_PROTOCOL interface = FirmwareCollation(c.supported);
    run.Offer(protocol, &interface);
    const EFI_STATUS status = TryCollationProtocol(run.image, &protocol);
    if (c.chosen != nullptr) {
      EXPECT_EQ(EFI_SUCCESS, status);
      EXPECT_EQ(&interface, CurrentCollation);
    } else {
      EXPECT_TRUE(EFI_ERROR(status));
      EXPECT_EQ(&FallbackCollation, CurrentCollation);
    }
    EXPECT_EQ(0u, run.firmware.LiveBlockCount());
    EXPECT_EQ(0, run.firmware.bad_frees);
  }
}

TEST(LanguageChoice, Rfc4646FormFollowsPlatformLangThenEnUs) {
  CheckLanguageTable(kRfc4646Cases, std::size(kRfc4646Cases), 0);
  CheckLanguageTable(kRfc4646Defaults, std::size(kRfc4646Defaults), 0);
}

TEST(LanguageChoice, Iso639FormFollowsLangThenEng) {
  CheckLanguageTable(kIso639Cases, std::size(kIso639Cases), 1);
}

TEST(LanguageChoice, ReadsLangForIso639AndPlatformLangOtherwise) {
  CollationRun run;
  run.SetLanguage(u"Lang", "fra");
  run.SetLanguage(u"PlatformLang", "fr-FR");
  EXPECT_EQ("fra", Take(PickSupportedLanguage("engfra", 1)));
  EXPECT_EQ("fr", Take(PickSupportedLanguage("en;fr", 0)));
  EXPECT_EQ(0u, run.firmware.LiveBlockCount());
}

struct MatchCase {
  const char* supported;
  BOOLEAN iso639;
  std::vector<const char*> candidates;
  const char* chosen;
};

TEST(MatchLanguageList, TakesCandidatesInOrderAndReturnsTheWholeEntry) {
  const MatchCase cases[] = {
      {"fr;en", 0, {"en", "fr"}, "en"},  // the first candidate wins, not the first entry
      {"fr;en", 0, {"de", "fr"}, "fr"},
      {"en", 0, {"", "en"}, "en"},             // an empty candidate is skipped
      {"en;fr", 0, {"de-AT;en", "fr"}, "fr"},  // only the first tag of a candidate counts
      {"en;fr", 0, {"en-US;fr"}, "en"},
      {"e;fr", 0, {"en"}, nullptr},  // an entry shorter than the candidate does not fit
      {"en-GB;;en-US", 0, {"en-US"}, "en-US"},
      {"de-CH;de", 0, {"de-AT"}, "de-CH"},  // the shortened tag takes the first entry
      {"en;fr", 0, {"-en"}, nullptr},       // no '-' at position 0 is looked at
      {"engfra", 1, {"frax"}, "fra"},       // at most three letters are compared
      {"enxeng", 1, {"eng"}, "eng"},        // and all three of them
      {"engfra", 1, {"e-x", "f"}, "fra"},   // no shortening in this form
      {"xengfra", 1, {"eng"}, nullptr},     // codes are read in steps of three
      {"xengfra", 1, {"gfr"}, "gfr"},
      {"engf", 1, {"f"}, "f"},  // a short last code ends at the list's end
      {"", 1, {"eng"}, nullptr},
      {"", 0, {"en"}, nullptr},
  };
  for (const MatchCase& c : cases) {
    CollationRun run;
    std::vector<const char*> list = c.candidates;
    list.push_back(nullptr);
    EXPECT_EQ(Shown(c.chosen), Take(MatchLanguageArray(c.supported, c.iso639, list.data())))
        << "supported " << c.supported << ", first candidate " << c.candidates[0];
    EXPECT_EQ(0u, run.firmware.LiveBlockCount());
  }
}

TEST_F(CollationTest, MatchLanguageListEndsTheCandidatesForItsCaller) {
  EXPECT_EQ("fr", Take(MatchLanguageList("en;fr", 0, "de", "it", "fr-CA")));
  EXPECT_EQ("(none)", Take(MatchLanguageList("en;fr", 0)));
  EXPECT_EQ("(none)", Take(MatchLanguageList(nullptr, 0, "en")));
  EXPECT_EQ("(none)", Take(MatchLanguageList(nullptr, 1, "eng")));
  const char* value = "eng";
  char mutable_value[] = "fra";
  EXPECT_EQ("fra", Take(MatchLanguageList("engfra", 1, mutable_value, value)));
}

TEST_F(CollationTest, MatchLanguageListGivesUpWhenThePoolIsExhausted) {
  const int before = firmware.allocations;
  firmware.FailAllocation(1);
  EXPECT_EQ("(none)", Take(MatchLanguageList("en;fr", 0, "en", "fr")));
  EXPECT_EQ(before + 1, firmware.allocations);  // the second candidate is not tried
}

TEST_F(CollationTest, MatchLanguageListReturnsAZeroFilledBlockWithTheEntryAndANul) {
  CHAR8* chosen = MatchLanguageList("en-US;fr", 0, "en");
  ASSERT_NE(nullptr, chosen);
  ASSERT_EQ(6u, firmware.BlockSize(chosen));
  EXPECT_EQ(std::string("en-US", 6), std::string(chosen, 6));
  PoolFree(chosen);
}

TEST_F(CollationTest, ReadLanguageVariableEndsTheValueAtItsFirstNulOrItsLastByte) {
  firmware.SetVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE,
                       std::vector<uint8_t>{'e', 'n', 0, 'U', 'S'});
  const int before = firmware.allocations;
  EXPECT_EQ("en", Take(ReadLanguageVariable(0)));
  EXPECT_EQ(before + 1, firmware.allocations);  // a value with its NUL needs no second block

  for (const size_t length : {size_t{100}, size_t{150}}) {
    const std::string value(length, 'x');
    firmware.SetVariable(u"Lang", EFI_GLOBAL_VARIABLE, value);
    EXPECT_EQ(value, Take(ReadLanguageVariable(1))) << length << " bytes without a NUL";
  }

  firmware.SetVariable(u"Lang", EFI_GLOBAL_VARIABLE, std::vector<uint8_t>{});
  EXPECT_EQ("", Take(ReadLanguageVariable(1)));
}

TEST_F(CollationTest, ReadLanguageVariableIsNullWhenTheVariableCannotBeRead) {
  EXPECT_EQ(nullptr, ReadLanguageVariable(0));
  EXPECT_EQ(nullptr, ReadLanguageVariable(1));
  firmware.SetVariable(u"Lang", EFI_GLOBAL_VARIABLE, std::string(100, 'x'));
  firmware.FailAllocation(2);  // the block that would add the NUL
  EXPECT_EQ(nullptr, ReadLanguageVariable(1));
}

TEST_F(CollationTest, AnUnreadableVariableStillLeavesTheDefault) {
  firmware.SetVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, "fr");
  firmware.FailAllocation(1);  // the variable's block
  EXPECT_EQ("en", Take(PickSupportedLanguage("fr;en", 0)));
}

// ---------------------------------------------------------------------------
// Binding

enum class Bound { kCollation2, kCollation, kFallback };

TEST(BindCollation, TriesUnicodeCollation2FirstAndTheOlderProtocolOnlyWhenThatFails) {
  struct Case {
    const char* name;
    const char* collation2;  // null: no such handle
    const char* collation;   // null: no such handle
    Bound bound;
    int searches;  // LocateHandleBuffer calls
    std::vector<std::string> opened;
  };
  const std::string uc2 = "Unicode Collation 2";
  const std::string uc = "Unicode Collation";
  const Case cases[] = {
      {"both fit", "en", "eng", Bound::kCollation2, 1, {uc2}},
      {"version 2 fits nothing", "fr", "eng", Bound::kCollation, 2, {uc2, uc}},
      {"no version 2", nullptr, "eng", Bound::kCollation, 2, {uc}},
      {"only version 2", "en", nullptr, Bound::kCollation2, 1, {uc2}},
      {"nothing fits", "fr", "fra", Bound::kFallback, 2, {uc2, uc}},
      {"no protocol at all", nullptr, nullptr, Bound::kFallback, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollationRun run;
    run.SetLanguage(u"PlatformLang", "en");
    run.SetLanguage(u"Lang", "eng");
    EFI_UNICODE_COLLATION_PROTOCOL collation2 = FirmwareCollation(c.collation2);
    EFI_UNICODE_COLLATION_PROTOCOL collation = FirmwareCollation(c.collation);
    // The older protocol is installed first, so handle order cannot explain the result.
    if (c.collation != nullptr) run.Offer(EFI_UNICODE_COLLATION_PROTOCOL_GUID, &collation);
    if (c.collation2 != nullptr) run.Offer(EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &collation2);

    BindCollation(run.image);

    const EFI_UNICODE_COLLATION_PROTOCOL* expected = c.bound == Bound::kCollation2 ? &collation2
                                                     : c.bound == Bound::kCollation
                                                         ? &collation
                                                         : &FallbackCollation;
    EXPECT_EQ(expected, CurrentCollation);
    EXPECT_EQ(c.opened, run.OpenedProtocols());
    EXPECT_EQ(c.searches, run.firmware.locate_handle_buffer_calls);
    EXPECT_EQ(0u, run.firmware.LiveBlockCount());
  }
}

TEST_F(CollationTest, OpensWithGetProtocolAndTheImageHandleAsAgent) {
  run.SetLanguage(u"PlatformLang", "en");
  EFI_UNICODE_COLLATION_PROTOCOL interface = FirmwareCollation("en");
  EFI_HANDLE handle = run.Offer(EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &interface);

  EXPECT_EQ(EFI_SUCCESS, TryCollationProtocol(run.image, &EFI_UNICODE_COLLATION2_PROTOCOL_GUID));

  EXPECT_EQ(&interface, CurrentCollation);
  ASSERT_EQ(1u, firmware.open_protocol_calls.size());
  const sim::OpenProtocolCall& call = firmware.open_protocol_calls[0];
  EXPECT_EQ(handle, call.handle);
  EXPECT_EQ("Unicode Collation 2", ProtocolName(call.protocol));
  EXPECT_EQ(run.image, call.agent);
  EXPECT_EQ(nullptr, call.controller);
  EXPECT_EQ(EFI_OPEN_PROTOCOL_GET_PROTOCOL, call.attributes);
  // The bound interface is the firmware's, called as it is.
  EXPECT_EQ(0, CurrentCollation->StriColl(CurrentCollation, u"Boot", u"BOOT"));
}

TEST_F(CollationTest, TheFirstFittingHandleWins) {
  run.SetLanguage(u"PlatformLang", "en-US");
  EFI_UNICODE_COLLATION_PROTOCOL french = FirmwareCollation("fr");
  EFI_UNICODE_COLLATION_PROTOCOL first = FirmwareCollation("de;en");
  EFI_UNICODE_COLLATION_PROTOCOL second = FirmwareCollation("en-US");
  EFI_HANDLE h1 = run.Offer(EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &french);
  EFI_HANDLE h2 = run.Offer(EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &first);
  run.Offer(EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &second);

  EXPECT_EQ(EFI_SUCCESS, TryCollationProtocol(run.image, &EFI_UNICODE_COLLATION2_PROTOCOL_GUID));

  EXPECT_EQ(&first, CurrentCollation);
  EXPECT_EQ((std::vector<EFI_HANDLE>{h1, h2}), run.OpenedHandles());
}

TEST_F(CollationTest, AnInterfaceWithoutSupportedLanguagesSupportsNone) {
  run.SetLanguage(u"PlatformLang", "en");
  EFI_UNICODE_COLLATION_PROTOCOL silent = FirmwareCollation(nullptr);
  EFI_UNICODE_COLLATION_PROTOCOL english = FirmwareCollation("en");
  EFI_HANDLE h1 = run.Offer(EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &silent);

  EXPECT_EQ(EFI_UNSUPPORTED,
            TryCollationProtocol(run.image, &EFI_UNICODE_COLLATION2_PROTOCOL_GUID));
  EXPECT_EQ(&FallbackCollation, CurrentCollation);

  EFI_HANDLE h2 = run.Offer(EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &english);
  EXPECT_EQ(EFI_SUCCESS, TryCollationProtocol(run.image, &EFI_UNICODE_COLLATION2_PROTOCOL_GUID));
  EXPECT_EQ(&english, CurrentCollation);
  EXPECT_EQ((std::vector<EFI_HANDLE>{h1, h1, h2}), run.OpenedHandles());
}

TEST_F(CollationTest, WhenEveryOpenFailsTheLastRefusalIsReported) {
  run.SetLanguage(u"PlatformLang", "en");
  run.SetLanguage(u"Lang", "eng");
  EFI_UNICODE_COLLATION_PROTOCOL a = FirmwareCollation("en");
  EFI_UNICODE_COLLATION_PROTOCOL b = FirmwareCollation("en");
  EFI_UNICODE_COLLATION_PROTOCOL older = FirmwareCollation("eng");
  firmware.FailOpen(run.Offer(EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &a), EFI_ACCESS_DENIED);
  firmware.FailOpen(run.Offer(EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &b), EFI_DEVICE_ERROR);

  EXPECT_EQ(EFI_DEVICE_ERROR,
            TryCollationProtocol(run.image, &EFI_UNICODE_COLLATION2_PROTOCOL_GUID));
  EXPECT_EQ(&FallbackCollation, CurrentCollation);
  EXPECT_EQ(2u, firmware.open_protocol_calls.size());
  EXPECT_EQ(0, firmware.get_variable_calls);  // no language is read for an unopened interface

  // The failure sends BindCollation on to the older protocol.
  run.Offer(EFI_UNICODE_COLLATION_PROTOCOL_GUID, &older);
  BindCollation(run.image);
  EXPECT_EQ(&older, CurrentCollation);
}

TEST_F(CollationTest, InterfacesThatOpenButFitNoLanguageReportUnsupported) {
  run.SetLanguage(u"PlatformLang", "en");
  EFI_UNICODE_COLLATION_PROTOCOL refused = FirmwareCollation("en");
  EFI_UNICODE_COLLATION_PROTOCOL german = FirmwareCollation("de");
  firmware.FailOpen(run.Offer(EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &refused), EFI_ACCESS_DENIED);
  run.Offer(EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &german);

  // The last OpenProtocol succeeded, yet nothing was bound: that is a failure.
  EXPECT_EQ(EFI_UNSUPPORTED,
            TryCollationProtocol(run.image, &EFI_UNICODE_COLLATION2_PROTOCOL_GUID));
  EXPECT_EQ(&FallbackCollation, CurrentCollation);
}

TEST_F(CollationTest, WithoutHandlesTheLocateStatusIsReported) {
  EXPECT_EQ(EFI_NOT_FOUND, TryCollationProtocol(run.image, &EFI_UNICODE_COLLATION2_PROTOCOL_GUID));
  EXPECT_EQ(EFI_NOT_FOUND, TryCollationProtocol(run.image, &EFI_UNICODE_COLLATION_PROTOCOL_GUID));
  EXPECT_TRUE(firmware.open_protocol_calls.empty());
  EXPECT_EQ(&FallbackCollation, CurrentCollation);
}

TEST_F(CollationTest, AnExhaustedPoolLeavesTheFallbackAndNothingAllocated) {
  run.SetLanguage(u"PlatformLang", "en");
  run.SetLanguage(u"Lang", "eng");
  EFI_UNICODE_COLLATION_PROTOCOL collation2 = FirmwareCollation("en");
  EFI_UNICODE_COLLATION_PROTOCOL collation = FirmwareCollation("eng");
  run.Offer(EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &collation2);
  run.Offer(EFI_UNICODE_COLLATION_PROTOCOL_GUID, &collation);

  // No handle buffer at all.
  firmware.FailAllocationsFrom(1);
  EXPECT_EQ(EFI_OUT_OF_RESOURCES,
            TryCollationProtocol(run.image, &EFI_UNICODE_COLLATION2_PROTOCOL_GUID));
  BindCollation(run.image);
  EXPECT_EQ(&FallbackCollation, CurrentCollation);
  EXPECT_EQ(0u, firmware.LiveBlockCount());

  // A handle buffer, but no block for the variable or the chosen language.
  firmware.FailAllocationsFrom(2);
  EXPECT_EQ(EFI_UNSUPPORTED,
            TryCollationProtocol(run.image, &EFI_UNICODE_COLLATION2_PROTOCOL_GUID));
  EXPECT_EQ(&FallbackCollation, CurrentCollation);
  EXPECT_EQ(0u, firmware.LiveBlockCount());
}

// ---------------------------------------------------------------------------
// The collation check of start-up

TEST(StartAppLibraryCollation, BindsOnTheFirstCallWithAnImageHandle) {
  sim::Firmware firmware;
  CurrentCollation = &FallbackCollation;
  firmware.SetVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, std::string("en", 3));
  EFI_UNICODE_COLLATION_PROTOCOL interface = FirmwareCollation("en");
  firmware.Install(firmware.NewHandle(), EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &interface);
  EFI_HANDLE image = firmware.NewImageHandle();

  StartAppLibrary(image, firmware.system_table());

  EXPECT_EQ(&interface, CurrentCollation);
  ASSERT_EQ(1u, firmware.open_protocol_calls.size());
  EXPECT_EQ(image, firmware.open_protocol_calls[0].agent);
  EXPECT_EQ(0u, firmware.LiveBlockCount());
  CurrentCollation = &FallbackCollation;
}

TEST_F(CollationTest, StartAppLibraryWithoutAnImageHandleBindsNothing) {
  run.SetLanguage(u"PlatformLang", "en");
  EFI_UNICODE_COLLATION_PROTOCOL interface = FirmwareCollation("en");
  run.Offer(EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &interface);

  StartAppLibrary(nullptr, firmware.system_table());

  EXPECT_EQ(&FallbackCollation, CurrentCollation);
  EXPECT_EQ(0, firmware.locate_handle_buffer_calls);
}

TEST_F(CollationTest, ALaterStartAppLibraryRetriesWhileTheFallbackIsCurrent) {
  run.SetLanguage(u"PlatformLang", "en");
  run.SetLanguage(u"Lang", "eng");
  EFI_SYSTEM_TABLE* table = firmware.system_table();

  StartAppLibrary(run.image, table);
  EXPECT_EQ(&FallbackCollation, CurrentCollation);
  EXPECT_EQ(2, firmware.locate_handle_buffer_calls);  // both protocols searched

  EFI_UNICODE_COLLATION_PROTOCOL older = FirmwareCollation("eng");
  run.Offer(EFI_UNICODE_COLLATION_PROTOCOL_GUID, &older);
  StartAppLibrary(run.image, table);
  EXPECT_EQ(&older, CurrentCollation);
  EXPECT_EQ(4, firmware.locate_handle_buffer_calls);

  // Once bound, the binding stays and no further search is made, even when
  // a better interface appears.
  EFI_UNICODE_COLLATION_PROTOCOL newer = FirmwareCollation("en");
  run.Offer(EFI_UNICODE_COLLATION2_PROTOCOL_GUID, &newer);
  StartAppLibrary(run.image, table);
  EXPECT_EQ(&older, CurrentCollation);
  EXPECT_EQ(4, firmware.locate_handle_buffer_calls);
}

// ---------------------------------------------------------------------------
// Firmware answers that lie

// Each lying answer binds nothing it should not and reads nothing it was not
// given: a null interface is no interface, a count without a handle buffer
// is no handle, a language list is read up to its NUL or kLanguageListLimit
// bytes, a variable value no further than the buffer it was read into.
TEST(CollationLies, EachGetsADefinedOutcome) {
  // A list of exactly kLanguageListLimit bytes without a NUL, ending in `tail`.
  const auto unended = [](char filler, const std::string& tail) {
    std::vector<char> list(kLanguageListLimit, filler);
    std::copy(tail.begin(), tail.end(), list.end() - static_cast<ptrdiff_t>(tail.size()));
    return list;
  };
  // A longer, NUL-ended list whose `tail` lies just past the limit.
  const auto past_limit = [](char filler, const std::string& tail) {
    std::vector<char> list(kLanguageListLimit, filler);
    list.insert(list.end(), tail.begin(), tail.end());
    list.push_back(0);
    return list;
  };
  struct Case {
    const char* name;
    const EFI_GUID* protocol;
    std::vector<char> languages;  // of the interface; empty: "en" / "eng"
    bool null_first;              // a handle with a null interface comes first
    bool second_interface;        // the interface is offered after it
    std::function<void(sim::Firmware&)> lie;
    EFI_STATUS status;
    bool bound;
  };
  const EFI_GUID* uc2 = &EFI_UNICODE_COLLATION2_PROTOCOL_GUID;
  const EFI_GUID* uc = &EFI_UNICODE_COLLATION_PROTOCOL_GUID;
  const auto none = [](sim::Firmware&) {};
  const Case cases[] = {
      {"null interface only", uc2, {}, true, false, none, EFI_UNSUPPORTED, false},
      {"null interface, then a real one", uc2, {}, true, true, none, EFI_SUCCESS, true},
      {"handle count without a buffer",
       uc2,
       {},
       false,
       true,
       [](sim::Firmware& fw) { fw.handle_buffer_missing = true; },
       EFI_UNSUPPORTED,
       false},
      {"list without a NUL, match at its end", uc2, unended(';', ";en"), false, true, none,
       EFI_SUCCESS, true},
      // 1024 bytes: 341 codes and one byte, so "eng" is the last whole code.
      {"list without a NUL, codes to its end", uc, unended('x', "engx"), false, true, none,
       EFI_SUCCESS, true},
      {"match only past the limit", uc2, past_limit(';', "en"), false, true, none, EFI_UNSUPPORTED,
       false},
      {"variable reported past its buffer",
       uc2,
       {},
       false,
       true,
       [](sim::Firmware& fw) { fw.variable_overstatement = 1000; },
       EFI_SUCCESS,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollationRun run;
    // Stored without a NUL: the variable's end is the only one it has.
    run.firmware.SetVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, std::string("en"));
    run.firmware.SetVariable(u"Lang", EFI_GLOBAL_VARIABLE, std::string("eng"));
    std::vector<char> languages = c.languages;
    if (languages.empty()) {
      const std::string own = c.protocol == uc ? "eng" : "en";
      languages.assign(own.begin(), own.end());
      languages.push_back(0);
    }
    EFI_UNICODE_COLLATION_PROTOCOL interface = FirmwareCollation(languages.data());
    if (c.null_first) run.Offer(*c.protocol, nullptr);
    if (c.second_interface) run.Offer(*c.protocol, &interface);
    c.lie(run.firmware);

    EXPECT_EQ(c.status, TryCollationProtocol(run.image, c.protocol));
    EXPECT_EQ(c.bound ? &interface : &FallbackCollation, CurrentCollation);
    EXPECT_EQ(0u, run.firmware.LiveBlockCount());
    EXPECT_EQ(0, run.firmware.bad_frees);
  }
}

}  // namespace
