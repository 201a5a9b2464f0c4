/*
 * Simulates the firmware's HII Database and String protocols for host tests. DecodePackageList
 * walks a package list strictly and hands each string package to DecodeStringPackage.
 * NewPackageList keeps every decoded list, with its own byte copy, in a heap Registration whose
 * address becomes the HII handle; RemovePackageList only marks that record removed. GetString
 * finds a live record, picks the string package whose tag matches exactly, and answers with the
 * usual size-probe protocol. Counters, call logs and failure knobs on HiiDatabase let tests watch
 * and bend each answer, and EncodeStringPackage and LengthPrefixed build inputs in the layout the
 * decoder reads.
 */
#include "tests/sim/hii_sim.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// Reads `size` bytes as a little-endian value, starting from the last byte; e.g. bytes {0x34,
// 0x12} with size 2 give 0x1234.
uint32_t Load(const uint8_t* bytes, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i-- != 0;) value = (value << 8) | bytes[i];
  return value;
}

// The inverse of Load: pushes the low `size` bytes least significant first, so Append(out, 0x1234,
// 2) pushes 0x34 then 0x12.
void Append(std::vector<uint8_t>& out, uint32_t value, size_t size) {
  for (size_t i = 0; i < size; ++i, value >>= 8) out.push_back(static_cast<uint8_t>(value));
}

// Returns false so callers can write `return Fail(...)`; the message is stored only when the
// caller passed somewhere to keep it.
bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// snprintf cuts any message longer than 95 characters rather than overrunning the buffer.
std::string At(const char* what, size_t offset) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s at offset %zu", what, offset);
  return buffer;
}

// Decodes one string package of `length` bytes, starting at its package header. After the header
// fields, it reads the NUL-ended language tag, which must end inside HdrSize. It then reads blocks
// from StringInfoOffset until an END block that must be the package's last byte. Each UCS-2 block
// adds one id and each SKIP2 block adds its count of empty ids.
bool DecodeStringPackage(const uint8_t* package, uint32_t length, DecodedStringPackage* out,
                         std::string* error) {
  // The header must at least reach the tag's terminator byte, so the header fields read next are
  // inside the package.
  constexpr uint32_t kMinimumHeader = kStringPackageLanguageOffset + 1;
  if (length < kMinimumHeader) return Fail(error, "string package shorter than its header");
  out->header_size = Load(package + kStringPackageHdrSizeOffset, 4);
  out->string_info_offset = Load(package + kStringPackageStringInfoOffset, 4);
  // Keeps header_size <= string_info_offset <= length, so the tag scan and the block walk never
  // leave the package.
  if (out->header_size < kMinimumHeader || out->header_size > length)
    return Fail(error, "HdrSize outside the package");
  if (out->string_info_offset < out->header_size || out->string_info_offset > length)
    return Fail(error, "StringInfoOffset outside the package");
  for (uint32_t i = 0; i < kStringPackageLanguageWindowUnits; ++i)
    out->language_window +=
        static_cast<char16_t>(Load(package + kStringPackageLanguageWindowOffset + 2 * i, 2));
  out->language_name =
      static_cast<EFI_STRING_ID>(Load(package + kStringPackageLanguageNameOffset, 2));
  // The scan stops at HdrSize; reaching it means the tag had no NUL inside the header.
  uint32_t at = kStringPackageLanguageOffset;
  while (at < out->header_size && package[at] != 0)
    out->language += static_cast<char>(package[at++]);
  if (at == out->header_size) return Fail(error, "language tag not ended inside the header");

  at = out->string_info_offset;
  while (true) {
    // Checked before every type byte is read, so a package that ends without END fails here
    // instead of reading past it.
    if (at >= length) return Fail(error, "string blocks run past the package without an END");
    const uint8_t type = package[at];
    if (type == EFI_HII_SIBT_END) {
      // END must be the final byte; e.g. with length 40, END at offset 39 succeeds and END at 38
      // fails.
      if (at + 1 != length) return Fail(error, At("bytes after the END block", at));
      return true;
    }
    if (type == EFI_HII_SIBT_STRING_UCS2) {
      std::u16string text;
      uint32_t unit_at = at + 1;
      while (true) {
        // Each unit needs two whole bytes, so a terminator cut off by the package end fails; the
        // offset reported is the block's start.
        if (unit_at + 2 > length) return Fail(error, At("text not ended inside the package", at));
        const auto unit = static_cast<char16_t>(Load(package + unit_at, 2));
        unit_at += 2;
        if (unit == 0) break;
        text += unit;
      }
      out->strings.emplace_back(std::move(text));
      at = unit_at;
    } else if (type == EFI_HII_SIBT_SKIP2) {
      if (at + 3 > length) return Fail(error, At("SKIP2 block cut short", at));
      // A SKIP2 block is three bytes, the type and a u16 count; that many empty entries keep later
      // ids in step, and a count of 0 adds none.
      out->strings.resize(out->strings.size() + Load(package + at + 1, 2));
      at += 3;
    } else {
      char what[48];
      std::snprintf(what, sizeof what, "unknown block type 0x%02X", type);
      return Fail(error, At(what, at));
    }
  }
}

}  // namespace

