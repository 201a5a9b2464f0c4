#include "strings/message_packages.h"

#include "print/format.h"
#include "runtime/memory.h"

using namespace efi;

namespace mg {
namespace {

// One string information block as written down below: a text for `id`, or
// (text null) `skip_count` ids from `id` on that have no text here.
struct Block {
  EFI_STRING_ID id;
  const CHAR16* text;
  uint16_t skip_count;
};

constexpr Block Text(EFI_STRING_ID id, const CHAR16* text) { return {id, text, 0}; }
constexpr Block Skip(EFI_STRING_ID first, EFI_STRING_ID last) {
  return {first, nullptr, static_cast<uint16_t>(last - first + 1)};
}

struct StringPackage {
  const CHAR8* language;
  const Block* blocks;
  uint32_t block_count;
};

template <uint32_t N>
constexpr StringPackage Package(const CHAR8* language, const Block (&blocks)[N]) {
  return {language, blocks, N};
}

// clang-format off
constexpr Block kEnglishBlocks[] = {
    Text(kStringLanguageName,     u"English"),
    Text(kStringTooFewArguments,  u"Marrowgate: Too few arguments\r\n"),
    Text(kStringTooManyArguments, u"Marrowgate: Too many arguments\r\n"),
    Text(kStringNoLegacyBios,     u"%Hmarrowgate:%N Can not find the LegacyBios protocol.\r\n"),
    Text(kStringNoBbsTable,       u"%Hmarrowgate:%N Can not locate the BBS table.\r\n"),
    Text(kStringCallLegacyBios,   u"Call the Legacy Bios Protocol with %s\r\n"),
    Text(kStringReturned,         u"Returned %r\r\n"),
};

constexpr Block kFrenchBlocks[] = {
    Text(kStringLanguageName,                     u"Fran\u00E7ais"),
    Skip(kStringTooFewArguments, kStringReturned),
};
// clang-format on

constexpr StringPackage kEnglish = Package("en-US", kEnglishBlocks);
constexpr StringPackage kFrench = Package("fr-FR", kFrenchBlocks);

constexpr uint32_t UnitCount(const CHAR16* text) {
  uint32_t count = 0;
  while (text[count] != 0) ++count;
  return count;
}

constexpr uint32_t HeaderSize(const StringPackage& package) {
  uint32_t tag_size = 1;
  while (package.language[tag_size - 1] != 0) ++tag_size;
  return kStringPackageLanguageOffset + tag_size;
}

constexpr uint32_t BlockSize(const Block& block) {
  return block.text != nullptr ? 1 + 2 * (UnitCount(block.text) + 1) : 3;
}

// The whole package: header, blocks and the EFI_HII_SIBT_END block.
constexpr uint32_t PackageLength(const StringPackage& package) {
  uint32_t length = HeaderSize(package);
  for (uint32_t i = 0; i < package.block_count; ++i) length += BlockSize(package.blocks[i]);
  return length + 1;
}

// True when the rows define ids 1, 2, ... in order, as the firmware counts them.
constexpr bool IdsInOrder(const StringPackage& package) {
  EFI_STRING_ID next_id = 1;
  for (uint32_t i = 0; i < package.block_count; ++i) {
    const Block& block = package.blocks[i];
    if (block.id != next_id) return false;
    next_id = static_cast<EFI_STRING_ID>(next_id + (block.text != nullptr ? 1 : block.skip_count));
  }
  return true;
}
static_assert(IdsInOrder(kEnglish));
static_assert(IdsInOrder(kFrench));

constexpr uint32_t kMessagePackagesSize = 4 + PackageLength(kEnglish) + PackageLength(kFrench);

// A little-endian byte image filled at compile time; a write past its end
// stops the compilation.
template <uint32_t N>
struct ByteImage {
  uint8_t bytes[N] = {};
  uint32_t size = 0;

