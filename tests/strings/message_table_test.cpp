/*
 * Tests the message-table functions against the simulated firmware and HII database.
 * BuildPackageList wraps length-prefixed package arrays into one pool block with a list header and
 * an end package. LocateHiiProtocols finds the Database and String protocols and caches them in
 * HiiProtocols. OpenMessageTable and CloseMessageTable register and remove that list under a GUID
 * drawn from the monotonic count and keep a reference count in MessageTable. The fixtures reset
 * both globals around each test, and most tests end with a close so that no registration stays
 * open.
 */
#include "strings/message_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "runtime/memory.h"
#include "tests/strings/strings_fixture.h"

namespace strings_test {
namespace {

// Copies size bytes from any object, so headers, GUIDs and pool blocks compare as byte vectors
// with readable failure output.
std::vector<uint8_t> Bytes(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

// Prints the GUID in registry form: Data4's first two bytes make the fourth group and its last six
// the fifth, so a carry from Data4[0] into Data4[1] shows in the fourth group.
std::string ShowGuid(const EFI_GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1,
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

// --- BuildPackageList ---

using BuildPackageListTest = StringsTest;

TEST_F(BuildPackageListTest, MessagePackagesGiveA621ByteListEndingInAnEndPackage) {
  const uint8_t* arrays[] = {MessagePackages};
  EFI_HII_PACKAGE_LIST_HEADER* list = BuildPackageList(1, &kBaseGuid, arrays);
  ASSERT_NE(nullptr, list);
  const auto* bytes = reinterpret_cast<const uint8_t*>(list);
  // 621 = a 20-byte header (16-byte GUID, 4-byte PackageLength) + the 597 bytes after the array's
  // 4-byte prefix + a 4-byte end package.
  EXPECT_EQ(621u, firmware.BlockSize(list));
  EXPECT_EQ(Bytes(&kBaseGuid, 16), Bytes(bytes, 16));
  // PackageLength is little-endian: 0x026D is 621.
  EXPECT_EQ((std::vector<uint8_t>{0x6D, 0x02, 0x00, 0x00}), Bytes(bytes + 16, 4));
  EXPECT_EQ(Bytes(MessagePackages + 4, 597), Bytes(bytes + 20, 597));
  // The end package is a header alone, with a 3-byte length of 4 and type 0xDF.
  EXPECT_EQ((std::vector<uint8_t>{0x04, 0x00, 0x00, 0xDF}), Bytes(bytes + 617, 4));
  EXPECT_EQ(EFI_SUCCESS, PoolFree(list));
}

TEST_F(BuildPackageListTest, ArraysFollowOneAnotherInArgumentOrder) {
  const std::vector<uint8_t> first =
      sim::LengthPrefixed({sim::EncodeStringPackage("en-US", {sim::TextBlock(u"one")}),
                           sim::EncodeStringPackage("de-DE", {sim::TextBlock(u"eins")})});
  const std::vector<uint8_t> second =
      sim::LengthPrefixed({sim::EncodeStringPackage("fr-FR", {sim::TextBlock(u"un")})});
  const uint8_t* arrays[] = {first.data(), second.data()};
  EFI_HII_PACKAGE_LIST_HEADER* list = BuildPackageList(2, &kBaseGuid, arrays);
  ASSERT_NE(nullptr, list);
  const auto* bytes = reinterpret_cast<const uint8_t*>(list);
  // Each array's prefix is dropped and its packages are copied whole, so the list is the header,
  // both arrays' bodies in argument order and the end package.
  const size_t total = 20 + (first.size() - 4) + (second.size() - 4) + 4;
  ASSERT_EQ(total, firmware.BlockSize(list));
  EXPECT_EQ(total, list->PackageLength);
  EXPECT_EQ(Bytes(first.data() + 4, first.size() - 4), Bytes(bytes + 20, first.size() - 4));
  EXPECT_EQ(Bytes(second.data() + 4, second.size() - 4),
            Bytes(bytes + 20 + first.size() - 4, second.size() - 4));
  std::string error;
  const auto decoded = sim::DecodePackageList(bytes, total, &error);
  ASSERT_TRUE(decoded.has_value()) << error;
  // Three string packages in one list show that the first array's two packages are kept and the
  // second array's package is appended after them.
  ASSERT_EQ(3u, decoded->string_packages.size());
  EXPECT_EQ("en-US", decoded->string_packages[0].language);
  EXPECT_EQ("de-DE", decoded->string_packages[1].language);
  EXPECT_EQ("fr-FR", decoded->string_packages[2].language);
  PoolFree(list);
}

TEST_F(BuildPackageListTest, NoArraysGiveHeaderAndEndPackageOnly) {
  EFI_HII_PACKAGE_LIST_HEADER* list = BuildPackageList(0, &kBaseGuid, nullptr);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(24u, firmware.BlockSize(list));
  EXPECT_EQ(24u, list->PackageLength);
  // The 20 header bytes and the 4-byte end package alone must still form a list the decoder
  // accepts.
  EXPECT_TRUE(sim::DecodePackageList(reinterpret_cast<const uint8_t*>(list), 24).has_value());
  PoolFree(list);
}

TEST_F(BuildPackageListTest, FailsWithoutPoolOrWithALengthPrefixBelowItsOwnSize) {
  const uint8_t* arrays[] = {MessagePackages};
  firmware.FailAllocation(1);
  EXPECT_EQ(nullptr, BuildPackageList(1, &kBaseGuid, arrays));

  // A prefix of 3 would make the list shorter than what is copied into it.
  const uint8_t short_prefix[] = {3, 0, 0, 0};
  const uint8_t* bad[] = {short_prefix};
  // The refusal comes before any allocation, which the unchanged count shows.
  const int allocations = firmware.allocations;
  EXPECT_EQ(nullptr, BuildPackageList(1, &kBaseGuid, bad));
  EXPECT_EQ(allocations, firmware.allocations);
}

// --- LocateHiiProtocols ---

using LocateHiiProtocolsTest = StringsTest;

TEST_F(LocateHiiProtocolsTest, SearchesOncePerRun) {
  sim::HiiDatabase hii(firmware);
  ASSERT_EQ(EFI_SUCCESS, LocateHiiProtocols());
  EXPECT_TRUE(HiiProtocols.located);
  EXPECT_EQ(hii.database_protocol(), HiiProtocols.database);
  EXPECT_EQ(hii.string_protocol(), HiiProtocols.string);
  // locate_handle_sizes grows with each search the firmware sees; the same size after the second
  // call means the cached result was used.
  const size_t searches = firmware.locate_handle_sizes.size();
  EXPECT_EQ(EFI_SUCCESS, LocateHiiProtocols());
  EXPECT_EQ(searches, firmware.locate_handle_sizes.size());
}

TEST_F(LocateHiiProtocolsTest, AFailedSearchIsRepeatedOnTheNextCall) {
  // With no HII protocol installed, located stays false, so the next call searches again and finds
  // the database installed after it.
  EXPECT_EQ(EFI_NOT_FOUND, LocateHiiProtocols());
  EXPECT_FALSE(HiiProtocols.located);
  EXPECT_EQ(nullptr, HiiProtocols.database);
  EXPECT_EQ(nullptr, HiiProtocols.string);

  sim::HiiDatabase hii(firmware);
  EXPECT_EQ(EFI_SUCCESS, LocateHiiProtocols());
  EXPECT_TRUE(HiiProtocols.located);
  EXPECT_EQ(hii.string_protocol(), HiiProtocols.string);
}

TEST_F(LocateHiiProtocolsTest, KeepsTheDatabaseWhenOnlyTheStringProtocolIsMissing) {
  // The database that was found is kept even though located stays false without the String
  // protocol.
  sim::HiiDatabase hii(firmware, sim::HiiParts::kDatabaseOnly);
  EXPECT_EQ(EFI_NOT_FOUND, LocateHiiProtocols());
  EXPECT_FALSE(HiiProtocols.located);
  EXPECT_EQ(hii.database_protocol(), HiiProtocols.database);
  EXPECT_EQ(nullptr, HiiProtocols.string);
}

// --- OpenMessageTable / CloseMessageTable ---

using MessageTableTest = HiiTest;

TEST_F(MessageTableTest, RegistersOneListUnderTheDerivedGuidAndKeepsItsHandle) {
  // With count 1, Data4's first byte becomes the base's 0x96 + 1 = 0x97, as the expected string
  // shows.
  firmware.monotonic_count = 1;
  EFI_HII_HANDLE handle = nullptr;
  ASSERT_EQ(EFI_SUCCESS, OpenMessageTable(&handle, MessagePackages, &kBaseGuid));
  ASSERT_EQ(1u, hii.registrations.size());
  const sim::HiiDatabase::Registration& registration = *hii.registrations[0];
  EXPECT_EQ(hii.Live(handle), &registration);
  EXPECT_EQ("9817D7EF-5C67-46D4-97E0-B26AF11715C5", ShowGuid(registration.list.guid));
  EXPECT_EQ(nullptr, registration.driver_handle);
  EXPECT_EQ(621u, registration.bytes.size());
  EXPECT_TRUE(MessageTable.opened);
  EXPECT_EQ(1u, MessageTable.references);
  EXPECT_EQ(handle, MessageTable.handle);
  // The built list is freed once registered, so no pool block remains while the table is open.
  EXPECT_EQ(0u, firmware.LiveBlockCount()) << "the list must be freed once registered";
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

TEST_F(MessageTableTest, GuidIsTheBaseWithTheCountAddedToData4) {
  // Each case adds the count to Data4 read as one 64-bit little-endian number, wrapping around.
  // 0x96 + 0x6A = 0x100 carries into Data4[1] (E0 becomes E1). 0xFFF6A added to ...B2E096 gives
  // ...C2E000. ~0 subtracts one (96 becomes 95). 0x3AEAE80E954D1F6A is the exact complement to
  // 2^64 and clears all eight bytes.
  struct Case {
    uint64_t count;
    const char* guid;
  };
  // Data4 of the base, as one little-endian number, is 0xC51517F16AB2E096.
  const Case cases[] = {
      {1, "9817D7EF-5C67-46D4-97E0-B26AF11715C5"},
      {0x6A, "9817D7EF-5C67-46D4-00E1-B26AF11715C5"},
      {0x00000000000FFF6A, "9817D7EF-5C67-46D4-00E0-C26AF11715C5"},
      {~0ull, "9817D7EF-5C67-46D4-95E0-B26AF11715C5"},
      {0x3AEAE80E954D1F6A, "9817D7EF-5C67-46D4-0000-000000000000"},
      {0, "9817D7EF-5C67-46D4-96E0-B26AF11715C5"},
  };
  for (const Case& c : cases) {
    // MessageTable is reset so each open draws its own GUID instead of only raising the reference
    // count of the first registration.
    MessageTable = {};
    firmware.monotonic_count = c.count;
    EFI_HII_HANDLE handle = nullptr;
    ASSERT_EQ(EFI_SUCCESS, OpenMessageTable(&handle, MessagePackages, &kBaseGuid))
        << std::hex << c.count << ": " << hii.last_decode_error;
    EXPECT_EQ(c.guid, ShowGuid(hii.Live(handle)->list.guid)) << "count 0x" << std::hex << c.count;
    EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
  }
  EXPECT_EQ("9817D7EF-5C67-46D4-96E0-B26AF11715C5", ShowGuid(kBaseGuid));
}

TEST_F(MessageTableTest, TwoRunsRegisterUnderDifferentGuids) {
  // Each open draws the count again, so the two GUIDs differ, and only in Data4, as the two checks
  // below separate.
  firmware.monotonic_count = 41;
  EFI_HII_HANDLE first = OpenMessages();
  ASSERT_EQ(EFI_SUCCESS, CloseMessageTable());
  EFI_HII_HANDLE second = OpenMessages();
  ASSERT_EQ(EFI_SUCCESS, CloseMessageTable());
  ASSERT_EQ(2u, hii.registrations.size());
  EXPECT_NE(first, second);
  const EFI_GUID& a = hii.registrations[0]->list.guid;
  const EFI_GUID& b = hii.registrations[1]->list.guid;
  // Data1, Data2 and Data3 take the first 4 + 2 + 2 = 8 bytes of EFI_GUID.
  EXPECT_EQ(0, std::memcmp(&a, &b, 8)) << "Data1 to Data3 stay the base's";
  EXPECT_NE(0, std::memcmp(a.Data4, b.Data4, 8));
}

TEST_F(MessageTableTest, OpenTwiceCloseTwiceRegistersOnceAndRemovesOnce) {
  EFI_HII_HANDLE first = nullptr;
  EFI_HII_HANDLE second = nullptr;
  ASSERT_EQ(EFI_SUCCESS, OpenMessageTable(&first, MessagePackages, &kBaseGuid));
  // While the table is open, a second open only raises the reference count: it returns the same
  // handle, calls NewPackageList once in all and draws no new count.
  const uint64_t count_after_first = firmware.monotonic_count;
  ASSERT_EQ(EFI_SUCCESS, OpenMessageTable(&second, MessagePackages, &kBaseGuid));
  EXPECT_EQ(first, second);
  EXPECT_EQ(1, hii.new_package_list_calls);
  EXPECT_EQ(count_after_first, firmware.monotonic_count) << "no second GUID is drawn";
  EXPECT_EQ(2u, MessageTable.references);

  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
  // The first close only lowers the count from 2 to 1, so the list stays registered.
  EXPECT_EQ(0, hii.remove_package_list_calls);
  EXPECT_NE(nullptr, hii.Live(first));

  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
  EXPECT_EQ(1, hii.remove_package_list_calls);
  // Only the handle from the first open is removed, and the last close leaves no list alive.
  EXPECT_EQ(std::vector<EFI_HII_HANDLE>{first}, hii.removed_handles);
  EXPECT_EQ(0u, hii.LiveCount());
}

TEST_F(MessageTableTest, CloseWithoutOpenChangesNothing) {
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
  // A close with zero references succeeds and does nothing; the count stays 0 instead of wrapping
  // to its largest value.
  EXPECT_EQ(0u, MessageTable.references);
  EXPECT_EQ(0, hii.remove_package_list_calls);
  // The count did not wrap: one open and one close still remove the list.
  OpenMessages();
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
  EXPECT_EQ(1, hii.remove_package_list_calls);
}

TEST_F(MessageTableTest, AnOpenAfterTheLastCloseRegistersAgain) {
  EFI_HII_HANDLE first = OpenMessages();
  ASSERT_EQ(EFI_SUCCESS, CloseMessageTable());
  EFI_HII_HANDLE second = OpenMessages();
  // After the last close the state is fresh, so the next open builds and registers a new list
  // under a new handle.
  EXPECT_EQ(2, hii.new_package_list_calls);
  EXPECT_NE(first, second);
  EXPECT_NE(nullptr, hii.Live(second));
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
  EXPECT_EQ(0u, hii.LiveCount());
}

TEST_F(MessageTableTest, RemovePackageListFailureIsReturned) {
  OpenMessages();
  hii.remove_package_list_failure = EFI_DEVICE_ERROR;
  // The database's failure reaches the caller unchanged.
  EXPECT_EQ(EFI_DEVICE_ERROR, CloseMessageTable());
  EXPECT_EQ(1, hii.remove_package_list_calls);
}

TEST_F(MessageTableTest, NewPackageListFailureIsReturnedAndLeavesNothingOpen) {
  hii.new_package_list_failure = EFI_OUT_OF_RESOURCES;
  EFI_HII_HANDLE handle = nullptr;
  // A refused registration returns the database's status, leaves the table closed with no
  // references and frees the built list.
  EXPECT_EQ(EFI_OUT_OF_RESOURCES, OpenMessageTable(&handle, MessagePackages, &kBaseGuid));
  EXPECT_EQ(1, hii.new_package_list_calls);
  EXPECT_FALSE(MessageTable.opened);
  EXPECT_EQ(0u, MessageTable.references);
  EXPECT_EQ(0u, firmware.LiveBlockCount());
  // Nothing is left to release, and a later open is a fresh registration.
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
  EXPECT_EQ(0, hii.remove_package_list_calls);
  hii.new_package_list_failure = EFI_SUCCESS;
  // Once the failure is lifted, a new open registers normally.
  EXPECT_NE(nullptr, hii.Live(OpenMessages()));
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
}

TEST_F(MessageTableTest, NoPoolForTheListRegistersNothing) {
  // With the protocols already located, the list's block is the next allocation, so
  // FailAllocation(1) hits it and not a search.
  ASSERT_EQ(EFI_SUCCESS, LocateHiiProtocols());
  firmware.FailAllocation(1);  // the list's block
  EFI_HII_HANDLE handle = nullptr;
  EXPECT_EQ(EFI_OUT_OF_RESOURCES, OpenMessageTable(&handle, MessagePackages, &kBaseGuid));
  EXPECT_EQ(0, hii.new_package_list_calls);
  // The handle stays null on failure.
  EXPECT_EQ(nullptr, handle);
  EXPECT_FALSE(MessageTable.opened);
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
  EXPECT_EQ(0, hii.remove_package_list_calls);
}

TEST_F(MessageTableTest, RegistrationNeedsOnlyTheDatabaseProtocol) {
  // Registration and removal both succeed with the Database protocol alone.
  firmware.Uninstall(hii.handle(), EFI_HII_STRING_PROTOCOL_GUID);
  EFI_HII_HANDLE handle = OpenMessages();
  EXPECT_NE(nullptr, hii.Live(handle));
  EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
  EXPECT_EQ(0u, hii.LiveCount());
}

// Without a database nothing is registered, drawn or allocated, and the
// open fails; there is nothing to close either.
TEST_F(StringsTest, OpenFailsWithoutAnHiiDatabase) {
  struct Case {
    const char* name;
    bool install_string_protocol;
  };
  for (const Case c : {Case{"no HII protocol", false}, Case{"String protocol only", true}}) {
    SCOPED_TRACE(c.name);
    HiiProtocols = {};
    MessageTable = {};
    std::optional<sim::HiiDatabase> hii;
    if (c.install_string_protocol) hii.emplace(firmware, sim::HiiParts::kStringOnly);
    const uint64_t count = firmware.monotonic_count;
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_TRUE(EFI_ERROR(OpenMessageTable(&handle, MessagePackages, &kBaseGuid)));
    EXPECT_EQ(nullptr, handle);
    // The unchanged count shows that no GUID was drawn before the failure.
    EXPECT_EQ(count, firmware.monotonic_count);
    EXPECT_FALSE(MessageTable.opened);
    EXPECT_EQ(0u, firmware.LiveBlockCount());
    if (hii) {
      EXPECT_EQ(0, hii->new_package_list_calls);
    }
    EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
    if (hii) {
      // The String protocol is uninstalled at the end of the pass so nothing of this case stays on
      // the handle.
      firmware.Uninstall(hii->handle(), EFI_HII_STRING_PROTOCOL_GUID);
    }
  }
}

// The close removes the list from the database that holds it, also when the
// search for the HII protocols that it repeats (the String protocol was
// never found) fails or finds nothing.
TEST_F(MessageTableTest, TheLastCloseRemovesTheListWhateverTheRepeatedSearchFinds) {
  struct Case {
    const char* name;
    std::function<void(sim::Firmware&, sim::HiiDatabase&)> before_close;
  };
  const Case cases[] = {
      {"no pool for the search",
       [](sim::Firmware& fw, sim::HiiDatabase&) { fw.FailAllocation(1); }},
      {"the database gone from the handle database",
       [](sim::Firmware& fw, sim::HiiDatabase& db) {
         fw.Uninstall(db.handle(), EFI_HII_DATABASE_PROTOCOL_GUID);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HiiProtocols = {};
    MessageTable = {};
    // Only the Database protocol is left installed, with the same interface, so the open registers
    // but its search leaves located false, and the close repeats that search.
    firmware.Uninstall(hii.handle(), EFI_HII_STRING_PROTOCOL_GUID);
    firmware.Uninstall(hii.handle(), EFI_HII_DATABASE_PROTOCOL_GUID);
    firmware.Install(hii.handle(), EFI_HII_DATABASE_PROTOCOL_GUID, hii.database_protocol());
    const EFI_HII_HANDLE handle = OpenMessages();
    ASSERT_NE(nullptr, hii.Live(handle));
    // The arranged failure hits the repeated search inside the close; the close must still succeed
    // and remove the list through the database it already holds.
    c.before_close(firmware, hii);
    EXPECT_EQ(EFI_SUCCESS, CloseMessageTable());
    EXPECT_EQ(nullptr, hii.Live(handle));
    // Clears any allocation failure still armed so it does not carry into the next case.
    firmware.FailAllocation(0);
  }
}

}  // namespace
}  // namespace strings_test
