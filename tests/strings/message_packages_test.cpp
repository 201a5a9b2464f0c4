/*
 * Checks the MessagePackages byte array both as raw bytes and as the HII database reads it. LoadAt
 * and TextAt read little-endian numbers and NUL-ended UCS-2 texts straight from the array, so the
 * header and block tests can compare each field at its expected offset. A second encoding, built
 * from the fixture's texts, must match the array byte for byte. The decoded tests register the
 * array through BuildPackageList and decode the resulting list. They require every single-byte
 * change either to be refused or to change what is read.
 */
#include "strings/message_packages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/strings/strings_fixture.h"

namespace strings_test {
namespace {

// Reads size bytes at offset as a little-endian number, starting from the highest byte and
// shifting each lower one in; with bytes 59 02 00 00 and size 4 the result is 0x259, 601.
uint32_t LoadAt(const uint8_t* bytes, size_t offset, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i-- != 0;) value = (value << 8) | bytes[offset + i];
  return value;
}

// Collects two-byte units from offset until a zero unit; the zero itself is not part of the
// result, and the caller must make sure one lies inside the array.
std::u16string TextAt(const uint8_t* bytes, size_t offset) {
  std::u16string text;
  for (; LoadAt(bytes, offset, 2) != 0; offset += 2)
    text += static_cast<char16_t>(LoadAt(bytes, offset, 2));
  return text;
}

// The whole array, as long as its length prefix says.
std::vector<uint8_t> AllBytes() {
  // The first four bytes of MessagePackages hold the total length with the prefix included, so the
  // vector is exactly the encoded array, 601 bytes.
  return std::vector<uint8_t>(MessagePackages, MessagePackages + LoadAt(MessagePackages, 0, 4));
}

TEST(MessagePackages, LengthPrefixCountsItselfAndBothPackages) {
  EXPECT_EQ(601u, LoadAt(MessagePackages, 0, 4));
  // 601 = 4 for the prefix + 522 for the English package + 75 for the French one; each package's
  // own length is the 3-byte field at its start.
  EXPECT_EQ(601u, 4 + LoadAt(MessagePackages, 4, 3) + LoadAt(MessagePackages, 526, 3));
}

TEST(MessagePackages, PackageHeadersAsTabled) {
  struct Header {
    uint32_t start;
    uint32_t length;
    const char* language;
  };
  // Each package begins with a 3-byte length and the string-package type 0x04; HdrSize and
  // StringInfoOffset are both 52 because the 46 fixed bytes (length and type 4, two offsets 8, a
  // 32-byte LanguageWindow, a 2-byte LanguageName) are followed by the 6 bytes of the language and
  // its NUL.
  for (const Header h : {Header{4, 522, "en-US"}, Header{526, 75, "fr-FR"}}) {
    SCOPED_TRACE(h.language);
    const uint8_t* package = MessagePackages + h.start;
    EXPECT_EQ(h.length, LoadAt(package, 0, 3));
    EXPECT_EQ(0x04, package[3]) << "Type";
    EXPECT_EQ(52u, LoadAt(package, 4, 4)) << "HdrSize";
    EXPECT_EQ(52u, LoadAt(package, 8, 4)) << "StringInfoOffset";
    for (size_t i = 12; i < 44; ++i) EXPECT_EQ(0, package[i]) << "LanguageWindow byte " << i;
    EXPECT_EQ(1u, LoadAt(package, 44, 2)) << "LanguageName";
    EXPECT_EQ(0, std::memcmp(package + 46, h.language, 6)) << "Language with its NUL";
  }
}

TEST(MessagePackages, EveryBlockAtItsTabledOffset) {
  struct Row {
    uint32_t package_start;
    uint32_t id;  // 0 for the end block
    uint32_t offset;
    uint32_t size;
    uint8_t type;
    std::u16string text;
    uint32_t units_or_skip;
  };
  // Offsets are relative to the package start, and the first block sits at 52, right after the
  // header. A 0x14 text block is one type byte plus the UCS-2 text and its terminator, so
  // "English" takes 1 + 2 × 8 = 17 bytes. The French 0x21 block is a type byte and a 2-byte count
  // of 6 skipped ids (2 to 7), 3 bytes. The 0x00 end block is 1 byte.
  const Row rows[] = {
      {4, 1, 52, 17, 0x14, u"English", 7},
      {4, 2, 69, 65, 0x14, u"Marrowgate: Too few arguments\r\n", 31},
      {4, 3, 134, 67, 0x14, u"Marrowgate: Too many arguments\r\n", 32},
      {4, 4, 201, 113, 0x14, u"%Hmarrowgate:%N Can not find the LegacyBios protocol.\r\n", 55},
      {4, 5, 314, 97, 0x14, u"%Hmarrowgate:%N Can not locate the BBS table.\r\n", 47},
      {4, 6, 411, 81, 0x14, u"Call the Legacy Bios Protocol with %s\r\n", 39},
      {4, 7, 492, 29, 0x14, u"Returned %r\r\n", 13},
      {4, 0, 521, 1, 0x00, u"", 0},
      {526, 1, 52, 19, 0x14, u"Fran\u00E7ais", 8},
      {526, 2, 71, 3, 0x21, u"", 6},
      {526, 0, 74, 1, 0x00, u"", 0},
  };
  for (size_t r = 0; r < std::size(rows); ++r) {
    const Row& row = rows[r];
    SCOPED_TRACE(testing::Message() << "package at " << row.package_start << ", block at "
                                    << row.offset << " (id " << row.id << ")");
    const size_t at = row.package_start + row.offset;
    // A row pointing past the prefixed length ends the whole test here instead of reading outside
    // the array.
    ASSERT_LT(at, AllBytes().size());
    EXPECT_EQ(row.type, MessagePackages[at]);
    if (row.type == 0x14) {
      EXPECT_EQ(row.text, TextAt(MessagePackages, at + 1));
      // units_or_skip holds the text's length in units for text blocks and the skip count for skip
      // blocks; end blocks check neither.
      EXPECT_EQ(row.units_or_skip, row.text.size());
      EXPECT_EQ(row.size, 1 + 2 * (row.units_or_skip + 1));
    } else if (row.type == 0x21) {
      EXPECT_EQ(row.units_or_skip, LoadAt(MessagePackages, at + 1, 2));
    }
    // Blocks follow one another without gaps, and the end block closes its package.
    if (r + 1 < std::size(rows) && rows[r + 1].package_start == row.package_start) {
      EXPECT_EQ(rows[r + 1].offset, row.offset + row.size);
    } else {
      // The last row of a package must end at the package's 3-byte length: 521 + 1 = 522 for
      // English, 74 + 1 = 75 for French.
      EXPECT_EQ(LoadAt(MessagePackages, row.package_start, 3), row.offset + row.size);
    }
  }
}

// A second encoder, written for the tests from the same texts, produces the
// same 601 bytes.
TEST(MessagePackages, EqualToAnIndependentEncoding) {
  std::vector<sim::PackageBlock> english;
  // kEnglishTexts holds every English id in order, so each becomes one text block from id 1 up.
  for (const auto& text : kEnglishTexts) english.push_back(sim::TextBlock(*text));
  // LengthPrefixed puts the 4-byte total before the two packages, giving the same layout that
  // AllBytes reads.
  const std::vector<uint8_t> expected = sim::LengthPrefixed({
      sim::EncodeStringPackage("en-US", english),
      sim::EncodeStringPackage("fr-FR", {sim::TextBlock(u"Fran\u00E7ais"), sim::SkipBlock(6)}),
  });
  EXPECT_EQ(expected, AllBytes());
}

// What the database must read from the list built of MessagePackages; empty
// when it reads exactly that.
std::string ContentMismatch(const sim::DecodedPackageList& list) {
  // Every failed check is added under its name, so one report shows all mismatches; the early
  // return below keeps the per-package loop from indexing two packages that are not there.
  std::string problems;
  const auto check = [&](bool ok, const std::string& what) {
    if (!ok) problems += what + "; ";
  };
  // 621 is the list built around the array: a 20-byte list header, the 597 package bytes after the
  // prefix and a 4-byte end package.
  check(list.length == 621, "PackageLength");
  check(list.other_package_types.empty(), "packages of other types");
  check(list.string_packages.size() == 2, "string package count");
  if (list.string_packages.size() != 2) return problems;
  const std::pair<const char*, const Texts*> expected[] = {{"en-US", &kEnglishTexts},
                                                           {"fr-FR", &kFrenchTexts}};
  for (size_t i = 0; i < 2; ++i) {
    const sim::DecodedStringPackage& package = list.string_packages[i];
    const std::string name = expected[i].first;
    check(package.language == name, name + " language");
    check(package.header_size == 52, name + " HdrSize");
    check(package.string_info_offset == 52, name + " StringInfoOffset");
    check(package.language_window == std::u16string(16, u'\0'), name + " LanguageWindow");
    check(package.language_name == 1, name + " LanguageName");
    // Texts compare as optionals, so an id the French package skips must decode as absent, not as
    // an empty string.
    check(package.strings == *expected[i].second, name + " strings");
  }
  return problems;
}

class MessagePackagesDecoded : public HiiTest {
 protected:
  // The package list built from `packages` as the database decodes it.
  std::optional<sim::DecodedPackageList> Decode(const std::vector<uint8_t>& packages,
                                                std::string* error) {
    const uint8_t* arrays[] = {packages.data()};
    // A builder failure gives nullopt without touching error; otherwise the list is decoded over
    // exactly its pool block's size and freed before returning.
    EFI_HII_PACKAGE_LIST_HEADER* list = BuildPackageList(1, &kBaseGuid, arrays);
    if (list == nullptr) return std::nullopt;
    auto decoded = sim::DecodePackageList(reinterpret_cast<const uint8_t*>(list),
                                          firmware.BlockSize(list), error);
    PoolFree(list);
    return decoded;
  }
};

TEST_F(MessagePackagesDecoded, DatabaseReadsEveryTextOfBothLanguages) {
  const EFI_HII_HANDLE handle = OpenMessages();
  const sim::HiiDatabase::Registration* registration = hii.Live(handle);
  ASSERT_NE(nullptr, registration) << hii.last_decode_error;
  // An empty report means both packages, all their header fields and every text were read as the
  // fixture expects.
  EXPECT_EQ("", ContentMismatch(registration->list));
  EXPECT_EQ("en-US;fr-FR", hii.Languages(handle));
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

// Any wrong byte in the array must show in what the database reads, not
// only in a byte comparison.
TEST_F(MessagePackagesDecoded, EveryWrongByteChangesWhatTheDatabaseReads) {
  const std::vector<uint8_t> original = AllBytes();
  std::string error;
  // The unmodified array must decode cleanly first, or the mutation loop below would prove
  // nothing.
  const auto baseline = Decode(original, &error);
  ASSERT_TRUE(baseline.has_value()) << error;
  ASSERT_EQ("", ContentMismatch(*baseline));

  for (size_t i = 0; i < original.size(); ++i) {
    // A larger length prefix makes the builder read on: give it zeros to read.
    const std::vector<uint8_t> masks =
        i < 4 ? std::vector<uint8_t>{0x01} : std::vector<uint8_t>{0x01, 0x80, 0xFF};
    for (const uint8_t mask : masks) {
      std::vector<uint8_t> mutated = original;
      mutated[i] ^= mask;
      // If the flip raised the prefix, for example byte 1 going from 0x02 to 0x03 and making it
      // 0x359 (857), the vector is padded with zeros to that length so the builder's copy stays
      // inside it.
      mutated.resize(std::max<size_t>(mutated.size(), LoadAt(mutated.data(), 0, 4)), 0);
      const auto decoded = Decode(mutated, &error);
      // A mutation that the builder or decoder refuses counts as noticed; only one that decodes
      // must show a content mismatch.
      if (decoded.has_value()) {
        EXPECT_NE("", ContentMismatch(*decoded))
            << "byte " << i << " xor 0x" << std::hex << int{mask} << " went unnoticed";
      }
    }
  }
}

}  // namespace
}  // namespace strings_test
