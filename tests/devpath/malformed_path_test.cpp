// Paths that firmware or another image may hand over broken: nodes too
// short for their header, end nodes of odd lengths, nodes too short for
// their kind. Each path sits in a heap block of exactly its size, so the
// sanitizer build catches any read or write outside it.
#include <algorithm>
#include <memory>
#include <optional>

#include "devpath/node_text.h"
#include "devpath/path_text.h"
#include "tests/devpath/devpath_fixture.h"

namespace devpath_test {
namespace {

#define A "01 01 06 00 00 01"        // PCI, 6 bytes
#define B "01 01 06 00 00 02"        // PCI, 6 bytes
#define X "01 05 08 00 07 00 00 00"  // controller, 8 bytes
#define A_SLOT "81 01 08 00 00 01 00 00"
#define B_SLOT "81 01 08 00 00 02 00 00"
#define END_INSTANCE " 7F 01 04 00 "
#define END " 7F FF 04 00"
#define UNPACKED_END " FF FF 08 00 00*4"

// The bytes in a heap block of their exact size.
class ExactBlock {
 public:
  explicit ExactBlock(const Bytes& bytes) : size_(bytes.size()), bytes_(new uint8_t[size_]) {
    std::copy(bytes.begin(), bytes.end(), bytes_.get());
  }
  const EFI_DEVICE_PATH_PROTOCOL* path() const {
    return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes_.get());
  }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
};

// The path a walk made, up to and including its end.
Bytes WalkedBytes(const EFI_DEVICE_PATH_PROTOCOL* path) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(path);
  return Bytes(bytes, bytes + PathSize(path));
}

struct MalformedCase {
  const char* name;
  const char* path;
  uint64_t size;         // PathSize
  uint64_t instances;    // PathInstanceCount
  const char* unpacked;  // PathUnpack, the whole block
  std::u16string text;   // PathToText
  const char* appended;  // PathAppend (path, X END), up to its end
};

const MalformedCase kMalformedCases[] = {
    {"a node of length 0 ends the path", A " 01 01 00 00 " B END, 10, 1, A_SLOT UNPACKED_END,
     u"Pci(1|0)", A " " X END},
    {"a first node of length 0", "03 05 00 00", 4, 1, UNPACKED_END, u"", X END},
    {"a node of length 3", A " 01 01 03 00" END, 10, 1, A_SLOT UNPACKED_END, u"Pci(1|0)",
     A " " X END},
    {"a node of length 1 after an instance", A END_INSTANCE "03 05 01 00", 14, 2,
     A_SLOT " FF 01 08 00 00*4" UNPACKED_END, u"Pci(1|0),", A " " X END_INSTANCE X END},
    {"an end-instance node of length 0", A " 7F 01 00 00" END, 10, 1, A_SLOT UNPACKED_END,
     u"Pci(1|0)", A " " X END},
    {"an end-instance node of length 2", A " 7F 01 02 00 " B END, 10, 1, A_SLOT UNPACKED_END,
     u"Pci(1|0)", A " " X END},
    {"an end-entire node of length 0", A " 7F FF 00 00", 10, 1, A_SLOT UNPACKED_END, u"Pci(1|0)",
     A " " X END},
    {"an end-entire node of length 2", A " 7F FF 02 00", 10, 1, A_SLOT UNPACKED_END, u"Pci(1|0)",
     A " " X END},
    {"an end-entire node of length FFFF", A " 7F FF FF FF", 10, 1, A_SLOT UNPACKED_END, u"Pci(1|0)",
     A " " X END},
    {"an end-entire node of length 8", A " 7F FF 08 00 AA BB CC DD", 10, 1, A_SLOT UNPACKED_END,
     u"Pci(1|0)", A " " X END},
    // An end-instance node longer than 4 is stepped over by its length;
    // the instance's size still counts it as 4.
    {"an end-instance node of length 8", A " 7F 01 08 00 EE EE EE EE " B END, 24, 2,
     A_SLOT " FF 01 08 00 EE EE EE EE " B_SLOT UNPACKED_END, u"Pci(1|0),/Pci(2|0)",
     A " " X END_INSTANCE B " " X END},
};

