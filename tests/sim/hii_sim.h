// The firmware's HII database as the command meets it: a Database protocol
// that decodes and keeps package lists, and a String protocol that looks
// texts up in them and answers the way OVMF does.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "efi/hii.h"
#include "tests/sim/firmware.h"

namespace sim {

// A string package as the database reads it.
struct DecodedStringPackage {
  std::string language;
  uint32_t header_size = 0;
  uint32_t string_info_offset = 0;
  std::u16string language_window;  // all 16 units
  EFI_STRING_ID language_name = 0;
  // strings[id - 1]; empty for an id skipped in this package.
  std::vector<std::optional<std::u16string>> strings;
};

struct DecodedPackageList {
  EFI_GUID guid{};
  uint32_t length = 0;
  std::vector<DecodedStringPackage> string_packages;
  std::vector<uint8_t> other_package_types;  // packages this database does not read
};

// Decodes the package list at `bytes`, of which `available` bytes may be
// read. Strict: a list or package that does not add up, a block type other
// than UCS-2 text, SKIP2 and END, or bytes after an END block are errors
// (described in `*error`).
std::optional<DecodedPackageList> DecodePackageList(const uint8_t* bytes, size_t available,
                                                    std::string* error = nullptr);

// Encoding of string packages for tests that need lists of their own: a
// block is a text, or a run of `skip` ids without text.
struct PackageBlock {
  std::optional<std::u16string> text;
  uint16_t skip = 0;
};
inline PackageBlock TextBlock(std::u16string text) { return {std::move(text), 0}; }
inline PackageBlock SkipBlock(uint16_t count) { return {std::nullopt, count}; }

// One string package for `language`, LanguageName 1, blocks then END.
std::vector<uint8_t> EncodeStringPackage(const std::string& language,
                                         const std::vector<PackageBlock>& blocks);
// Packages behind a u32 length prefix that counts itself, as the command's
// package array is laid out.
std::vector<uint8_t> LengthPrefixed(const std::vector<std::vector<uint8_t>>& packages);

enum class HiiParts { kBoth, kDatabaseOnly, kStringOnly };

class HiiDatabase {
 public:
  // Installs the protocols named by `parts` on a new handle of `firmware`.
  explicit HiiDatabase(Firmware& firmware, HiiParts parts = HiiParts::kBoth);
  HiiDatabase(const HiiDatabase&) = delete;
  HiiDatabase& operator=(const HiiDatabase&) = delete;

  EFI_HANDLE handle() const { return handle_; }
  EFI_HII_DATABASE_PROTOCOL* database_protocol() { return &database_.protocol; }
  EFI_HII_STRING_PROTOCOL* string_protocol() { return &string_.protocol; }

  struct Registration {
    DecodedPackageList list;
    std::vector<uint8_t> bytes;  // the database's own copy
    EFI_HANDLE driver_handle = nullptr;
    bool removed = false;
  };
  // Every list ever registered, in order. A list's EFI_HII_HANDLE is the
  // address of its record, so a removed handle is never handed out again.
  std::vector<std::unique_ptr<Registration>> registrations;
  // The record of a list registered now, or null.
  const Registration* Live(EFI_HII_HANDLE handle) const;
  size_t LiveCount() const;
  // The list's languages as GetLanguages reports them, e.g. "en-US;fr-FR".
  std::string Languages(EFI_HII_HANDLE handle) const;

  struct GetStringCall {
    std::string language;
    EFI_HII_HANDLE list;
    EFI_STRING_ID id;
    UINTN size;  // the buffer size passed in
    EFI_STATUS status;
  };
  std::vector<GetStringCall> get_string_calls;
  int new_package_list_calls = 0;
  int remove_package_list_calls = 0;
  std::vector<EFI_HII_HANDLE> removed_handles;  // RemovePackageList arguments, in order
  std::string last_decode_error;

  // When not EFI_SUCCESS, the call answers this and changes nothing.
  EFI_STATUS new_package_list_failure = EFI_SUCCESS;
  EFI_STATUS remove_package_list_failure = EFI_SUCCESS;
  // GetString answers that lie: texts written without their terminator (and
  // sized without it), and sizes reported this many bytes above the truth.
  bool unterminated_strings = false;
  UINTN string_size_overstatement = 0;
  // When not 0, a GetString that fails with anything but "too small" still
  // writes this size.
  UINTN size_on_failure = 0;
  // Texts answered for these ids of any registered list, in any language,
  // instead of what the list holds: a database that hands out other texts.
  std::map<EFI_STRING_ID, std::u16string> lying_texts;

 private:
  struct DatabaseInstance {
    EFI_HII_DATABASE_PROTOCOL protocol;
    HiiDatabase* owner;
  };
  struct StringInstance {
    EFI_HII_STRING_PROTOCOL protocol;
    HiiDatabase* owner;
  };

  static EFI_STATUS EFIAPI NewPackageList(const EFI_HII_DATABASE_PROTOCOL* self,
                                          const EFI_HII_PACKAGE_LIST_HEADER* list,
                                          EFI_HANDLE driver_handle, EFI_HII_HANDLE* handle);
  static EFI_STATUS EFIAPI RemovePackageList(const EFI_HII_DATABASE_PROTOCOL* self,
                                             EFI_HII_HANDLE handle);
  static EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL* self, const CHAR8* language,
                                     EFI_HII_HANDLE list, EFI_STRING_ID id, CHAR16* string,
                                     UINTN* size, EFI_FONT_INFO** font_info);

  Firmware& firmware_;
  EFI_HANDLE handle_;
  DatabaseInstance database_{};
  StringInstance string_{};
};

}  // namespace sim
