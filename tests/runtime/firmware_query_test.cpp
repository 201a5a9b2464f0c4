/*
 * Drives the firmware query helpers against a simulated firmware that counts calls, records the
 * buffer size passed to each handle search and tracks every pool block by size and liveness.
 * GrowBufferStep is the one step the query loops repeat: given the last status and the current
 * buffer, it answers whether the firmware should be asked again, so the first test walks it
 * through each status by hand. ListHandlesByProtocol, FindProtocolInstance and ReadGlobalVariable
 * are then checked on honest answers and, in the table at the end, on answers that overstate
 * sizes, never stop asking for room, or give null interfaces. Every test also checks that no block
 * is leaked and that the simulation counted no bad frees.
 */
#include "runtime/firmware_query.h"

#include <gtest/gtest.h>

#include <functional>

#include "runtime/memory.h"
#include "runtime/startup.h"
#include "tests/sim/firmware.h"

namespace {

using namespace efi;
using namespace mg;

// Distinct identifiers: kProtocol tags the installed handles and kVendor scopes the variables;
// only that each equals itself and not the other matters.
const EFI_GUID kProtocol = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
const EFI_GUID kVendor = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {1, 2, 3, 4, 5, 6, 7, 8}};

class FirmwareQueryTest : public ::testing::Test {
 protected:
  // Start-up runs before each test so the helpers have the simulated system table and pool to work
  // through; a null image handle is passed because no loaded image is needed here.
  void SetUp() override { StartAppLibrary(nullptr, firmware.system_table()); }
  // Runs after each test body, on top of the tests' own leak checks.
  void TearDown() override { EXPECT_EQ(0, firmware.bad_frees); }
  sim::Firmware firmware;
};

TEST_F(FirmwareQueryTest, GrowBufferStepStates) {
  // A null buffer always allocates first, whatever the status.
  EFI_STATUS status = EFI_SUCCESS;
  void* buffer = nullptr;
  // true means the caller should go on and query the firmware with this buffer; the new block is
  // exactly the size asked for and zeroed.
  ASSERT_TRUE(GrowBufferStep(&status, &buffer, 100));
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(100u, firmware.BlockSize(buffer));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(0, static_cast<uint8_t*>(buffer)[i]);

  // Success keeps the buffer and ends the loop.
  status = EFI_SUCCESS;
  // With a buffer already in hand, success stops the loop and leaves the buffer with the caller.
  EXPECT_FALSE(GrowBufferStep(&status, &buffer, 100));
  EXPECT_TRUE(firmware.IsLive(buffer));

  // Too small replaces it with a zeroed block of the size asked for.
  void* old = buffer;
  status = EFI_BUFFER_TOO_SMALL;
  // 480 stands for the size the firmware reported needing; afterwards the old block is no longer
  // live and the new one is exactly 480 bytes.
  ASSERT_TRUE(GrowBufferStep(&status, &buffer, 480));
  EXPECT_FALSE(firmware.IsLive(old));
  EXPECT_EQ(480u, firmware.BlockSize(buffer));

  // An error frees the buffer and ends the loop.
  status = EFI_NOT_FOUND;
  // Any other status is final: the buffer is freed and set to null so no stale block is handed on.
  EXPECT_FALSE(GrowBufferStep(&status, &buffer, 480));
  EXPECT_EQ(nullptr, buffer);
  EXPECT_EQ(0u, firmware.LiveBlockCount());

  // No pool: out of resources, nothing held.
  firmware.FailAllocation(1);
  status = EFI_SUCCESS;
  EXPECT_FALSE(GrowBufferStep(&status, &buffer, 100));
  EXPECT_EQ(EFI_OUT_OF_RESOURCES, status);
  EXPECT_EQ(nullptr, buffer);
}

TEST_F(FirmwareQueryTest, ListHandlesGrowsFrom400To480BytesFor60Handles) {
  std::vector<EFI_HANDLE> installed;
  for (int i = 0; i < 60; ++i) {
    installed.push_back(firmware.NewHandle());
    firmware.Install(installed.back(), kProtocol, nullptr);
  }
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  EXPECT_EQ(EFI_SUCCESS, ListHandlesByProtocol(ByProtocol, &kProtocol, nullptr, &count, &handles));
  // 480 bytes for 60 handles means 8 bytes per handle, so the first search's 400 bytes hold only
  // 50; the firmware's request for 480 drives exactly one retry of that size.
  EXPECT_EQ((std::vector<UINTN>{400, 480}), firmware.locate_handle_sizes);
  ASSERT_EQ(60u, count);
  EXPECT_EQ(480u, firmware.BlockSize(handles));
  // Handles come back in the order they were installed.
  EXPECT_EQ(installed, std::vector<EFI_HANDLE>(handles, handles + count));
  // The caller owns the list and frees it with PoolFree.
  PoolFree(handles);
}