TEST_F(DevicePathTest, EveryWalkStopsAtANodeShorterThanItsHeaderAndCountsTheEndAsFour) {
  for (const MalformedCase& c : kMalformedCases) {
    const ExactBlock path(Hex(c.path));
    EXPECT_EQ(c.size, PathSize(path.path())) << c.name;
    EXPECT_EQ(c.instances, PathInstanceCount(path.path())) << c.name;

    EFI_DEVICE_PATH_PROTOCOL* duplicate = PathDuplicate(path.path());
    ASSERT_NE(nullptr, duplicate) << c.name;
    EXPECT_EQ(c.size, firmware.BlockSize(duplicate)) << c.name;
    PoolFree(duplicate);

    EFI_DEVICE_PATH_PROTOCOL* unpacked = PathUnpack(path.path());
    ASSERT_NE(nullptr, unpacked) << c.name;
    EXPECT_EQ(Hex(c.unpacked), BlockBytes(unpacked)) << c.name;
    PoolFree(unpacked);

    CHAR16* text = PathToText(path.path());
    ASSERT_NE(nullptr, text) << c.name;
    EXPECT_EQ(c.text, Text(text)) << c.name;
    PoolFree(text);

    const Bytes second = Hex(X END);
    for (const bool malformed_first : {true, false}) {
      // Malformed as the first path, then as the second after a good one.
      const Bytes good = Hex(B END);
      EFI_DEVICE_PATH_PROTOCOL* appended = malformed_first ? PathAppend(path.path(), AsPath(second))
                                                           : PathAppend(AsPath(good), path.path());
      ASSERT_NE(nullptr, appended) << c.name;
      EXPECT_LE(PathSize(appended), firmware.BlockSize(appended)) << c.name;
      if (malformed_first) {
        EXPECT_EQ(Hex(c.appended), WalkedBytes(appended)) << c.name;
      } else {
        // Every instance of the malformed path, as the walk found them.
        EXPECT_EQ(c.instances, PathInstanceCount(appended)) << c.name;
        EXPECT_EQ(6u + c.size, PathSize(appended)) << c.name;
      }
      PoolFree(appended);
    }
  }
}

TEST_F(DevicePathTest, NodeAppendRefusesANullNodeOrOneShorterThanItsHeader) {
  const std::optional<const char*> nodes[] = {std::nullopt, "01 01 00 00", "01 01 03 00",
                                              "7F FF 02 00", "03 05 01 00"};
  for (const auto& node_text : nodes) {
    const std::string name = node_text ? *node_text : "null";
    const std::optional<ExactBlock> node =
        node_text ? std::optional<ExactBlock>(Hex(*node_text)) : std::nullopt;
    for (const EFI_DEVICE_PATH_PROTOCOL* path :
         {&EmptyDevicePath, static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(nullptr)}) {
      const int allocations = firmware.allocations;
      EXPECT_EQ(nullptr, NodeAppend(path, node ? node->path() : nullptr)) << name;
      EXPECT_EQ(allocations, firmware.allocations) << name << ": nothing allocated";
    }
  }
  // The smallest node that is whole still goes in.
  const ExactBlock header_only(Hex("03 05 04 00"));
  EFI_DEVICE_PATH_PROTOCOL* result = NodeAppend(&EmptyDevicePath, header_only.path());
  ASSERT_NE(nullptr, result);
  EXPECT_EQ(Hex("03 05 04 00" END), BlockBytes(result));
  PoolFree(result);
}

// ----------------------------------------------------------------------------
// Nodes too short for their kind

#define FLOW "{37499A9D-542F-4C89-A026-35DA142094E4}"
#define SAS "{D487DDB4-008B-11D9-AFDC-001083FFCA4D}"

struct LayoutCase {
  const char* name;
  const char* head;  // type, subtype, then the data bytes that matter; zeros follow
  uint16_t layout_end;
  bool reads_to_length;  // data after the fixed fields runs to the node's length
};

// The end of the last field each kind's text reads, from the node layouts.
const LayoutCase kLayouts[] = {
    {"PCI", "01 01", 6, false},
    {"PC card", "01 02", 5, false},
    {"memory map", "01 03", 24, false},
    {"hardware vendor", "01 04", 20, true},
    {"controller", "01 05", 8, false},
    {"ACPI", "02 01", 12, false},
    {"expanded ACPI", "02 02", 19, false},
    {"ACPI _ADR", "02 03", 8, true},
    {"ATAPI", "03 01", 6, false},
    {"SCSI", "03 02", 8, false},
    {"Fibre Channel", "03 03", 24, false},
    {"1394", "03 04", 16, false},
    {"USB", "03 05", 6, false},
    {"USB WWID", "03 10", 10, false},
    {"logical unit", "03 11", 5, false},
    {"USB class", "03 0F", 11, false},
    {"SATA", "03 12", 10, false},
    {"I2O", "03 06", 8, false},
    {"MAC", "03 0B", 37, false},
    {"IPv4", "03 0C", 16, false},
    {"IPv6", "03 0D", 36, false},
    {"InfiniBand", "03 09", 48, false},
    {"UART", "03 0E", 19, false},
    {"messaging vendor", "03 0A", 20, true},
    {"UART flow control", "03 0A " FLOW, 24, false},
    {"SAS", "03 0A " SAS, 44, false},
    {"iSCSI", "03 13", 19, false},
    {"hard drive", "04 01", 42, false},
    {"CD-ROM", "04 02", 8, false},
    {"media vendor", "04 03", 20, true},
    {"file path", "04 04", 4, true},
    {"media protocol", "04 05", 20, false},
    {"firmware volume", "04 07", 20, false},
    {"firmware file", "04 06", 20, false},
    {"offset range", "04 08", 20, false},
    {"BBS", "05 01", 9, false},
};