// Reads the GUID and PackageLength, then steps through packages by their 24-bit lengths until an
// END package that must fill exactly the last 4 bytes of PackageLength. String packages are
// decoded fully and other packages are kept only by type byte. Any inconsistency returns nullopt
// with a message.
std::optional<DecodedPackageList> DecodePackageList(const uint8_t* bytes, size_t available,
                                                    std::string* error) {
  constexpr size_t kListHeader = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  if (available < kListHeader) {
    Fail(error, "shorter than a package list header");
    return std::nullopt;
  }
  DecodedPackageList list;
  std::memcpy(&list.guid, bytes, sizeof list.guid);
  list.length = Load(bytes + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), 4);
  // The list must hold its header plus at least a 4-byte END package, and may claim no more bytes
  // than may be read.
  if (list.length < kListHeader + kHiiPackageHeaderSize || list.length > available) {
    Fail(error, "PackageLength does not fit the bytes given");
    return std::nullopt;
  }
  size_t at = kListHeader;
  while (true) {
    if (at + kHiiPackageHeaderSize > list.length) {
      Fail(error, At("no end package", at));
      return std::nullopt;
    }
    // The package header packs the length into the low 24 bits and the type into the top byte.
    const uint32_t header = Load(bytes + at, 4);
    const uint32_t length = header & 0xFFFFFF;
    const auto type = static_cast<uint8_t>(header >> 24);
    // A length below the 4-byte header would leave `at` unmoved or short of the next header, so it
    // is rejected along with any overrun.
    if (length < kHiiPackageHeaderSize || at + length > list.length) {
      Fail(error, At("package length outside the list", at));
      return std::nullopt;
    }
    if (type == EFI_HII_PACKAGE_END) {
      if (length != kHiiPackageHeaderSize || at + length != list.length) {
        Fail(error, At("end package not the last 4 bytes", at));
        return std::nullopt;
      }
      return list;
    }
    if (type == EFI_HII_PACKAGE_STRINGS) {
      DecodedStringPackage package;
      std::string package_error;
      if (!DecodeStringPackage(bytes + at, length, &package, &package_error)) {
        // The inner message keeps its offset within the package, and this adds the package's own
        // offset within the list.
        Fail(error, At(("string package: " + package_error + ", package").c_str(), at));
        return std::nullopt;
      }
      list.string_packages.push_back(std::move(package));
    } else {
      list.other_package_types.push_back(type);
    }
    at += length;
  }
}

// HdrSize and StringInfoOffset are both set to the header size, so blocks start right after the
// tag's NUL. LanguageWindow is zero-filled, then LanguageName 1, the tag and the blocks follow,
// ending with END.
std::vector<uint8_t> EncodeStringPackage(const std::string& language,
                                         const std::vector<PackageBlock>& blocks) {
  // E.g. "en-US" gives kStringPackageLanguageOffset + 6, counting the tag's terminator.
  const uint32_t header_size = kStringPackageLanguageOffset + language.size() + 1;
  std::vector<uint8_t> body;
  for (const PackageBlock& block : blocks) {
    if (block.text) {
      body.push_back(EFI_HII_SIBT_STRING_UCS2);
      for (char16_t unit : *block.text) Append(body, unit, 2);
      Append(body, 0, 2);
    } else {
      body.push_back(EFI_HII_SIBT_SKIP2);
      Append(body, block.skip, 2);
    }
  }
  body.push_back(EFI_HII_SIBT_END);

  std::vector<uint8_t> package;
  // The package header is the total length in 3 bytes followed by the type byte.
  Append(package, header_size + body.size(), 3);
  package.push_back(EFI_HII_PACKAGE_STRINGS);
  Append(package, header_size, 4);
  Append(package, header_size, 4);
  package.resize(kStringPackageLanguageNameOffset, 0);  // LanguageWindow
  Append(package, 1, 2);
  package.insert(package.end(), language.begin(), language.end());
  package.push_back(0);
  package.insert(package.end(), body.begin(), body.end());
  return package;
}

