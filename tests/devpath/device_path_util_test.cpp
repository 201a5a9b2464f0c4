// Measuring, walking, unpacking and building device paths.
#include "devpath/device_path_util.h"

#include <cstdio>
#include <cstring>
#include <tuple>

#include "tests/devpath/devpath_fixture.h"

namespace devpath_test {
namespace {

// Nodes that are not end nodes, as in the paths of the tables below.
#define N "05 01 09 00 03 00 00 00 00"  // BBS, CD-ROM, empty description
#define A "01 01 06 00 00 01"           // PCI, 6 bytes
#define B "03 05 06 00 03 00"           // USB, 6 bytes
#define X "01 05 08 00 07 00 00 00"     // controller, 8 bytes
#define Y "03 11 05 00 02"              // logical unit, 5 bytes
// End nodes carry spaces on both sides so they paste between node macros; 7F 01 ends one instance
// and 7F FF ends the whole path.
#define END_INSTANCE " 7F 01 04 00 "
#define END " 7F FF 04 00"

// Worked cases: two instances give 6 + 4 + 6 + 4 = 20; with the top type bit set, 85 still counts
// as a plain node and FF as an end, so 16 + 4 = 20; the length bytes 06 01 read as 0x0106 = 262,
// and 262 + 4 = 266.
TEST_F(DevicePathTest, PathSizeCountsUpToTheEndEntireNodePlusFour) {
  struct Case {
    const char* name;
    const char* path;
    uint64_t size;
  } const cases[] = {
      {"empty path", END, 4},
      {"the command's path", N END, 13},
      {"two instances", A END_INSTANCE B END, 20},
      {"other end subtypes are stepped over", A " 7F 05 04 00 " B END, 20},
      {"end-entire counts 4 whatever its length", A " 7F FF 08 00 00 00 00 00", 10},
      {"top type bit set", "85 01 10 00 03 00*11 FF FF 08 00 00 00 00 00", 20},
      {"length high byte", "01 04 06 01 00*258" END, 266},
  };
  for (const Case& c : cases) {
    const Bytes path = Hex(c.path);
    EXPECT_EQ(c.size, PathSize(AsPath(path))) << c.name;
  }
  EXPECT_EQ(4u, PathSize(&EmptyDevicePath));
}

TEST_F(DevicePathTest, PathDuplicateCopiesExactlyThePathSize) {
  const Bytes path = Hex(A END_INSTANCE B END " EE EE");  // bytes after the end are not copied
  EFI_DEVICE_PATH_PROTOCOL* copy = PathDuplicate(AsPath(path));
  ASSERT_NE(nullptr, copy);
  // BlockBytes takes the whole pool block, so this also proves the copy's block is exactly the
  // 20-byte path, with no room for the trailing EE bytes.
  EXPECT_EQ(Hex(A END_INSTANCE B END), BlockBytes(copy));
  PoolFree(copy);

  firmware.FailAllocation(1);
  // With the first allocation failing, the duplicate must come back null.
  EXPECT_EQ(nullptr, PathDuplicate(AsPath(path)));
}

TEST_F(DevicePathTest, PathNextInstanceVisitsEachInstanceThenStops) {
  const Bytes path = Hex(A END_INSTANCE B END);
  const EFI_DEVICE_PATH_PROTOCOL* cursor = AsPath(path);
  uint64_t size = 0;

  // The first call returns the start of the first instance, sets size to its bytes plus its end
  // node, 6 + 4, and leaves the cursor just past that end node.
  EXPECT_EQ(AsPath(path), PathNextInstance(&cursor, &size));
  EXPECT_EQ(6u + 4u, size);
  EXPECT_EQ(path.data() + 10, reinterpret_cast<const uint8_t*>(cursor)) << "on B";

  EXPECT_EQ(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path.data() + 10),
            PathNextInstance(&cursor, &size));
  EXPECT_EQ(6u + 4u, size);
  // After the end-entire node the cursor becomes null, which is what stops a caller's loop.
  EXPECT_EQ(nullptr, cursor);