// A node of `length` bytes: the head's type and subtype, the length, the
// rest of the head, then zeros up to the length.
Bytes NodeOfLength(const char* head, uint16_t length) {
  const Bytes bytes = Hex(head);
  Bytes node = {bytes[0], bytes[1], static_cast<uint8_t>(length),
                static_cast<uint8_t>(length >> 8)};
  node.insert(node.end(), bytes.begin() + 2, bytes.end());
  node.resize(length, 0);
  return node;
}

// The text of a one-node path held in a block of its exact size.
std::u16string OneNodeText(const Bytes& node) {
  Bytes path = node;
  const Bytes end = Hex(END);
  path.insert(path.end(), end.begin(), end.end());
  const ExactBlock block(path);
  CHAR16* text = PathToText(block.path());
  if (text == nullptr) return u"(null)";
  std::u16string result = text;
  PoolFree(text);
  return result;
}

TEST_F(DevicePathTest, ANodeTooShortForItsKindIsShownAsUnrecognised) {
  for (const LayoutCase& c : kLayouts) {
    EXPECT_NE(u"?", OneNodeText(NodeOfLength(c.head, c.layout_end))) << c.name;
    if (c.layout_end == 4) continue;  // nothing shorter is a whole node
    EXPECT_EQ(u"?", OneNodeText(NodeOfLength(c.head, 4))) << c.name << " of 4 bytes";
    EXPECT_EQ(u"?", OneNodeText(NodeOfLength(c.head, c.layout_end - 1)))
        << c.name << " one byte short";
  }
  // Between other nodes the '?' takes its place like any unrecognised node.
  const ExactBlock path(Hex(A " 04 01 29 00 00*37 " B END));
  CHAR16* text = PathToText(path.path());
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(u"Pci(1|0)/?/Pci(2|0)", Text(text));
  PoolFree(text);
}

TEST_F(DevicePathTest, NoKindReadsPastTheEndOfItsLayout) {
  // Bytes past the layout, set to FF, change no fixed-layout text: the
  // formatter never looked at them.
  for (const LayoutCase& c : kLayouts) {
    if (c.reads_to_length) continue;
    const std::u16string exact = OneNodeText(NodeOfLength(c.head, c.layout_end));
    Bytes longer = NodeOfLength(c.head, static_cast<uint16_t>(c.layout_end + 9));
    std::fill(longer.begin() + c.layout_end, longer.end(), 0xFF);
    EXPECT_EQ(exact, OneNodeText(longer)) << c.name;
  }
}

// The 8-bit strings of the BBS, expanded ACPI and iSCSI nodes end at their
// terminator or at the node's end, whichever comes first; a string that
// ends at the node's end leaves the strings after it empty.
#define ACPI_EX(length) "02 02 " length " 00 D0 41 03 0A | 05 00 00 00 | 78 56 34 12 | "
#define ACPI_EX_TEXT u"AcpiEx(PNP0A03,12345678,5,"
#define ISCSI(length) "03 13 " length " 00 00 00 | 00 00 | 01 00*7 | 02 00 | "
#define ISCSI_TEXT u",2,1,None,None,CHAP_BI,TCP)"

struct NodeStringCase {
  const char* name;
  const char* node;
  const char16_t* text;
};

