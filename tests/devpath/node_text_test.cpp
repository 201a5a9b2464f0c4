// The text of every kind of node, each rendered as a one-node path.
#include "devpath/node_text.h"

#include <set>
#include <utility>

#include "devpath/path_text.h"
#include "tests/devpath/devpath_fixture.h"

namespace devpath_test {
namespace {

// A GUID no shell names, and its text.
#define G "{12345678-9ABC-DEF0-0123-456789ABCDEF}"
// G written without its braces, the form the expected texts show a GUID in; cases build texts such
// as u"VenHw(" G_TEXT u")" from it, so the node bytes and the expected text name the same GUID.
#define G_TEXT u"12345678-9ABC-DEF0-0123-456789ABCDEF"

// Used both as a messaging vendor GUID, where the case expects VenVt100(), and inside a hardware
// vendor node, where the case expects VenHw with the plain GUID text: the short name comes only
// with the messaging vendor kind.
#define VT100 "{DFA66065-B419-11D3-9A2D-0090273FC14D}"
// A messaging vendor node with this GUID is shown as UartFlowCtrl from the four bytes after the
// GUID; the cases show only the low two bits count, so 6 gives XonXoff like 2, and 3 gives an
// empty text.
#define FLOW "{37499A9D-542F-4C89-A026-35DA142094E4}"
// A messaging vendor node with this GUID is shown as SAS(...) from the fields SAS_NODE lays out
// after it, not as VenMsg.
#define SAS "{D487DDB4-008B-11D9-AFDC-001083FFCA4D}"
// SAS node: GUID, reserved 7, address, logical unit 5, then the topology
// and relative target port 4 that each case appends.
#define SAS_NODE "03 0A 2C 00 " SAS " 07 00 00 00 | 88 77 66 55 44 33 22 11 | 05 00*7 | "
// The address bytes 88 77 .. 11 read little-endian print as one number, 1122334455667788, followed
// by logical unit 5 and relative target port 4. Each case then adds the topology texts, and last
// the reserved value 7, which comes at the end of the text although it is first in the node.
#define SAS_TEXT u"SAS(1122334455667788,5,4,"

// UART: reserved, then baud rate, data bits, parity and stop bits.
#define UART "03 0E 13 00 00 00 00 00 | "
// Hard drive: partition 1, start and size, signature, then MBR type 2 and
// the signature type that each case appends.
#define HD_SIG(sig) "04 01 2A 00 01 00 00 00 | 00*16 | " sig " | 02 "
// iSCSI: protocol and options from each case, logical unit 1, portal group
// 2, name "iqn".
#define ISCSI(protocol, options) "03 13 16 00 " protocol " " options " | 01 00*7 | 02 00 | 'iqn' 00"

// One node kind's case: a name for failure messages, the node's bytes as Hex text with its length
// bytes included, and the exact text PathToText must give for a path of that node alone.
struct NodeCase {
  const char* name;
  const char* node;
  // An empty text is a valid expectation: flow control 3 and a file path of spaces render as
  // nothing at all.
  std::u16string text;
};

// The next test requires every formatter row to have at least one case here. A case is matched to
// a row by its first two bytes, with the type's top bit masked off.
const NodeCase kNodeCases[] = {
    // Hardware
    {"PCI", "01 01 06 00 02 1F", u"Pci(1F|2)"},
    {"PC card", "01 02 05 00 0A", u"Pccard(FunctionA)"},
    {"memory map", "01 03 18 00 02 00 00 00 | 00 10 00 00 00 00 00 00 | FF 1F 00 00 01 00 00 00",
     u"MemMap(2:1000-100001FFF)"},
    {"hardware vendor of 20 bytes", "01 04 14 00 " G, u"VenHw(" G_TEXT u")"},
    {"hardware vendor with two data bytes", "01 04 16 00 " G " 12 AB", u"VenHw(" G_TEXT u",12AB)"},
    {"hardware vendor with a known messaging GUID", "01 04 14 00 " VT100,
     u"VenHw(DFA66065-B419-11D3-9A2D-0090273FC14D)"},
    {"controller", "01 05 08 00 07 00 00 00", u"Ctrl(7)"},
    {"controller number is unsigned", "01 05 08 00 FF FF FF FF", u"Ctrl(4294967295)"},

    // ACPI
    {"ACPI PNP", "02 01 0C 00 D0 41 03 0A 00 00 00 00", u"Acpi(PNP0A03,0)"},
    {"ACPI PNP pads to 4 digits", "02 01 0C 00 D0 41 03 00 0F 00 00 00", u"Acpi(PNP0003,F)"},
    {"ACPI other", "02 01 0C 00 78 56 34 12 01 00 00 00", u"Acpi(12345678,1)"},
    {"ACPI other pads to 8 digits", "02 01 0C 00 D1 41 00 00 01 00 00 00", u"Acpi(000041D1,1)"},
    {"expanded ACPI, all empty", "02 02 13 00 00*12 00 00 00",
     u"AcpiEx(00000000,00000000,0,NULL,NULL,NULL)"},
    {"expanded ACPI order",
     "02 02 19 00 D0 41 03 0A 05 00 00 00 78 56 34 12 'H1' 00 'U2' 00 'C3' 00",
     u"AcpiEx(PNP0A03,12345678,5,H1,C3,U2)"},
    {"expanded ACPI PNP CID", "02 02 14 00 78 56 34 12 00 00 00 00 D0 41 0A 03 00 'u' 00 00",
     u"AcpiEx(12345678,PNP030A,0,NULL,NULL,u)"},
    {"ACPI _ADR of 8 bytes", "02 03 08 00 10 00 00 00", u"AcpiAdr(10)"},
    {"ACPI _ADR of 12 bytes", "02 03 0C 00 01 00 00 00 02 00 00 00", u"AcpiAdr(1,2)"},
    {"ACPI _ADR count rounds down", "02 03 0E 00 01 00 00 00 02 00 00 00 03 00", u"AcpiAdr(1,2)"},
    {"ACPI _ADR of 16 bytes", "02 03 10 00 01 00 00 00 02 00 00 00 FF FF FF FF",
     u"AcpiAdr(1,2,FFFFFFFF)"},

    // Messaging
    {"ATAPI primary master", "03 01 08 00 00 00 00 00", u"Ata(Primary,Master)"},
    {"ATAPI secondary slave", "03 01 08 00 01 01 00 00", u"Ata(Secondary,Slave)"},
    {"ATAPI any non-zero", "03 01 08 00 02 00 00 00", u"Ata(Secondary,Master)"},
    {"SCSI", "03 02 08 00 0A 00 FF FF", u"Scsi(PunA,LunFFFF)"},
    {"Fibre Channel", "03 03 18 00 00*4 | 88 77 66 55 44 33 22 11 | 01 00 00 00 00 00 00 80",
     u"Fibre(Wwn1122334455667788,Lun8000000000000001)"},
    {"1394", "03 04 10 00 00*4 77 66 55 44 33 22 11 00", u"1394(11223344556677)"},
    {"USB", "03 05 06 00 03 00", u"Usb(3,0)"},
    {"USB WWID", "03 10 0E 00 01 00 86 80 34 12 u'AB'", u"UsbWwid(8086,1234,1,\"WWID\")"},
    {"logical unit", "03 11 05 00 0F", u"Unit(F)"},
    {"USB class", "03 0F 0B 00 86 80 34 12 08 06 50", u"Usb Class(8086,1234,8,6,50)"},
    {"SATA direct", "03 12 0A 00 01 00 FF FF 00 00", u"Sata(1,0)"},
    {"SATA port multiplier 0", "03 12 0A 00 01 00 00 00 00 00", u"Sata(1,0,0)"},
    {"SATA bit 15 alone", "03 12 0A 00 01 00 00 80 00 00", u"Sata(1,0)"},
    {"SATA port multiplier 7FFF", "03 12 0A 00 01 00 FF 7F 02 00", u"Sata(1,7FFF,2)"},
    {"I2O", "03 06 08 00 EF BE AD DE", u"I2O(DEADBEEF)"},
    {"MAC of interface type 1", "03 0B 25 00 00 11 22 33 44 AB 66*26 01", u"Mac(0011223344AB)"},
    {"MAC of interface type 0", "03 0B 25 00 00 11 22 33 44 AB 66*26 00", u"Mac(0011223344AB)"},
    {"MAC of interface type 6", "03 0B 25 00 00 11 22 33 44 AB 66*26 06",
     u"Mac(0011223344AB" + std::u16string(52, u'6') + u")"},
    {"IPv4", "03 0C 13 00 C0 A8 00 01 | 0A 00 00 02 | 50 00 | 90 1F | 06 00 | 00",
     u"IPv4(10.0.0.2:8080)"},
    {"IPv4 high values", "03 0C 13 00 00*4 | FF FE FD FC | 00 00 | FF FF | 00*3",
     u"IPv4(255.254.253.252:65535)"},
    {"IPv6", "03 0D 2B 00 11*16 | FE 80 00 00 00 00 00 00 02 11 22 FF FE 33 44 05 | 00*7",
     u"IPv6(FE80:0000:0000:0000:0211:22FF:FE33:4405)"},
    {"InfiniBand", "03 09 30 00 01 00 00 00 " G " | 11 00*7 | 22 00*7 | 00 00 00 00 00 00 00 F0",
     u"Infiniband(1," G_TEXT u",11,22,F000000000000000)"},
    {"UART 115200 N 8 1", UART "00 C2 01 00 00 00 00 00 | 08 01 01", u"Uart(115200,N,8,1)"},
    {"UART all defaults", UART "00*8 | 00 00 00", u"Uart(DEFAULT,D,D,D)"},
    {"UART out of range", UART "00*8 | 00 09 07", u"Uart(DEFAULT,x,D,x)"},
    {"UART E and 1.5", UART "80 25 00 00 00 00 00 00 | 07 02 02", u"Uart(9600,E,7,1.5)"},
    {"UART O and 2", UART "80 25 00 00 00 00 00 00 | 07 03 03", u"Uart(9600,O,7,2)"},
    {"UART M and x", UART "80 25 00 00 00 00 00 00 | 05 04 04", u"Uart(9600,M,5,x)"},
    {"UART S and x", UART "80 25 00 00 00 00 00 00 | 06 05 05", u"Uart(9600,S,6,x)"},
    {"messaging vendor, unknown GUID", "03 0A 14 00 " G, u"VenMsg(" G_TEXT u")"},
    {"messaging vendor, unknown GUID with data", "03 0A 17 00 " G " 00 0F F0",
     u"VenMsg(" G_TEXT u",000FF0)"},
    {"PC-ANSI", "03 0A 14 00 {E0C14753-F9BE-11D2-9A0C-0090273FC14D}", u"VenPcAnsi()"},
    {"VT-100 with data after the GUID", "03 0A 18 00 " VT100 " 01 02 03 04", u"VenVt100()"},
    {"VT-100+", "03 0A 14 00 {7BAEC70B-57E0-4C76-8E87-2F9E28088343}", u"VenVt100Plus()"},
    {"VT-UTF8", "03 0A 14 00 {AD15A0D6-8BEC-4ACF-A073-D01DE77E2D88}", u"VenUft8()"},
    {"debug port", "03 0A 14 00 {EBA4E8D2-3858-41EC-A281-2647BA9660D0}", u"DebugPort()"},
    {"flow control 0", "03 0A 18 00 " FLOW " 00 00 00 00", u"UartFlowCtrl(None)"},
    {"flow control 1", "03 0A 18 00 " FLOW " 01 00 00 00", u"UartFlowCtrl(Hardware)"},
    {"flow control 2", "03 0A 18 00 " FLOW " 02 00 00 00", u"UartFlowCtrl(XonXoff)"},
    {"flow control 6 reads the low two bits", "03 0A 18 00 " FLOW " 06 00 00 00",
     u"UartFlowCtrl(XonXoff)"},
    {"flow control 3 has no text", "03 0A 18 00 " FLOW " 03 00 00 00", u""},
    {"SAS topology 0312", SAS_NODE "12 03 04 00", SAS_TEXT u"SATA,Internal,Direct,3,7)"},
    {"SAS topology 1", SAS_NODE "01 00 04 00", SAS_TEXT u"SAS,Internal,Direct,0,7)"},
    {"SAS topology 0", SAS_NODE "00 00 04 00", SAS_TEXT u"NoTopology,0,0,0,7)"},
    {"SAS topology 5", SAS_NODE "05 00 04 00", SAS_TEXT u"0,0,0,0,7)"},
    {"SAS topology F", SAS_NODE "0F FF 04 00", SAS_TEXT u"0,0,0,0,7)"},
    {"SAS topology 0072", SAS_NODE "72 00 04 00", SAS_TEXT u"SATA,External,Expanded,0,7)"},
    {"SAS topology AB61", SAS_NODE "61 AB 04 00", SAS_TEXT u"SAS,External,Expanded,0,7)"},
    {"iSCSI defaults", ISCSI("00 00", "00 00"), u"iSCSI(iqn,2,1,None,None,CHAP_BI,TCP)"},
    {"iSCSI digests and no authentication", ISCSI("00 00", "0A 08"),
     u"iSCSI(iqn,2,1,CRC32C,CRC32C,None,TCP)"},
    {"iSCSI CHAP_UNI", ISCSI("00 00", "00 10"), u"iSCSI(iqn,2,1,None,None,CHAP_UNI,TCP)"},
    {"iSCSI no authentication wins", ISCSI("00 00", "00 18"), u"iSCSI(iqn,2,1,None,None,None,TCP)"},
    {"iSCSI other protocol", ISCSI("01 00", "00 00"), u"iSCSI(iqn,2,1,None,None,CHAP_BI,reserved)"},

    // Media
    {"hard drive, signature type 0", HD_SIG("78 56 34 12 00*12") "00",
     u"HD(Part1,MBRType=02,SigType=00)"},
    {"hard drive, MBR signature", HD_SIG("78 56 34 12 00*12") "01", u"HD(Part1,Sig12345678)"},
    {"hard drive, GUID signature", HD_SIG(G) "02", u"HD(Part1,Sig" G_TEXT u")"},
    {"hard drive, signature type 3", HD_SIG(G) "03", u"HD(Part1,MBRType=02,SigType=03)"},
    {"CD-ROM", "04 02 18 00 2A 00 00 00 | 00*16", u"CDROM(Entry2A)"},
    {"media vendor", "04 03 14 00 " G, u"VenMedia(" G_TEXT u")"},
    {"file path trimmed", "04 04 16 00 u'  \\EFI  ' 00 00", u"\\EFI"},
    {"file path of spaces", "04 04 0C 00 u'   ' 00 00", u""},
    {"file path keeps inner spaces", "04 04 12 00 u' a  b ' 00 00", u"a  b"},
    {"file path without a terminator", "04 04 16 00 u'\\EFI\\BOOT'", u"\\EFI\\BOOT"},
    {"file path ending in half a character", "04 04 09 00 u'\\A' 42", u"\\A"},
    {"empty file path", "04 04 04 00", u""},
    {"media protocol", "04 05 14 00 " G, u"Media(" G_TEXT u")"},
    {"firmware volume", "04 07 14 00 " G, u"Fv(" G_TEXT u")"},
    {"firmware file", "04 06 14 00 " G, G_TEXT},
    {"offset range", "04 08 18 00 00 10 00 00 00 00 00 00 | 00 20 00 00 00 00 00 00 | 00*4",
     u"Offset(1000,2000)"},
    {"offset range, both words",
     "04 08 18 00 88 77 66 55 44 33 22 11 | 01 00 00 00 02 00 00 00 | "
     "00*4",
     u"Offset(1122334455667788,200000001)"},

    // BBS
    {"BBS CD-ROM", "05 01 09 00 03 00 00 00 00", u"BBS-CDROM()"},
    {"BBS BEV", "05 01 0C 00 80 00 00 00 'NIC' 00", u"BBS-BEV(NIC)"},
    {"BBS unknown type", "05 01 09 00 09 00 00 00 00", u"BBS-?()"},
    {"BBS floppy", "05 01 09 00 01 00 00 00 00", u"BBS-Floppy()"},
    {"BBS hard drive", "05 01 09 00 02 00 00 00 00", u"BBS-Harddrive()"},
    {"BBS PCMCIA", "05 01 09 00 04 00 00 00 00", u"BBS-PCMCIA()"},
    {"BBS USB", "05 01 09 00 05 00 FF FF 00", u"BBS-Usb()"},
    {"BBS network", "05 01 0D 00 06 00 00 00 'PXE ' 00", u"BBS-Net(PXE )"},
    {"BBS type in 16 bits", "05 01 09 00 03 01 00 00 00", u"BBS-?()"},

    // End-instance and unrecognised nodes
    {"end-instance", "7F 01 04 00", u","},
    {"messaging 14 is unknown", "03 14 08 00 00*4", u"?"},
    {"end subtype 05 is unknown", "7F 05 04 00", u"?"},
    {"type 06 is unknown", "06 01 04 00", u"?"},
    {"a set top type bit is ignored", "81 01 06 00 00 01", u"Pci(1|0)"},
};

// Each case becomes a one-node path closed by an end-entire node and is rendered by PathToText.
// The test also checks that the result block holds exactly the text and its terminator and is the
// only live block, so every working block and the unpacked copy were freed.
TEST_F(DevicePathTest, EveryNodeKindHasItsText) {
  for (const NodeCase& c : kNodeCases) {
    const Bytes node = Hex(c.node);
    // The length check below reads bytes 2 and 3, so a case shorter than the 4-byte header would
    // index past it.
    ASSERT_GE(node.size(), 4u) << c.name;
    // The length is little-endian: "01 04 16 00" gives 0x16 = 22, which is the 20-byte vendor
    // layout plus two data bytes. A miscounted case would test a malformed node instead of the
    // kind it names.
    ASSERT_EQ(node.size(), static_cast<size_t>(node[2] | node[3] << 8))
        << c.name << ": the length bytes must match the node";
    Bytes path = node;
    // Without the end-entire node the walk would have no end inside the vector.
    const Bytes end = Hex("7F FF 04 00");
    path.insert(path.end(), end.begin(), end.end());

    // No converter is installed by this test, so the text comes from the built-in formatters.
    CHAR16* text = PathToText(AsPath(path));
    ASSERT_NE(nullptr, text) << c.name;
    EXPECT_EQ(c.text, Text(text)) << c.name;
    // For example, "Pci(1F|2)" is 9 characters, so the block must be 20 bytes; a growing buffer
    // handed back with slack would fail here.
    EXPECT_EQ((c.text.size() + 1) * sizeof(CHAR16), firmware.BlockSize(text)) << c.name;
    // Freed before the next case, so the count starts again from zero each time.
    EXPECT_EQ(1u, firmware.LiveBlockCount()) << c.name << ": only the text stays";
    PoolFree(text);
  }
  // None of the cases, including those shown as '?', writes anything to the console.
  EXPECT_TRUE(firmware.console.segments.empty());
}

// The table is pinned row by row: its length, each row's (type, subtype) in order, the
// end-instance formatter as the last real row, and one formatter shared by the three vendor rows.
TEST_F(DevicePathTest, NodeFormatterTableHasItsRowsInOrderAndEveryRowIsTested) {
  // Within messaging the order is not by subtype (10, 11, 0F, 12, 06, ...), so a row added to the
  // table must be added here at the same position.
  const std::pair<uint8_t, uint8_t> order[] = {
      {0x01, 0x01}, {0x01, 0x02}, {0x01, 0x03}, {0x01, 0x04}, {0x01, 0x05}, {0x02, 0x01},
      {0x02, 0x02}, {0x02, 0x03}, {0x03, 0x01}, {0x03, 0x02}, {0x03, 0x03}, {0x03, 0x04},
      {0x03, 0x05}, {0x03, 0x10}, {0x03, 0x11}, {0x03, 0x0F}, {0x03, 0x12}, {0x03, 0x06},
      {0x03, 0x0B}, {0x03, 0x0C}, {0x03, 0x0D}, {0x03, 0x09}, {0x03, 0x0E}, {0x03, 0x0A},
      {0x03, 0x13}, {0x04, 0x01}, {0x04, 0x02}, {0x04, 0x03}, {0x04, 0x04}, {0x04, 0x05},
      {0x04, 0x07}, {0x04, 0x06}, {0x04, 0x08}, {0x05, 0x01}, {0x7F, 0x01},
  };
  // The rows before the terminator, the one row with a null formatter.
  size_t rows = 0;
  while (NodeFormatterTable[rows].formatter != nullptr) ++rows;
  // ASSERT rather than EXPECT: the loop below indexes order[i] for every i < rows and must not
  // read past the array.
  ASSERT_EQ(std::size(order), rows);

  // The (type, subtype) pairs the cases above cover; the set removes duplicates, such as the many
  // ACPI and UART cases.
  std::set<std::pair<uint8_t, uint8_t>> tested;
  for (const NodeCase& c : kNodeCases) {
    const Bytes node = Hex(c.node);
    // Masking with 0x7F follows the "a set top type bit is ignored" case: 81 01 renders as Pci, so
    // that case counts for row (01, 01).
    tested.insert({static_cast<uint8_t>(node[0] & 0x7F), node[1]});
  }
  for (size_t i = 0; i < rows; ++i) {
    const NodeFormatterRow& row = NodeFormatterTable[i];
    EXPECT_EQ(order[i], std::make_pair(row.type, row.subtype)) << "row " << i + 1;
    // A set's count is 0 or 1, so this fails exactly when no case covers the row.
    EXPECT_EQ(1u, tested.count({row.type, row.subtype})) << "row " << i + 1 << " has no text case";
  }
  // rows - 1 is the last row before the terminator, matching the last entry of order, (7F, 01).
  EXPECT_EQ(FormatEndInstanceNode, NodeFormatterTable[rows - 1].formatter);

  // The three vendor rows share one formatter.
  EXPECT_EQ(NodeFormatterTable[3].formatter, NodeFormatterTable[23].formatter);
  // Indexes 3, 23 and 27 are the zero-based positions of (01,04), (03,0A) and (04,03) in order:
  // the hardware, messaging and media vendor rows.
  EXPECT_EQ(NodeFormatterTable[3].formatter, NodeFormatterTable[27].formatter);
}

}  // namespace
}  // namespace devpath_test