  // A sentinel size shows that a call with a null cursor returns null and leaves size as it was.
  size = 12345;
  EXPECT_EQ(nullptr, PathNextInstance(&cursor, &size));
  EXPECT_EQ(12345u, size) << "a null cursor writes nothing";
  EXPECT_EQ(nullptr, cursor);
  // A well-formed path writes nothing to the console; only an instance past the node limit further
  // down causes a dump.
  EXPECT_TRUE(firmware.console.segments.empty());
}

TEST_F(DevicePathTest, AnyEndTypeEndsAnInstanceAndItsSubtypeDecidesWhetherMoreFollow) {
  // 7F 05 ends the first instance; the second begins right after it.
  const Bytes path = Hex(A " 7F 05 04 00 " Y END);
  const EFI_DEVICE_PATH_PROTOCOL* cursor = AsPath(path);
  uint64_t size = 0;
  EXPECT_EQ(AsPath(path), PathNextInstance(&cursor, &size));
  EXPECT_EQ(10u, size);
  EXPECT_EQ(path.data() + 10, reinterpret_cast<const uint8_t*>(cursor));
  EXPECT_NE(nullptr, PathNextInstance(&cursor, &size));
  // The second instance is Y's 5 bytes plus the 4 of the end node.
  EXPECT_EQ(9u, size);
  EXPECT_EQ(nullptr, cursor);
}

TEST_F(DevicePathTest, PathInstanceCountCountsEveryInstance) {
  struct Case {
    const char* name;
    const char* path;
    uint64_t count;
  } const cases[] = {
      {"empty path", END, 1},
      {"one node", N END, 1},
      {"two instances", A END_INSTANCE B END, 2},
      {"two empty instances", END_INSTANCE END, 2},
      {"7F 05 separates instances", A " 7F 05 04 00 " B END, 2},
      {"three instances", A END_INSTANCE B END_INSTANCE X Y END, 3},
  };
  for (const Case& c : cases) {
    const Bytes path = Hex(c.path);
    EXPECT_EQ(c.count, PathInstanceCount(AsPath(path))) << c.name;
  }
  // A null path has no instance, while the empty path counts as one empty instance.
  EXPECT_EQ(0u, PathInstanceCount(nullptr));
  EXPECT_EQ(1u, PathInstanceCount(&EmptyDevicePath));
}

// Unpacked nodes get the top type bit set and a length rounded up to a multiple of 8 with zero
// fill: the 9-byte N becomes 16 bytes, every end node 8, so N plus its end takes 24, and the block
// starts on an 8-byte boundary.
TEST_F(DevicePathTest, PathUnpackPutsEveryNodeInAnAlignedZeroFilledSlot) {
  struct Case {
    const char* name;
    const char* path;
    const char* unpacked;
  } const cases[] = {
      {"the command's path", N END,
       "85 01 10 00 03 00 00 00 00 00 00 00 00 00 00 00 FF FF 08 00 00 00 00 00"},
      {"a length of 8 stays 8", X END, "81 05 08 00 07 00 00 00 FF FF 08 00 00*4"},
      {"a length of 4 becomes 8", "01 05 04 00" END, "81 05 08 00 00*4 FF FF 08 00 00*4"},
      {"empty path", END, "FF FF 08 00 00*4"},
      {"end-instance nodes are copied too", A END_INSTANCE Y END,
       "81 01 08 00 00 01 00 00 | FF 01 08 00 00*4 | 83 11 08 00 02 00 00 00 | FF FF 08 00 00*4"},
      {"other end subtypes too", Y " 7F 05 04 00" END,
       "83 11 08 00 02 00 00 00 | FF 05 08 00 00*4 | FF FF 08 00 00*4"},
      {"an end-entire node of 6 bytes counts 4", Y " 7F FF 06 00 AA BB",
       "83 11 08 00 02 00 00 00 | FF FF 08 00 00*4"},
  };
  for (const Case& c : cases) {
    const Bytes path = Hex(c.path);
    EFI_DEVICE_PATH_PROTOCOL* copy = PathUnpack(AsPath(path));
    ASSERT_NE(nullptr, copy) << c.name;
    EXPECT_EQ(Hex(c.unpacked), BlockBytes(copy)) << c.name;
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(copy) % 8) << c.name;
    PoolFree(copy);
  }
}