// The first pass only measures the total with the 4-byte prefix; e.g. packages of 30 and 10 bytes
// give a prefix of 44.
std::vector<uint8_t> LengthPrefixed(const std::vector<std::vector<uint8_t>>& packages) {
  std::vector<uint8_t> out(4);
  for (const auto& package : packages) out.insert(out.end(), package.begin(), package.end());
  const auto size = static_cast<uint32_t>(out.size());
  out.clear();
  Append(out, size, 4);
  for (const auto& package : packages) out.insert(out.end(), package.begin(), package.end());
  return out;
}

HiiDatabase::HiiDatabase(Firmware& firmware, HiiParts parts)
    : firmware_(firmware), handle_(firmware.NewHandle()) {
  // The protocol table must sit at offset 0 so each static callback can cast its `self` pointer
  // back to the instance and reach `owner`.
  static_assert(offsetof(DatabaseInstance, protocol) == 0);
  static_assert(offsetof(StringInstance, protocol) == 0);
  database_.protocol.NewPackageList = NewPackageList;
  database_.protocol.RemovePackageList = RemovePackageList;
  database_.owner = this;
  string_.protocol.GetString = GetString;
  string_.owner = this;
  // kDatabaseOnly skips the String protocol and kStringOnly skips the Database protocol; both go
  // on the same new handle.
  if (parts != HiiParts::kStringOnly)
    firmware.Install(handle_, EFI_HII_DATABASE_PROTOCOL_GUID, &database_.protocol);
  if (parts != HiiParts::kDatabaseOnly)
    firmware.Install(handle_, EFI_HII_STRING_PROTOCOL_GUID, &string_.protocol);
}

// A linear scan comparing record addresses with the handle; removed records never match, so their
// handles read as unknown.
const HiiDatabase::Registration* HiiDatabase::Live(EFI_HII_HANDLE handle) const {
  for (const auto& registration : registrations) {
    if (registration.get() == handle && !registration->removed) return registration.get();
  }
  return nullptr;
}

size_t HiiDatabase::LiveCount() const {
  return std::count_if(registrations.begin(), registrations.end(),
                       [](const auto& r) { return !r->removed; });
}

// Package tags joined with ';' in package order; an unknown or removed handle gives an empty
// string.
std::string HiiDatabase::Languages(EFI_HII_HANDLE handle) const {
  const Registration* registration = Live(handle);
  if (registration == nullptr) return {};
  std::string languages;
  for (const DecodedStringPackage& package : registration->list.string_packages) {
    if (!languages.empty()) languages += ';';
    languages += package.language;
  }
  return languages;
}