const NodeStringCase kNodeStringCases[] = {
    {"BBS description to the end", "05 01 10 00 03 00 00 00 'CDROM-01'", u"BBS-CDROM(CDROM-01)"},
    {"BBS description of 4 to the end", "05 01 0C 00 80 00 00 00 'NIC!'", u"BBS-BEV(NIC!)"},
    {"BBS description ends at its NUL", "05 01 10 00 03 00 00 00 'CD' 00 'ROM-1'",
     u"BBS-CDROM(CD)"},
    {"BBS description empty", "05 01 09 00 03 00 00 00 00", u"BBS-CDROM()"},
    {"ACPI HID string to the end", ACPI_EX("18") "'HIDSTR01'", ACPI_EX_TEXT u"HIDSTR01,NULL,NULL)"},
    {"ACPI HID string of 3 to the end", ACPI_EX("13") "'ABC'", ACPI_EX_TEXT u"ABC,NULL,NULL)"},
    {"ACPI HID string's NUL is the last byte", ACPI_EX("18") "'HIDSTR0' 00",
     ACPI_EX_TEXT u"HIDSTR0,NULL,NULL)"},
    {"ACPI UID string to the end", ACPI_EX("18") "'HID' 00 'UIDS'", ACPI_EX_TEXT u"HID,NULL,UIDS)"},
    {"ACPI CID string to the end", ACPI_EX("18") "'H' 00 'U' 00 'CIDS'", ACPI_EX_TEXT u"H,CIDS,U)"},
    {"ACPI empty HID and UID, CID to the end", ACPI_EX("18") "00 00 'CIDSTR'",
     ACPI_EX_TEXT u"NULL,CIDSTR,NULL)"},
    {"ACPI three empty strings and more", ACPI_EX("18") "00 00 00 'XYZAB'",
     ACPI_EX_TEXT u"NULL,NULL,NULL)"},
    {"iSCSI name to the end", ISCSI("18") "'iqn.ab'", u"iSCSI(iqn.ab" ISCSI_TEXT},
    {"iSCSI name of 1 to the end", ISCSI("13") "'q'", u"iSCSI(q" ISCSI_TEXT},
    {"iSCSI name ends at its NUL", ISCSI("18") "'iqn' 00 'xy'", u"iSCSI(iqn" ISCSI_TEXT},
    {"iSCSI name empty", ISCSI("18") "00 'abcde'", u"iSCSI(" ISCSI_TEXT},
};

TEST_F(DevicePathTest, ANodesStringEndsAtItsTerminatorOrTheNodesEnd) {
  for (const NodeStringCase& c : kNodeStringCases) {
    const Bytes node = Hex(c.node);
    ASSERT_EQ(node.size(), static_cast<size_t>(node[2] | node[3] << 8)) << c.name;
    // Before another node and last. In the unpacked copy a node of a length
    // divisible by 8 has no zero fill after it: the next node's bytes, or
    // the copy's end, follow at once and must not show in the text.
    for (const bool last : {false, true}) {
      const ExactBlock path(Hex(std::string(c.node) + (last ? END : " " A END)));
      CHAR16* text = PathToText(path.path());
      ASSERT_NE(nullptr, text) << c.name;
      EXPECT_EQ(std::u16string(c.text) + (last ? u"" : u"/Pci(1|0)"), Text(text)) << c.name;
      PoolFree(text);
    }
    // The formatter on the node alone, in a block of exactly its length:
    // the sanitizer build sees any byte it reads past the node.
    const ExactBlock alone(node);
    const NodeFormatter formatter = FindNodeFormatter(alone.path(), node.size());
    ASSERT_NE(FormatUnrecognisedNode, formatter) << c.name;
    PoolText text{};
    formatter(&text, alone.path(), node.size());
    ASSERT_NE(nullptr, text.text) << c.name;
    EXPECT_EQ(c.text, std::u16string(text.text, text.length)) << c.name;
    PoolFree(text.text);
  }
}

// Too short for their fixed fields, or for those and a terminator, these
// nodes are shown as unrecognised and the node after them as itself.
TEST_F(DevicePathTest, ANodeTooShortForItsStringsIsUnrecognised) {
  const char* const nodes[] = {
      "02 02 0C 00 D0 41 03 0A 05 00 00 00",  // expanded ACPI without its CID
      ACPI_EX("10"),                          // no strings
      ACPI_EX("12") "'AB'",                   // no terminators
      "03 13 10 00 00 00 00 00 01 00*7",      // iSCSI without its portal group
      ISCSI("12"),                            // no name
      "05 01 08 00 03 00 00 00",              // BBS without a description
  };
  for (const char* node : nodes) {
    const ExactBlock path(Hex(std::string(node) + " " A END));
    CHAR16* text = PathToText(path.path());
    ASSERT_NE(nullptr, text) << node;
    EXPECT_EQ(u"?/Pci(1|0)", Text(text)) << node;
    PoolFree(text);
  }
}

TEST_F(DevicePathTest, EveryFormatterRowHasItsLayoutEnd) {
  // Every row but the last, the end of an instance, which has no layout.
  for (size_t i = 0; NodeFormatterTable[i + 1].formatter != nullptr; ++i) {
    const NodeFormatterRow& row = NodeFormatterTable[i];
    int found = 0;
    for (const LayoutCase& c : kLayouts) {
      const Bytes head = Hex(c.head);
      if (head.size() != 2 || head[0] != row.type || head[1] != row.subtype) continue;
      ++found;
      EXPECT_EQ(c.layout_end, row.min_length) << c.name;
    }
    EXPECT_EQ(1, found) << "row " << i + 1;
  }
}

}  // namespace
}  // namespace devpath_test