TEST_F(DevicePathTest, PathUnpackOfNullOrOnAnExhaustedPoolGivesNull) {
  const int before = firmware.allocations;
  EXPECT_EQ(nullptr, PathUnpack(nullptr));
  // The unchanged allocation counter proves a null path returns before the pool is asked for
  // memory.
  EXPECT_EQ(before, firmware.allocations) << "nothing to allocate for a null path";

  const Bytes path = Hex(N END);
  firmware.FailAllocation(1);
  EXPECT_EQ(nullptr, PathUnpack(AsPath(path)));
}

TEST_F(DevicePathTest, WalksPathsThatStartAtAnyAddress) {
  // Lengths are read byte by byte, so an odd address is fine.
  const Bytes path = Hex(N END_INSTANCE A END);
  std::vector<uint8_t> storage(path.size() + 1);
  // Copying one byte into storage puts the path at an odd address.
  std::memcpy(storage.data() + 1, path.data(), path.size());
  const auto* odd = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(storage.data() + 1);

  EXPECT_EQ(path.size(), PathSize(odd));
  EXPECT_EQ(2u, PathInstanceCount(odd));
  EFI_DEVICE_PATH_PROTOCOL* copy = PathUnpack(odd);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(Hex("85 01 10 00 03 00*11 | FF 01 08 00 00*4 | 81 01 08 00 00 01 00 00 | FF FF 08 00 "
                "00*4"),
            BlockBytes(copy));
  PoolFree(copy);
}

// Each instance of the first path is followed by the whole second path with its instance breaks,
// so two instances times two give four; every end-instance comes out as 7F 01 and a null path acts
// as the empty one.
TEST_F(DevicePathTest, PathAppendAddsTheSecondPathToEveryInstanceOfTheFirst) {
  struct Case {
    const char* name;
    const char* first;  // null for a null path
    const char* second;
    const char* result;
  } const cases[] = {
      {"multi-instance first", A END_INSTANCE B END, X END, A " " X END_INSTANCE B " " X END},
      {"multi-instance second", A END, X END_INSTANCE Y END, A " " X END_INSTANCE Y END},
      {"both multi-instance", A END_INSTANCE B END, X END_INSTANCE Y END,
       A " " X END_INSTANCE Y END_INSTANCE B " " X END_INSTANCE Y END},
      {"empty second path", A END_INSTANCE B END, END, A END_INSTANCE B END},
      {"empty first path", END, X END, X END},
      {"both empty", END, END, END},
      {"7F 05 becomes an end-instance node", A " 7F 05 04 00 " B END, X END,
       A " " X END_INSTANCE B " " X END},
      // End nodes longer than 4 bytes are written as 4: the block holds no
      // byte the inputs did not give.
      {"an 8-byte end-instance node", A " 7F 01 08 00 AA BB CC DD " B END, X END,
       A " " X END_INSTANCE B " " X END},
      {"an 8-byte end of the path", A " 7F FF 08 00 AA BB CC DD", X " 7F FF 08 00 EE EE EE EE",
       A " " X END},
      {"null first", nullptr, X END_INSTANCE Y END, X END_INSTANCE Y END},
      {"null second", A END_INSTANCE B END, nullptr, A END_INSTANCE B END},
      {"both null", nullptr, nullptr, END},
  };
  for (const Case& c : cases) {
    const Bytes first = c.first != nullptr ? Hex(c.first) : Bytes{};
    const Bytes second = c.second != nullptr ? Hex(c.second) : Bytes{};
    EFI_DEVICE_PATH_PROTOCOL* result = PathAppend(c.first != nullptr ? AsPath(first) : nullptr,
                                                  c.second != nullptr ? AsPath(second) : nullptr);
    ASSERT_NE(nullptr, result) << c.name;
    // The block is exactly the size computed in advance.
    EXPECT_EQ(Hex(c.result), BlockBytes(result)) << c.name;
    PoolFree(result);
  }
}

TEST_F(DevicePathTest, PathAppendOnAnExhaustedPoolGivesNull) {
  const Bytes first = Hex(A END_INSTANCE B END);
  const Bytes second = Hex(X END);
  for (const auto& [name, f, s] :
       {std::tuple{"both paths", AsPath(first), AsPath(second)},
        std::tuple{"null first", static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(nullptr),
                   AsPath(second)},
        std::tuple{"null second", AsPath(first),
                   static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(nullptr)}}) {
    firmware.FailAllocation(1);
    EXPECT_EQ(nullptr, PathAppend(f, s)) << name;
    // No live block after the failure shows that nothing PathAppend allocated is left behind, in
    // each of the three cases.
    EXPECT_EQ(0u, firmware.LiveBlockCount()) << name;
  }
}