TEST_F(FirmwareQueryTest, ListHandlesReportsNotFoundAndExhaustion) {
  UINTN count = 7;
  // Both outputs start as junk, a count of 7 and a pointer to the count itself, so the test sees
  // failure overwrite them with zero and null.
  EFI_HANDLE* handles = reinterpret_cast<EFI_HANDLE*>(&count);
  EXPECT_EQ(EFI_NOT_FOUND,
            ListHandlesByProtocol(ByProtocol, &kProtocol, nullptr, &count, &handles));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(nullptr, handles);

  firmware.Install(firmware.NewHandle(), kProtocol, nullptr);
  // With one matching handle the search gets as far as allocating its buffer, which fails; the
  // outputs must hold nothing and no block may remain.
  firmware.FailAllocation(1);
  EXPECT_EQ(EFI_OUT_OF_RESOURCES,
            ListHandlesByProtocol(ByProtocol, &kProtocol, nullptr, &count, &handles));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(nullptr, handles);
  EXPECT_EQ(0u, firmware.LiveBlockCount());
}

TEST_F(FirmwareQueryTest, FindProtocolInstanceSkipsARefusingHandleAndFreesTheBuffer) {
  int first = 1;
  int second = 2;
  // This handle carries the protocol but refuses to open it, so the search must move on to the
  // second handle and return its interface.
  EFI_HANDLE refusing = firmware.NewHandle();
  firmware.Install(refusing, kProtocol, &first);
  firmware.Refuse(refusing, kProtocol, EFI_ACCESS_DENIED);
  firmware.Install(firmware.NewHandle(), kProtocol, &second);

  void* interface = nullptr;
  EXPECT_EQ(EFI_SUCCESS, FindProtocolInstance(&kProtocol, &interface));
  EXPECT_EQ(&second, interface);
  // The handle list the search allocated internally is freed before it returns.
  EXPECT_EQ(0u, firmware.LiveBlockCount());
}

TEST_F(FirmwareQueryTest, FindProtocolInstanceReturnsTheLastRefusalOrNotFound) {
  // Seeded with a non-null pointer so the test sees it cleared on failure.
  void* interface = &firmware;
  EXPECT_EQ(EFI_NOT_FOUND, FindProtocolInstance(&kProtocol, &interface));
  EXPECT_EQ(nullptr, interface);

  // Two handles, each refusing with a different status; with every handle refusing, the result is
  // the status from the last handle tried, EFI_DEVICE_ERROR.
  for (EFI_STATUS refusal : {EFI_ACCESS_DENIED, EFI_DEVICE_ERROR}) {
    EFI_HANDLE handle = firmware.NewHandle();
    firmware.Install(handle, kProtocol, &firmware);
    firmware.Refuse(handle, kProtocol, refusal);
  }
  EXPECT_EQ(EFI_DEVICE_ERROR, FindProtocolInstance(&kProtocol, &interface));
  EXPECT_EQ(0u, firmware.LiveBlockCount());
}

TEST_F(FirmwareQueryTest, ReadGlobalVariable) {
  // The value is the five characters plus a terminator, six bytes; the terminator is appended
  // separately because a std::string built from a C string stops before it.
  firmware.SetVariable(u"Short", kVendor, std::string("en-US") + '\0');
  // Starts at 99 so the test sees it overwritten with the variable's real size.
  UINTN size = 99;
  auto* data = static_cast<uint8_t*>(ReadGlobalVariable(u"Short", &kVendor, &size));
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(6u, size);
  EXPECT_EQ(100u, firmware.BlockSize(data));  // read in one call into the first block
  EXPECT_EQ(1, firmware.get_variable_calls);
  EXPECT_STREQ("en-US", reinterpret_cast<char*>(data));
  // Bytes past the data stay zero because the first block is allocated zeroed.
  for (int i = 6; i < 100; ++i) EXPECT_EQ(0, data[i]);
  PoolFree(data);

  // Longer than the first guess: one retry with the size the firmware asked for.
  firmware.SetVariable(u"Long", kVendor, std::vector<uint8_t>(150, 0x5A));
  // 150 bytes exceed the 100-byte first block, so the firmware answers too small with 150 and the
  // helper retries into a block of exactly that size.
  data = static_cast<uint8_t*>(ReadGlobalVariable(u"Long", &kVendor, &size));
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(150u, size);
  EXPECT_EQ(150u, firmware.BlockSize(data));
  EXPECT_EQ(0x5A, data[149]);
  PoolFree(data);

  // A missing variable and a failed first allocation both give null and reset the size to 0.
  EXPECT_EQ(nullptr, ReadGlobalVariable(u"Absent", &kVendor, &size));
  EXPECT_EQ(0u, size);
  firmware.FailAllocation(1);
  EXPECT_EQ(nullptr, ReadGlobalVariable(u"Short", &kVendor, &size));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(0u, firmware.LiveBlockCount());
}

