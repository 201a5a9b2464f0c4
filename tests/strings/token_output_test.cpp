/*
 * Tests how message texts are fetched and printed. ReadPlatformLang copies the PlatformLang
 * variable into a fixed buffer. FetchMessageText asks the String protocol for an id first in that
 * language, then in en-US. PrintMessage fetches into a pool block and retries once with a larger
 * block. It checks the text's conversions against the message's arguments and prints it with
 * highlight attributes. The fixture's Fetch and Asked helpers expose the buffer and size handed
 * back and the order of languages the simulated database was asked for, which most expectations
 * compare.
 */
#include "strings/token_output.h"

#include <gtest/gtest.h>

#include <functional>

#include "runtime/memory.h"
#include "tests/strings/strings_fixture.h"

namespace strings_test {
namespace {

using std::string_literals::operator""s;

class TokenOutputTest : public HiiTest {
 protected:
  void SetPlatformLang(const std::string& bytes) {
    // Stores the bytes exactly as given, so a test can choose whether a NUL ends the value.
    firmware.SetVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, bytes);
  }

  struct Fetched {
    EFI_STATUS status;
    std::u16string text;
    UINTN size;
  };
  Fetched Fetch(EFI_HII_HANDLE handle, EFI_STRING_ID id, UINTN size = kFirstTextBufferSize) {
    // The buffer is filled with '#' so that units the call did not write show in the text;
    // result.size starts at the size offered and comes back as FetchMessageText reported it, for
    // example the size needed after EFI_BUFFER_TOO_SMALL.
    std::vector<CHAR16> buffer(size / 2 + 1, u'#');
    Fetched result{EFI_SUCCESS, u"", size};
    result.status = FetchMessageText(handle, id, buffer.data(), &result.size);
    if (result.status == EFI_SUCCESS) result.text = buffer.data();
    return result;
  }

  // The language and answer of every GetString call since `first`.
  std::vector<std::pair<std::string, EFI_STATUS>> Asked(size_t first = 0) const {
    // Copies the recorded calls from index first on, so a test can look at the calls of one fetch
    // after earlier ones.
    std::vector<std::pair<std::string, EFI_STATUS>> asked;
    for (size_t i = first; i < hii.get_string_calls.size(); ++i)
      asked.emplace_back(hii.get_string_calls[i].language, hii.get_string_calls[i].status);
    return asked;
  }