TEST_F(DevicePathTest, NodeAppendAddsTheNodeToEveryInstance) {
  struct Case {
    const char* name;
    const char* path;  // null for a null path
    const char* node;
    const char* result;
  } const cases[] = {
      {"the command's path", END, N, N END},
      {"null path", nullptr, N, N END},
      {"two instances", A END_INSTANCE B END, X, A " " X END_INSTANCE B " " X END},
      {"bytes after the node are not taken", Y END, X " EE EE", Y " " X END},
  };
  for (const Case& c : cases) {
    const Bytes path = c.path != nullptr ? Hex(c.path) : Bytes{};
    const Bytes node = Hex(c.node);
    EFI_DEVICE_PATH_PROTOCOL* result =
        NodeAppend(c.path != nullptr ? AsPath(path) : nullptr, AsPath(node));
    ASSERT_NE(nullptr, result) << c.name;
    EXPECT_EQ(Hex(c.result), BlockBytes(result)) << c.name;
    PoolFree(result);
  }

  EFI_DEVICE_PATH_PROTOCOL* command_path = NodeAppend(&EmptyDevicePath, AsPath(Hex(N)));
  ASSERT_NE(nullptr, command_path);
  // The empty path plus the 9-byte N gives 9 + 4 = 13, and the block is exactly that size.
  EXPECT_EQ(13u, firmware.BlockSize(command_path));
  EXPECT_EQ(13u, PathSize(command_path));
  PoolFree(command_path);
}

TEST_F(DevicePathTest, NodeAppendLeavesNothingAllocatedWhenEitherAllocationFails) {
  const Bytes node = Hex(N);
  // Fails first the first and then the second allocation, for the empty and for the null path;
  // each must give null and leave no block live.
  for (int failing = 1; failing <= 2; ++failing) {
    for (const EFI_DEVICE_PATH_PROTOCOL* path :
         {&EmptyDevicePath, static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(nullptr)}) {
      firmware.FailAllocation(failing);
      EXPECT_EQ(nullptr, NodeAppend(path, AsPath(node)))
          << "allocation " << failing << (path == nullptr ? ", null path" : "");
      EXPECT_EQ(0u, firmware.LiveBlockCount()) << "allocation " << failing;
    }
  }
}

// ----------------------------------------------------------------------------
// The guard against instances without an end

// `count` nodes of 5 bytes, each with its own data byte, none an end node.
Bytes NodeRun(int count, uint8_t last_subtype = 0x05) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) {
    // Only the last node may take another subtype, used below to give the 514th node FF.
    const uint8_t subtype = i == count - 1 ? last_subtype : 0x05;
    // Type 01, the chosen subtype, length 5 and one data byte of i * 7, so neighbouring nodes
    // differ; the cast wraps past 255.
    bytes.insert(bytes.end(), {0x01, subtype, 0x05, 0x00, static_cast<uint8_t>(i * 7)});
  }
  return bytes;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The console text of a hex dump with indent 0 and offset 0: lines of 16
// bytes, the hex column padded to 48, then the printable bytes.
std::u16string ExpectedDump(const uint8_t* bytes, size_t count) {
  std::string text;
  for (size_t offset = 0; offset < count; offset += 16) {
    const size_t n = count - offset < 16 ? count - offset : 16;
    char line[128];
    // Each line starts with the offset as eight hex digits and a colon, as the dump prints it.
    std::snprintf(line, sizeof line, "%08zX: ", offset);
    std::string hex;
    std::string chars;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t byte = bytes[offset + i];
      char digits[4];
      // The eighth byte of a line is followed by '-' instead of a space, splitting the 16 bytes
      // into two halves.
      std::snprintf(digits, sizeof digits, "%02X%c", byte, i == 7 ? '-' : ' ');
      hex += digits;
      // Bytes from 0x20 to 0x7A show as themselves; anything else shows as '.'.
      chars += byte >= 0x20 && byte <= 0x7A ? static_cast<char>(byte) : '.';
    }
    hex.resize(48, ' ');
    text += line + hex + " *" + chars + "*\r\n";
  }
  // Every character is ASCII, so widening byte by byte gives the console's UTF-16 text.
  return std::u16string(text.begin(), text.end());
}