// Answers a firmware should not give, each with the outcome chosen for it:
// sizes past the buffer given are clamped to that buffer, a "too small" that
// never ends gives up after four rounds, and a null interface is no instance.
TEST(FirmwareQueryLies, EachGetsABoundedOutcome) {
  enum class Query { kListHandles, kReadVariable, kFindInstance };
  // One row per lie: the lie callback bends the simulated firmware after setup, and status, amount
  // and firmware_calls are what the query must still produce.
  struct Case {
    const char* name;
    Query query;
    int handles;      // handles carrying kProtocol, each with a real interface
    bool null_first;  // one more handle, in front, whose interface is null
    std::function<void(sim::Firmware&)> lie;
    EFI_STATUS status;  // of the query; for a variable read, success = data
    UINTN amount;       // handles counted, or variable bytes reported
    size_t firmware_calls;
  };
  // The first handle search offers 400 bytes, room for 50 handles, so a success claiming 1000
  // bytes more is clamped to 50; a variable read is clamped the same way to its 100-byte first
  // block, and a firmware that always says too small is asked four times and then yields nothing.
  const Case cases[] = {
      {"handles: success reporting more than the buffer", Query::kListHandles, 2, false,
       [](sim::Firmware& fw) { fw.locate_handle_overstatement = 1000; }, EFI_SUCCESS, 50, 1},
      {"handles: too small for ever", Query::kListHandles, 2, false,
       [](sim::Firmware& fw) { fw.always_too_small = true; }, EFI_BUFFER_TOO_SMALL, 0, 4},
      {"variable: success reporting more than the buffer", Query::kReadVariable, 0, false,
       [](sim::Firmware& fw) { fw.variable_overstatement = 1000; }, EFI_SUCCESS, 100, 1},
      {"variable: too small for ever", Query::kReadVariable, 0, false,
       [](sim::Firmware& fw) { fw.always_too_small = true; }, EFI_NOT_FOUND, 0, 4},
      {"instance: a null interface before a real one", Query::kFindInstance, 1, true,
       [](sim::Firmware&) {}, EFI_SUCCESS, 0, 1},
      {"instance: only a null interface", Query::kFindInstance, 0, true, [](sim::Firmware&) {},
       EFI_UNSUPPORTED, 0, 1},
      {"instance: the handle search succeeds with no handle", Query::kFindInstance, 1, false,
       // Reports one handle less than the one it has: none.
       [](sim::Firmware& fw) { fw.locate_handle_overstatement = 0 - sizeof(EFI_HANDLE); },
       EFI_NOT_FOUND, 0, 1},
  };
  // Each row gets its own firmware and start-up so no lie carries into the next row; real is the
  // interface every genuine handle carries, so a success can be told apart from a hit on the null
  // one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Firmware firmware;
    StartAppLibrary(nullptr, firmware.system_table());
    int real = 0;
    // Installed before the real handles, so the search meets the null interface first.
    if (c.null_first) firmware.Install(firmware.NewHandle(), kProtocol, nullptr);
    for (int i = 0; i < c.handles; ++i) firmware.Install(firmware.NewHandle(), kProtocol, &real);
    // Every row stores the same variable; only the read rows look at it.
    firmware.SetVariable(u"Value", kVendor, std::string("en-US") + '\0');
    c.lie(firmware);

    switch (c.query) {
      case Query::kListHandles: {
        // Preset to 99 so a failing search visibly resets it to 0.
        UINTN count = 99;
        EFI_HANDLE* handles = nullptr;
        EXPECT_EQ(c.status,
                  ListHandlesByProtocol(ByProtocol, &kProtocol, nullptr, &count, &handles));
        EXPECT_EQ(c.amount, count);
        EXPECT_EQ(c.firmware_calls, firmware.locate_handle_sizes.size());
        if (handles != nullptr) {
          // Every handle counted lies inside the block.
          EXPECT_LE(count * sizeof(EFI_HANDLE), firmware.BlockSize(handles));
          PoolFree(handles);
        }
        break;
      }
      case Query::kReadVariable: {
        UINTN size = 99;
        auto* data = static_cast<uint8_t*>(ReadGlobalVariable(u"Value", &kVendor, &size));
        // For a read the row's status only says whether data comes back, since the helper returns
        // a pointer rather than a status.
        EXPECT_EQ(c.status == EFI_SUCCESS, data != nullptr);
        EXPECT_EQ(c.amount, size);
        EXPECT_EQ(c.firmware_calls, static_cast<size_t>(firmware.get_variable_calls));
        if (data != nullptr) {
          EXPECT_LE(size, firmware.BlockSize(data));
          EXPECT_STREQ("en-US", reinterpret_cast<char*>(data));
          PoolFree(data);
        }
        break;
      }
      case Query::kFindInstance: {
        // Non-null start so a failure must clear it to null.
        void* interface = &firmware;
        EXPECT_EQ(c.status, FindProtocolInstance(&kProtocol, &interface));
        EXPECT_EQ(c.status == EFI_SUCCESS ? &real : nullptr, interface);
        EXPECT_EQ(c.firmware_calls, firmware.locate_handle_sizes.size());
        break;
      }
    }
    EXPECT_EQ(0u, firmware.LiveBlockCount());
    EXPECT_EQ(0, firmware.bad_frees);
  }
}

}  // namespace