EFI_STATUS EFIAPI HiiDatabase::NewPackageList(const EFI_HII_DATABASE_PROTOCOL* self,
                                              const EFI_HII_PACKAGE_LIST_HEADER* list,
                                              EFI_HANDLE driver_handle, EFI_HII_HANDLE* handle) {
  HiiDatabase& db = *reinterpret_cast<const DatabaseInstance*>(self)->owner;
  // Counted before any check, so rejected calls are counted too; the failure knob applies only
  // once both pointers are non-null.
  ++db.new_package_list_calls;
  if (list == nullptr || handle == nullptr) return EFI_INVALID_PARAMETER;
  if (db.new_package_list_failure != EFI_SUCCESS) return db.new_package_list_failure;
  // Outside simulated pool, the readable size is taken from the list's own PackageLength, read at
  // byte 16 just after the GUID.
  const auto* bytes = reinterpret_cast<const uint8_t*>(list);
  // A list in simulated pool may not be read past its block.
  const size_t available =
      db.firmware_.IsLive(list) ? db.firmware_.BlockSize(list) : Load(bytes + 16, 4);
  // The error is written only on failure, so a successful call leaves the previous message in
  // place.
  std::optional<DecodedPackageList> decoded =
      DecodePackageList(bytes, available, &db.last_decode_error);
  if (!decoded) return EFI_INVALID_PARAMETER;
  // Package list GUIDs are unique in the database, which is why every run
  // registers under a GUID of its own.
  for (const auto& registration : db.registrations) {
    // Only live lists count, so a removed list's GUID may be registered again.
    if (!registration->removed && registration->list.guid == decoded->guid) {
      db.last_decode_error = "a live list has this GUID";
      return EFI_INVALID_PARAMETER;
    }
  }
  // Heap-allocated so the record's address, which serves as the handle, stays fixed as
  // `registrations` grows.
  auto registration = std::make_unique<Registration>();
  registration->list = std::move(*decoded);
  // Keeps exactly PackageLength bytes, so the caller may free its buffer once the call returns.
  registration->bytes.assign(bytes, bytes + registration->list.length);
  registration->driver_handle = driver_handle;
  *handle = registration.get();
  db.registrations.push_back(std::move(registration));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HiiDatabase::RemovePackageList(const EFI_HII_DATABASE_PROTOCOL* self,
                                                 EFI_HII_HANDLE handle) {
  HiiDatabase& db = *reinterpret_cast<const DatabaseInstance*>(self)->owner;
  ++db.remove_package_list_calls;
  // Every handle is logged before the failure knob and lookup, so rejected calls show up too;
  // removing the same handle twice answers EFI_NOT_FOUND the second time.
  db.removed_handles.push_back(handle);
  if (db.remove_package_list_failure != EFI_SUCCESS) return db.remove_package_list_failure;
  auto* registration = const_cast<Registration*>(db.Live(handle));
  if (registration == nullptr) return EFI_NOT_FOUND;
  registration->removed = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HiiDatabase::GetString(const EFI_HII_STRING_PROTOCOL* self, const CHAR8* language,
                                         EFI_HII_HANDLE list, EFI_STRING_ID id, CHAR16* string,
                                         UINTN* size, EFI_FONT_INFO**) {
  HiiDatabase& db = *reinterpret_cast<const StringInstance*>(self)->owner;
  // Logs the incoming buffer size before any check; `answer` then writes the final status into
  // this same entry.
  db.get_string_calls.push_back(
      {language != nullptr ? language : "", list, id, size != nullptr ? *size : 0, EFI_SUCCESS});
  EFI_STATUS& status = db.get_string_calls.back().status;
  const auto answer = [&](EFI_STATUS result) {
    // A "too small" answer keeps the true needed size, while every other error gets
    // size_on_failure.
    if (db.size_on_failure != 0 && size != nullptr && EFI_ERROR(result) &&
        result != EFI_BUFFER_TOO_SMALL)
      *size = db.size_on_failure;
    return status = result;
  };

  // A null buffer is allowed only with a size of 0, the usual probe for the needed size.
  if (language == nullptr || size == nullptr || (string == nullptr && *size != 0))
    return answer(EFI_INVALID_PARAMETER);
  const Registration* registration = db.Live(list);
  if (registration == nullptr) return answer(EFI_NOT_FOUND);
  // The tag must match a package's exactly: OVMF answers "en" with
  // EFI_INVALID_LANGUAGE although "en-US" is there.
  const DecodedStringPackage* package = nullptr;
  for (const DecodedStringPackage& p : registration->list.string_packages) {
    if (p.language == language) {
      package = &p;
      break;
    }
  }
  // A lying id bypasses both the language match and the id range, so it answers even for a tag no
  // package has.
  const auto lie = db.lying_texts.find(id);
  const bool lying = lie != db.lying_texts.end();
  if (package == nullptr && !lying) return answer(EFI_INVALID_LANGUAGE);
  // Ids are 1-based: in a package of 3 strings, id 3 reads strings[2] and id 4 answers
  // EFI_NOT_FOUND.
  if (!lying && (id == 0 || id > package->strings.size())) return answer(EFI_NOT_FOUND);
  const std::optional<std::u16string>& text =
      lying ? std::optional<std::u16string>(lie->second) : package->strings[id - 1];
  // An id skipped by SKIP2 exists but has no text in this language.
  if (!text) return answer(EFI_INVALID_LANGUAGE);
  // Bytes including the terminator unless unterminated_strings is set; e.g. "Boot" needs (4 + 1) *
  // 2 = 10 bytes, or 8 without it.
  const UINTN needed = (text->size() + (db.unterminated_strings ? 0 : 1)) * sizeof(char16_t);
  if (*size < needed) {
    *size = needed;
    return answer(EFI_BUFFER_TOO_SMALL);
  }
  // With unterminated_strings, `needed` stops short of the NUL from c_str, so the terminator is
  // not copied.
  std::memcpy(string, text->c_str(), needed);
  *size = needed + db.string_size_overstatement;
  return answer(EFI_SUCCESS);
}

}  // namespace sim