TEST_F(DevicePathTest, AnInstanceOf513NodesIsWalkedWithoutADump) {
  // 513 nodes is the longest instance that is walked without a dump: its size is 513 * 5 + 4 =
  // 2569, and the cursor lands on B at that offset.
  const Bytes path = Concat(Concat(NodeRun(513), Hex(END_INSTANCE B)), Hex(END));
  const EFI_DEVICE_PATH_PROTOCOL* cursor = AsPath(path);
  uint64_t size = 0;
  EXPECT_EQ(AsPath(path), PathNextInstance(&cursor, &size));
  EXPECT_EQ(513u * 5 + 4, size);
  EXPECT_EQ(path.data() + 513 * 5 + 4, reinterpret_cast<const uint8_t*>(cursor));
  EXPECT_EQ(2u, PathInstanceCount(AsPath(path)));
  EXPECT_TRUE(firmware.console.segments.empty());
}

TEST_F(DevicePathTest, An514thNodeThatIsNoEndCutsTheInstanceAfterADumpOfThe513Before) {
  const Bytes path = Concat(NodeRun(514), Hex(B END));
  const EFI_DEVICE_PATH_PROTOCOL* cursor = AsPath(path);
  uint64_t size = 0;
  EXPECT_EQ(AsPath(path), PathNextInstance(&cursor, &size));
  // The cut instance reports 2569 bytes, as if an end node of 4 followed the 513th node, and the
  // dump covers those 513 nodes, 513 * 5 = 2565 bytes.
  EXPECT_EQ(513u * 5 + 4, size);
  // The 514th node belongs to no instance: the walk goes on after it.
  EXPECT_EQ(path.data() + 514 * 5, reinterpret_cast<const uint8_t*>(cursor));
  EXPECT_EQ(ExpectedDump(path.data(), 513 * 5), firmware.console.Text());

  // The walk resumes at B, right after the skipped 514th node at offset 2570: B and its end give 6
  // + 4, and then the cursor is null.
  EXPECT_EQ(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path.data() + 514 * 5),
            PathNextInstance(&cursor, &size));
  EXPECT_EQ(6u + 4u, size);
  EXPECT_EQ(nullptr, cursor);
}

TEST_F(DevicePathTest, An514thNodeWithSubtypeFFEndsTheWalk) {
  // The 514th node has type 01 but subtype FF; in that place it ends the whole path, so one
  // instance is returned and the cursor becomes null.
  const Bytes path = Concat(NodeRun(514, 0xFF), Hex(B END));
  const EFI_DEVICE_PATH_PROTOCOL* cursor = AsPath(path);
  uint64_t size = 0;
  EXPECT_EQ(AsPath(path), PathNextInstance(&cursor, &size));
  EXPECT_EQ(513u * 5 + 4, size);
  EXPECT_EQ(nullptr, cursor);
  EXPECT_EQ(ExpectedDump(path.data(), 513 * 5), firmware.console.Text());
}

TEST_F(DevicePathTest, AppendingToAnInstanceWithoutAnEndCopiesWhatTheWalkGives) {
  // The cut instance keeps its 513 nodes; the 514th node is replaced by the
  // appended path, and the instance after it follows as usual.
  const Bytes first = Concat(NodeRun(514), Hex(B END));
  const Bytes second = Hex(X END);
  EFI_DEVICE_PATH_PROTOCOL* result = PathAppend(AsPath(first), AsPath(second));
  ASSERT_NE(nullptr, result);
  // The cut instance keeps 513 nodes, the appended X END stands where the 514th node was, and B
  // gets X as any other instance would.
  const Bytes expected = Concat(NodeRun(513), Hex(X END_INSTANCE B " " X END));
  const Bytes got = BlockBytes(result);
  ASSERT_GE(got.size(), expected.size());
  // The block may be longer than the path written into it, so only its leading bytes are compared,
  // and PathSize then shows the path ends exactly there.
  EXPECT_EQ(expected, Bytes(got.begin(), got.begin() + static_cast<long>(expected.size())));
  EXPECT_EQ(expected.size(), PathSize(result));
  PoolFree(result);
}

}  // namespace
}  // namespace devpath_test