  constexpr void Put8(uint32_t value) { bytes[size++] = static_cast<uint8_t>(value); }
  constexpr void Put16(uint32_t value) {
    Put8(value);
    Put8(value >> 8);
  }
  constexpr void Put32(uint32_t value) {
    Put16(value);
    Put16(value >> 16);
  }
};

template <uint32_t N>
constexpr void PutPackage(ByteImage<N>& image, const StringPackage& package) {
  // 24-bit length, then the type byte.
  const uint32_t length = PackageLength(package);
  image.Put16(length);
  image.Put8(length >> 16);
  image.Put8(EFI_HII_PACKAGE_STRINGS);
  image.Put32(HeaderSize(package));  // HdrSize
  image.Put32(HeaderSize(package));  // StringInfoOffset: blocks follow the header
  for (uint32_t i = 0; i < kStringPackageLanguageWindowUnits; ++i) image.Put16(0);
  image.Put16(kStringLanguageName);
  for (const CHAR8* c = package.language; *c != 0; ++c) image.Put8(static_cast<uint8_t>(*c));
  image.Put8(0);
  for (uint32_t i = 0; i < package.block_count; ++i) {
    const Block& block = package.blocks[i];
    if (block.text != nullptr) {
      image.Put8(EFI_HII_SIBT_STRING_UCS2);
      for (const CHAR16* unit = block.text; *unit != 0; ++unit) image.Put16(*unit);
      image.Put16(0);
    } else {
      image.Put8(EFI_HII_SIBT_SKIP2);
      image.Put16(block.skip_count);
    }
  }
  image.Put8(EFI_HII_SIBT_END);
}

constexpr ByteImage<kMessagePackagesSize> BuildMessagePackages() {
  ByteImage<kMessagePackagesSize> image;
  image.Put32(kMessagePackagesSize);
  PutPackage(image, kEnglish);
  PutPackage(image, kFrench);
  return image;
}

// Where each English text lies in MessagePackages (after the length prefix
// and its block's type byte), its size with the terminator, and its
// MessageConversions: one plain letter at most, so they fit a byte.
struct EnglishText {
  uint16_t offset;
  uint8_t size;
  uint8_t conversions;
};
struct EnglishTexts {
  EnglishText of[kEnglish.block_count];
};
constexpr EnglishTexts MakeEnglishTexts() {
  EnglishTexts texts{};
  // The English package follows the length prefix; its blocks, its header.
  uint32_t offset = 4 + HeaderSize(kEnglish);
  for (uint32_t i = 0; i < kEnglish.block_count; ++i) {
    const Block& block = kEnglishBlocks[i];
    texts.of[i] = {static_cast<uint16_t>(offset + 1),
                   static_cast<uint8_t>(2 * (UnitCount(block.text) + 1)),
                   static_cast<uint8_t>(MessageConversions(block.text))};
    offset += BlockSize(block);
  }
  return texts;
}
constexpr EnglishTexts kEnglishTexts = MakeEnglishTexts();

// Every English block is a text, of ids 1 to block_count in order, with
// one conversion at most, and the longest fills the caller's buffer exactly.
constexpr bool EnglishTextsFit() {
  uint32_t longest = 0;
  for (uint32_t i = 0; i < kEnglish.block_count; ++i) {
    const Block& block = kEnglishBlocks[i];
    if (block.text == nullptr || block.id != i + 1) return false;
    if (MessageConversions(block.text) > 0x7F) return false;
    if (UnitCount(block.text) > longest) longest = UnitCount(block.text);
  }
  return longest + 1 == kEnglishTextUnits;
}
static_assert(EnglishTextsFit());

constexpr ByteImage<kMessagePackagesSize> kMessagePackageImage = BuildMessagePackages();
static_assert(kMessagePackageImage.size == kMessagePackagesSize);

// Each English text's offset lands just after its block's type byte.
constexpr bool EnglishOffsetsHold() {
  for (const EnglishText& text : kEnglishTexts.of) {
    if (kMessagePackageImage.bytes[text.offset - 1] != EFI_HII_SIBT_STRING_UCS2) return false;
  }
  return true;
}
static_assert(EnglishOffsetsHold());

}  // namespace

constinit const uint8_t* const MessagePackages = kMessagePackageImage.bytes;

uint64_t CopyEnglishText(EFI_STRING_ID id, CHAR16 (&ret_text)[kEnglishTextUnits]) {
  ret_text[0] = 0;
  if (id == 0 || id > kEnglish.block_count) return 0;
  // The units may lie at an odd offset: copied as bytes, read aligned.
  const EnglishText& english = kEnglishTexts.of[id - 1];
  MemoryCopy(ret_text, MessagePackages + english.offset, english.size);
  return english.conversions;
}

}  // namespace mg