  using Asks = std::vector<std::pair<std::string, EFI_STATUS>>;
};

// --- ReadPlatformLang ---

TEST_F(TokenOutputTest, ReadPlatformLangTakesAtMostTwelveBytesAndEndsThem) {
  struct Case {
    const char* name;
    std::optional<std::string> value;  // empty: the variable is absent
    EFI_STATUS status;
    std::string language;
  };
  // The absent case comes first: the simulated store cannot delete.
  const Case cases[] = {
      {"absent", std::nullopt, EFI_NOT_FOUND, "en-US"},
      {"fr-FR with its NUL", "fr-FR\0"s, EFI_SUCCESS, "fr-FR"},
      {"fr-FR stored without NUL", "fr-FR", EFI_SUCCESS, "fr-FR"},
      {"12 bytes with NUL", "abcdefghijk\0"s, EFI_SUCCESS, "abcdefghijk"},
      {"12 bytes without NUL", "abcdefghijkl", EFI_SUCCESS, "abcdefghijkl"},
      {"13 bytes", "abcdefghijkl\0"s, EFI_BUFFER_TOO_SMALL, "en-US"},
      {"40 bytes", std::string(40, 'x'), EFI_BUFFER_TOO_SMALL, "en-US"},
      {"empty", "", EFI_SUCCESS, ""},
  };
  // The cases run in order against one store, each setting replacing the last. Values of up to 12
  // bytes are taken with or without a NUL. 13 bytes or more give EFI_BUFFER_TOO_SMALL and the
  // default en-US, and an empty value gives an empty language with success.
  for (const Case& c : cases) {
    if (c.value) SetPlatformLang(*c.value);
    CHAR8 language[kLanguageBufferSize];
    std::memset(language, '#', sizeof language);
    EXPECT_EQ(c.status, ReadPlatformLang(language)) << c.name;
    // The '#' fill means the NUL found here was written by ReadPlatformLang itself, in the failing
    // cases as well.
    EXPECT_NE(nullptr, std::memchr(language, 0, sizeof language)) << c.name << ": not ended";
    EXPECT_EQ(c.language, std::string(language)) << c.name;
  }
}

// --- FetchMessageText ---

TEST_F(TokenOutputTest, FrenchGivesItsNameForId1AndEnglishForTheMessages) {
  SetPlatformLang("fr-FR\0"s);
  const EFI_HII_HANDLE handle = OpenMessages();

  // French has id 1, so a single fr-FR call answers it.
  Fetched name = Fetch(handle, kStringLanguageName);
  EXPECT_EQ(EFI_SUCCESS, name.status);
  EXPECT_EQ(u"Fran\u00E7ais", name.text);
  EXPECT_EQ((Asks{{"fr-FR", EFI_SUCCESS}}), Asked());

  for (EFI_STRING_ID id = 2; id <= 7; ++id) {
    const size_t first = hii.get_string_calls.size();
    Fetched message = Fetch(handle, id);
    EXPECT_EQ(EFI_SUCCESS, message.status) << "id " << id;
    EXPECT_EQ(*kEnglishTexts[id - 1], message.text) << "id " << id;
    // The French package skips ids 2 to 7, so each is refused with EFI_INVALID_LANGUAGE in fr-FR
    // and then found in en-US.
    EXPECT_EQ((Asks{{"fr-FR", EFI_INVALID_LANGUAGE}, {"en-US", EFI_SUCCESS}}), Asked(first))
        << "id " << id;
  }
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

TEST_F(TokenOutputTest, OvmfPlatformLangEnIsAnsweredThroughTheEnglishRetry) {
  // A PlatformLang of "en" matches no package language, so the first ask fails and the en-US retry
  // answers.
  SetPlatformLang("en\0"s);
  const EFI_HII_HANDLE handle = OpenMessages();
  Fetched message = Fetch(handle, kStringReturned);
  EXPECT_EQ(u"Returned %r\r\n", message.text);
  EXPECT_EQ((Asks{{"en", EFI_INVALID_LANGUAGE}, {"en-US", EFI_SUCCESS}}), Asked());
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

TEST_F(TokenOutputTest, AnIdWithoutTextIsAskedTwiceInEnglishWhenPlatformLangIsAbsent) {
  const EFI_HII_HANDLE handle = OpenMessages();
  // Without PlatformLang the language read is the en-US default, so the first ask and the English
  // retry both go to en-US and both find nothing for id 8.
  EXPECT_EQ(EFI_NOT_FOUND, Fetch(handle, 8).status);
  EXPECT_EQ((Asks{{"en-US", EFI_NOT_FOUND}, {"en-US", EFI_NOT_FOUND}}), Asked());
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

TEST_F(TokenOutputTest, BufferTooSmallIsReturnedFromTheLanguageThatHasTheText) {
  SetPlatformLang("fr-FR\0"s);
  const EFI_HII_HANDLE handle = OpenMessages();

  // French has id 1: no English attempt.
  Fetched name = Fetch(handle, kStringLanguageName, 4);
  // "Français" is 8 units, so with its terminator it needs (8 + 1) × 2 = 18 bytes; a too-small
  // answer from the language that has the text ends the fetch there.
  EXPECT_EQ(EFI_BUFFER_TOO_SMALL, name.status);
  EXPECT_EQ(18u, name.size);
  EXPECT_EQ((Asks{{"fr-FR", EFI_BUFFER_TOO_SMALL}}), Asked());

  // French skips id 2: the English answer is the one returned.
  const size_t first = hii.get_string_calls.size();
  Fetched message = Fetch(handle, kStringTooFewArguments, 4);
  EXPECT_EQ(EFI_BUFFER_TOO_SMALL, message.status);
  // English id 2 is 31 units: (31 + 1) × 2 = 64 bytes.
  EXPECT_EQ(64u, message.size);
  EXPECT_EQ((Asks{{"fr-FR", EFI_INVALID_LANGUAGE}, {"en-US", EFI_BUFFER_TOO_SMALL}}), Asked(first));
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

TEST_F(TokenOutputTest, PlatformLangOfTwelveBytesIsUsedAndOfThirteenReplaced) {
  // The tags set the cases: an 11-byte tag fits in 12 bytes with its NUL, a 12-byte tag fits only
  // when stored without NUL, and those 12 bytes with a NUL are 13 and fall back to en-US.
  const EFI_HII_HANDLE handle = OpenPackages(sim::LengthPrefixed({
      sim::EncodeStringPackage("en-US", {sim::TextBlock(u"english")}),
      sim::EncodeStringPackage("fr-FR-x-abc", {sim::TextBlock(u"eleven-unit tag")}),
      sim::EncodeStringPackage("fr-FR-x-abcd", {sim::TextBlock(u"twelve-unit tag")}),
  }));
  struct Case {
    std::string value;
    std::string asked_first;
    std::u16string text;
  };
  const Case cases[] = {
      {"fr-FR-x-abc\0"s, "fr-FR-x-abc", u"eleven-unit tag"},
      {"fr-FR-x-abcd", "fr-FR-x-abcd", u"twelve-unit tag"},
      {"fr-FR-x-abcd\0"s, "en-US", u"english"},
  };
  for (const Case& c : cases) {
    SetPlatformLang(c.value);
    const size_t first = hii.get_string_calls.size();
    Fetched fetched = Fetch(handle, 1);
    EXPECT_EQ(EFI_SUCCESS, fetched.status) << c.value.size() << " bytes";
    EXPECT_EQ(c.text, fetched.text) << c.value.size() << " bytes";
    ASSERT_LT(first, hii.get_string_calls.size());
    // Only the first call is checked, since it shows which language ReadPlatformLang produced.
    EXPECT_EQ(c.asked_first, hii.get_string_calls[first].language) << c.value.size() << " bytes";
  }
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

TEST_F(TokenOutputTest, FetchIsUnsupportedWithoutTheStringProtocol) {
  const EFI_HII_HANDLE handle = OpenMessages();
  firmware.Uninstall(hii.handle(), EFI_HII_STRING_PROTOCOL_GUID);
  // Clearing HiiProtocols forces a new search, which finds no String protocol, so the fetch is
  // unsupported without asking the database.
  HiiProtocols = {};
  EXPECT_EQ(EFI_UNSUPPORTED, Fetch(handle, kStringReturned).status);
  EXPECT_TRUE(hii.get_string_calls.empty());
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

TEST_F(StringsTest, FetchIsUnsupportedWithoutHii) {
  CHAR16 text[8];
  UINTN size = sizeof text;
  // A null handle with no HII at all also gives EFI_UNSUPPORTED.
  EXPECT_EQ(EFI_UNSUPPORTED, FetchMessageText(nullptr, 2, text, &size));
}

// --- PrintMessage ---

TEST_F(TokenOutputTest, Message4ShowsTheCommandNameInTheHighlightAttribute) {
  ASSERT_EQ(0x07, firmware.console.mode.Attribute);
  const EFI_HII_HANDLE handle = OpenMessages();
  // %H switches to the highlight attribute 0x0F for the command name and %N switches back to 0x07,
  // giving two runs; the count returned is the printed units, without the codes.
  const uint64_t printed = PrintMessage(kStringNoLegacyBios, handle);
  const std::vector<sim::ConsoleSegment> runs = firmware.console.Runs();
  ASSERT_EQ(2u, runs.size()) << testing::PrintToString(firmware.console.Text());
  EXPECT_EQ(u"marrowgate:", runs[0].text);
  EXPECT_EQ(0x0Fu, runs[0].attribute);
  EXPECT_EQ(u" Can not find the LegacyBios protocol.\r\n", runs[1].text);
  EXPECT_EQ(0x07u, runs[1].attribute);
  EXPECT_EQ(firmware.console.Text().size(), printed);
  // Printing moves no cursor, and the attribute ends at 0x07 again.
  EXPECT_TRUE(firmware.console.cursor_moves.empty());
  EXPECT_EQ(0x07, firmware.console.mode.Attribute);
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

TEST_F(TokenOutputTest, MessagesPrintInEnglishWithTheirArgumentsUnderFrench) {
  // Ids 2 to 7 are all skipped in French, so each print asks fr-FR, is refused and prints the
  // English text, with %r printing the status name and %s the string argument.
  SetPlatformLang("fr-FR\0"s);
  const EFI_HII_HANDLE handle = OpenMessages();
  struct Case {
    const char* name;
    std::function<uint64_t()> print;
    std::u16string text;
  };
  // The last case passes 0x50007; only the low 16 bits count, so it prints id 7.
  const Case cases[] = {
      {"2", [&] { return PrintMessage(kStringTooFewArguments, handle); },
       u"Marrowgate: Too few arguments\r\n"},
      {"3", [&] { return PrintMessage(kStringTooManyArguments, handle); },
       u"Marrowgate: Too many arguments\r\n"},
      {"5", [&] { return PrintMessage(kStringNoBbsTable, handle); },
       u"marrowgate: Can not locate the BBS table.\r\n"},
      {"6", [&] { return PrintMessage(kStringCallLegacyBios, handle, u"BBS-CDROM()"); },
       u"Call the Legacy Bios Protocol with BBS-CDROM()\r\n"},
      {"7", [&] { return PrintMessage(kStringReturned, handle, EFI_NOT_FOUND); },
       u"Returned Not Found\r\n"},
      {"7, only the low 16 bits of the token count",
       [&] { return PrintMessage(0x50000u | kStringReturned, handle, EFI_SUCCESS); },
       u"Returned Success\r\n"},
  };
  for (const Case& c : cases) {
    firmware.console.segments.clear();
    hii.get_string_calls.clear();
    // printed counts the units written, which here equals the console text's length.
    const uint64_t printed = c.print();
    EXPECT_EQ(c.text, firmware.console.Text()) << "message " << c.name;
    EXPECT_EQ(c.text.size(), printed) << "message " << c.name;
    EXPECT_EQ((Asks{{"fr-FR", EFI_INVALID_LANGUAGE}, {"en-US", EFI_SUCCESS}}), Asked())
        << "message " << c.name;
  }
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

// Texts above 4096 bytes take one retry into a block of the size reported,
// which asks the platform language first again.
TEST_F(TokenOutputTest, ALongTextIsFetchedOnTheRetry) {
  // 1000 × "ab " is 3000 units, so the text is above the first block's 4096 bytes.
  std::u16string long_text;
  for (int i = 0; i < 1000; ++i) long_text += u"ab ";
  long_text += u"%s";  // 3002 units: 6006 bytes with the terminator
  const UINTN needed = (long_text.size() + 1) * 2;
  ASSERT_GT(needed, kFirstTextBufferSize);
  // %s becomes "end", so 3000 + 3 = 3003 units are printed.
  std::u16string expected = long_text.substr(0, long_text.size() - 2) + u"end";

  struct Case {
    const char* platform_lang;
    std::vector<std::pair<std::string, UINTN>> asked;
  };
  // The first fetch fails with EFI_BUFFER_TOO_SMALL and is repeated into a block of the reported
  // size; each attempt runs the whole language order again, so under fr-FR four calls are made:
  // fr-FR and en-US at 4096, then both at 6006.
  const Case cases[] = {
      {"en-US\0", {{"en-US", kFirstTextBufferSize}, {"en-US", needed}}},
      {"fr-FR\0",
       {{"fr-FR", kFirstTextBufferSize},
        {"en-US", kFirstTextBufferSize},
        {"fr-FR", needed},
        {"en-US", needed}}},
  };
  // As message 6, whose one argument is a string.
  const EFI_HII_HANDLE handle = OpenPackages(sim::LengthPrefixed({
      sim::EncodeStringPackage("en-US", {sim::SkipBlock(5), sim::TextBlock(long_text)}),
      sim::EncodeStringPackage("fr-FR", {sim::SkipBlock(6)}),
  }));
  // The English package skips ids 1 to 5 and places the long text at id 6; the French one skips 1
  // to 6, so every fr-FR ask misses.
  for (const Case& c : cases) {
    // Six bytes take the five-letter language and its NUL.
    SetPlatformLang(std::string(c.platform_lang, 6));
    firmware.console.segments.clear();
    hii.get_string_calls.clear();
    EXPECT_EQ(expected.size(), PrintMessage(kStringCallLegacyBios, handle, u"end"))
        << c.platform_lang;
    EXPECT_EQ(expected, firmware.console.Text()) << c.platform_lang;
    std::vector<std::pair<std::string, UINTN>> asked;
    for (const auto& call : hii.get_string_calls) asked.emplace_back(call.language, call.size);
    EXPECT_EQ(c.asked, asked) << c.platform_lang;
  }
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

// A text from the database runs as a format over the message's own
// arguments only when it reads them as the built-in English text does, or
// reads none: any other conversion, flag, width or extra item would read a
// status as a pointer, past a short text, or a slot the message never gave.
// Such a text is not run; the English text is printed instead.
TEST_F(TokenOutputTest, AFetchedTextThatReadsItsArgumentsOtherwiseIsReplacedByTheEnglishText) {
  const EFI_HII_HANDLE handle = OpenMessages();
  // Looks up the fixture's English text for ids that have one.
  const auto english = [](EFI_STRING_ID id) { return *kEnglishTexts[id - 1]; };
  const std::u16string returned = u"Returned Device Error\r\n";
  const std::u16string call = u"Call the Legacy Bios Protocol with BBS-CDROM()\r\n";
  struct Case {
    EFI_STRING_ID id;
    std::u16string text;      // what the database answers
    std::u16string expected;  // what the console shows
  };
  const Case cases[] = {
      // Message 7 passes one status.
      {7, u"Returned %s\r\n", returned},
      {7, u"Returned %a\r\n", returned},
      {7, u"Returned %g\r\n", returned},
      {7, u"Returned %t\r\n", returned},
      {7, u"Returned %x\r\n", returned},
      {7, u"%r %r\r\n", returned},
      {7, u"%*r\r\n", returned},
      {7, u"%-20r|\r\n", returned},
      {7, u"%hr\r\n", returned},
      {7, u"Returned %", u"Returned "},
      {7, u"%Hmarrowgate:%N retour %r, 100%%\r\n", u"marrowgate: retour Device Error, 100%\r\n"},
      {7, u"%e%b%v%%s\r\n", returned},
      {7, u"%E%B%V%%s\r\n", u"%s\r\n"},
      {7, u"Fini.\r\n", u"Fini.\r\n"},
      // Message 6 passes one string.
      {6, u"Call %g\r\n", call},
      {6, u"Call %t\r\n", call},
      {6, u"Call %r\r\n", call},
      {6, u"Call %s %s\r\n", call},
      {6, u"Call %.3s\r\n", call},
      {6, u"Appel avec %s\r\n", u"Appel avec BBS-CDROM()\r\n"},
      // Messages 2 to 5 pass nothing.
      {2, u"%s\r\n", english(2)},
      {3, u"%d\r\n", english(3)},
      {4, u"%r\r\n", u"marrowgate: Can not find the LegacyBios protocol.\r\n"},
      {5, u"%Hmarrowgate:%N %a\r\n", u"marrowgate: Can not locate the BBS table.\r\n"},
      {2, u"%HTrop peu d'arguments%N\r\n", u"Trop peu d'arguments\r\n"},
      // The language's name has no conversion either; an id without an
      // English text has nothing to stand in.
      {1, u"%s", u"English"},
      {9, u"%s", u""},
      {9, u"plain", u"plain"},
  };
  // Among the cases: a lone % at the end prints nothing of itself, and %% prints one %. %H, %N and
  // the capitals %E, %B and %V act as attribute codes and print no text, while lowercase %e, %b
  // and %v reject the text. A text with no conversion prints as it stands, even for ids 1 and 9.
  // Id 9 with a conversion prints nothing, because no English text stands in.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    // lying_texts makes the simulated database answer c.id with c.text in place of the packaged
    // text.
    hii.lying_texts = {{c.id, c.text}};
    firmware.console.segments.clear();
    uint64_t printed = 0;
    // The arguments match what each message carries: a string for 6, a status for 7 and none for
    // the others.
    if (c.id == 6) {
      printed = PrintMessage(c.id, handle, u"BBS-CDROM()");
    } else if (c.id == 7) {
      printed = PrintMessage(c.id, handle, EFI_DEVICE_ERROR);
    } else {
      printed = PrintMessage(c.id, handle);
    }
    EXPECT_EQ(c.expected, firmware.console.Text());
    // The returned count matches the printed units in every case, including the empty one.
    EXPECT_EQ(c.expected.size(), printed);
  }
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

// Every way a text cannot be had prints nothing, returns 0 and leaves no
// pool block behind (the fixture checks the last).
TEST_F(TokenOutputTest, NothingIsPrintedWhenNoTextCanBeHad) {
  // 2100 units need 4202 bytes, more than the 4096-byte first block, so id 2 needs the retry.
  std::u16string long_text(2100, u'x');
  const EFI_HII_HANDLE handle = OpenPackages(sim::LengthPrefixed({
      sim::EncodeStringPackage("en-US", {sim::TextBlock(u"short"), sim::TextBlock(long_text)}),
  }));
  struct Case {
    const char* name;
    EFI_STRING_ID id;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"no String protocol", 1,
       [&] {
         firmware.Uninstall(hii.handle(), EFI_HII_STRING_PROTOCOL_GUID);
         HiiProtocols = {};
       }},
      {"no pool for the text", 1, [&] { firmware.FailAllocation(1); }},
      {"no pool for the retry", 2,
       [&] {
         ASSERT_EQ(EFI_SUCCESS, LocateHiiProtocols());
         // With the search's pool already taken, the first allocation is the text's block; failing
         // the second leaves that block to be made and fails the retry, after which the block must
         // be freed again.
         firmware.FailAllocation(2);
       }},
      {"an id with no text in any language", 3, [] {}},
      {"id 0", 0, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HiiProtocols = {};
    // Each case starts with the String protocol reinstalled and the cache cleared, undoing an
    // earlier case's uninstall.
    firmware.Uninstall(hii.handle(), EFI_HII_STRING_PROTOCOL_GUID);
    firmware.Install(hii.handle(), EFI_HII_STRING_PROTOCOL_GUID, hii.string_protocol());
    c.arrange();
    firmware.console.segments.clear();
    EXPECT_EQ(0u, PrintMessage(c.id, handle));
    EXPECT_TRUE(firmware.console.segments.empty());
    // No attribute is set when nothing is printed.
    EXPECT_TRUE(firmware.console.attribute_calls.empty());
    EXPECT_EQ(0u, firmware.LiveBlockCount());
    firmware.FailAllocation(0);
  }
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

// A text that the String protocol hands over without its terminator, or with
// a size above what it wrote, is ended inside its block: right after the
// reported size when there is room, in the block's last unit otherwise.
// Nothing is read past the block.
TEST_F(TokenOutputTest, AFetchedTextIsEndedInsideItsBlock) {
  const std::u16string long_text(2100, u'x');  // past the first block
  const EFI_HII_HANDLE handle = OpenPackages(sim::LengthPrefixed({
      sim::EncodeStringPackage("en-US", {sim::TextBlock(u"short"), sim::TextBlock(long_text)}),
  }));
  SetPlatformLang("en-US");
  struct Case {
    const char* name;
    EFI_STRING_ID id;
    bool unterminated;
    UINTN overstatement;
    std::u16string prefix;  // what the output begins with
    size_t length;          // and its length in units
  };
  const Case cases[] = {
      {"no terminator", 1, true, 0, u"short", 5},
      {"terminator, size overstated past the block", 1, false, 100000, u"short", 5},
      // The four units after the text are the block's own, never written.
      {"no terminator, size overstated", 1, true, 8, u"short", 9},
      {"no terminator, size overstated past the block", 1, true, 100000, u"short",
       kFirstTextBufferSize / 2 - 1},
      {"no terminator, text fills the retry block", 2, true, 0, long_text.substr(0, 2099), 2099},
  };
  // Worked sizes: an 8-byte overstatement adds 4 units to "short", 9 in all. A size past the block
  // puts the terminator in the block's last unit, so 4096 / 2 − 1 = 2047 units print. An
  // unterminated 2100-unit text in the retry block loses its last unit to the terminator.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hii.unterminated_strings = c.unterminated;
    hii.string_size_overstatement = c.overstatement;
    firmware.console.segments.clear();
    // The returned count equals the units printed, which the next check ties to the console text.
    EXPECT_EQ(c.length, PrintMessage(c.id, handle));
    const std::u16string text = firmware.console.Text();
    EXPECT_EQ(c.length, text.size());
    EXPECT_EQ(c.prefix, text.substr(0, c.prefix.size()));
  }
  hii.unterminated_strings = false;
  // Both settings are reset so that the close below meets a database that answers normally.
  hii.string_size_overstatement = 0;
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

// A failed platform-language attempt that leaves a size behind does not
// change the buffer offered to the English retry.
TEST_F(TokenOutputTest, TheEnglishRetryIsOfferedTheWholeBuffer) {
  const EFI_HII_HANDLE handle = OpenMessages();
  SetPlatformLang("fr-FR");
  // The French attempt fails and reports 100000 as its size; the English call after it must still
  // be offered the 100 bytes of the original buffer.
  hii.size_on_failure = 100000;
  const Fetched fetched = Fetch(handle, 2, 100);
  hii.size_on_failure = 0;
  EXPECT_EQ(EFI_SUCCESS, fetched.status);
  EXPECT_EQ(u"Marrowgate: Too few arguments\r\n", fetched.text);
  ASSERT_EQ(2u, hii.get_string_calls.size());
  EXPECT_EQ(100u, hii.get_string_calls[1].size);
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

}  // namespace
}  // namespace strings_test
