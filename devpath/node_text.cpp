/*
 * Turns single device path nodes into text. FindNodeFormatter walks NodeFormatterTable in order,
 * matches a row on the node's type as NodeType gives it and on its subtype, and returns that row's
 * formatter only when the node's length in the path reaches the row's min_length; otherwise it
 * returns FormatUnrecognisedNode. Each formatter reads its fields in place from an aligned,
 * unpacked copy of the node and appends to a PoolText through FormatAppend. The length it is given
 * bounds strings and trailing data. Messaging vendor nodes are first checked against a GUID table
 * that has its own minimum lengths and texts.
 */
#include "devpath/node_text.h"

#include "devpath/device_path_util.h"
#include "print/console.h"
#include "runtime/memory.h"
#include "runtime/text.h"

using namespace efi;

namespace mg {

namespace {

// Views a node of the unpacked copy as its record. Every member sits at its byte offset in the
// node, so the fields are read in place without copying.
template <typename Record>
const Record* As(const EFI_DEVICE_PATH_PROTOCOL* node) {
  return reinterpret_cast<const Record*>(node);
}

// A byte view of the node, the base for every offset this file computes.
const uint8_t* NodeBytes(const EFI_DEVICE_PATH_PROTOCOL* node) {
  return reinterpret_cast<const uint8_t*>(node);
}

// A 32-bit value at a 4-byte aligned offset of a node of the unpacked copy.
uint32_t NodeWord(const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t offset) {
  // The caller keeps `offset` inside the node and 4-byte aligned in the copy. Two callers do this:
  // the extra _ADR values from byte 8, and the MBR signature at byte 24.
  return *reinterpret_cast<const uint32_t*>(NodeBytes(node) + offset);
}

// An 8-bit string of a node: where it starts and the bytes before its end.
// It is shown with "%.*a" and that length: the precision stops the text at
// the node's end and, being exact, pads nothing.
struct NodeString {
  // Not terminated within `length`: the byte after the last one may be the terminator, another
  // string or the node's end.
  const CHAR8* text;
  // Bytes before the terminator or the node's end, so at most the node's length minus the start
  // offset.
  uint64_t length;
};

// The string at byte `offset` of a node of `length` bytes. It ends at its
// terminator or at the node's end, whichever comes first: a node from
// another image may lack the terminator, and the bytes after the node
// belong to the next one. From the node's end on, strings are empty.
NodeString NodeStringAt(const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t offset, uint64_t length) {
  // An offset past the node's end is moved to the end, so the count below is zero and the pointer
  // never goes beyond the node. Take an AcpiEx node of length 19 whose HID string fills bytes 16
  // to 18 with no terminator: its count is 3, the UID offset is 20, and that is clamped to 19,
  // giving an empty UID string.
  if (offset > length) offset = length;
  const auto* text = reinterpret_cast<const CHAR8*>(NodeBytes(node) + offset);
  // Counting stops at the first zero byte or when offset plus count reaches the node's length.
  uint64_t count = 0;
  while (offset + count < length && text[count] != 0) ++count;
  return {text, count};
}

// Joins two 32-bit words, low word first, into one 64-bit value. {0x1, 0x2} gives
// 0x0000000200000001.
uint64_t JoinWords(const uint32_t words[2]) {
  return static_cast<uint64_t>(words[1]) << 32 | words[0];
}

// Vendor node data starts after the header and the vendor GUID.
constexpr uint64_t kVendorDataOffset = sizeof(VENDOR_DEVICE_PATH);

// The first 32-bit _ADR value ends at byte 8; any further ones follow it.
constexpr uint64_t kFirstAdrEnd = sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(uint32_t);

// Interface types 0 and 1 have 6-byte MAC addresses; any other shows the
// whole 32-byte field.
constexpr uint8_t kLastSixByteMacIfType = 1;
constexpr uint64_t kSixByteMac = 6;

// An ACPI _HID or _CID whose low 16 bits are the compressed EISA letters
// "PNP" shows as those letters and its upper 16 bits, any other in full.
bool IsPnpId(uint32_t id) { return (id & 0xFFFF) == kPnpEisaId; }

// A PNP identifier keeps only its upper 16 bits. HID 0x0A0341D0 has low bits 0x41D0, so 0x0A03 is
// shown after the letters PNP. Any other identifier is shown whole.
uint32_t AcpiIdValue(uint32_t id) { return IsPnpId(id) ? id >> 16 : id; }

// Appends one ACPI identifier followed by a comma; AcpiEx uses it for its HID and CID.
void AppendAcpiId(PoolText* text, uint32_t id) {
  FormatAppend(text, IsPnpId(id) ? u"PNP%04x," : u"%08x,", AcpiIdValue(id));
}

CHAR16 UartParityLetter(uint8_t parity) {
  constexpr CHAR16 kLetters[] = u"DNEOMS";
  // Subtracting 1 leaves out the literal's terminator, so parity values 0 to 5 map to the six
  // letters. Parity 2 gives 'E', and 6 or more gives 'x'.
  return parity < sizeof kLetters / sizeof kLetters[0] - 1 ? kLetters[parity] : u'x';
}

const CHAR16* UartStopBitsText(uint8_t stop_bits) {
  // Each text carries the closing parenthesis, because the stop bits end the Uart text.
  constexpr const CHAR16* kTexts[] = {u"D)", u"1)", u"1.5)", u"2)"};
  // Stop bits 0 to 3 index the table; 4 or more give "x)".
  return stop_bits < sizeof kTexts / sizeof kTexts[0] ? kTexts[stop_bits] : u"x)";
}

struct BbsName {
  uint16_t device_type;
  const CHAR16* name;
};
// Searched linearly by BbsDeviceTypeName; the order of the rows does not matter because each
// device type appears once.
constexpr BbsName kBbsNames[] = {
    {BBS_TYPE_FLOPPY, u"Floppy"}, {BBS_TYPE_HARDDRIVE, u"Harddrive"},
    {BBS_TYPE_CDROM, u"CDROM"},   {BBS_TYPE_PCMCIA, u"PCMCIA"},
    {BBS_TYPE_USB, u"Usb"},       {BBS_TYPE_EMBEDDED_NETWORK, u"Net"},
    {BBS_TYPE_BEV, u"BEV"},
};

const CHAR16* BbsDeviceTypeName(uint16_t device_type) {
  for (const BbsName& row : kBbsNames) {
    if (row.device_type == device_type) return row.name;
  }
  // Any device type not in the table gives "?", BBS_TYPE_UNKNOWN included.
  return u"?";
}

// ----------------------------------------------------------------------------
// Hardware

void EFIAPI FormatPciNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* pci = As<PCI_DEVICE_PATH>(node);
  // The node stores Function before Device, but the text gives Device first.
  FormatAppend(text, u"Pci(%x|%x)", pci->Device, pci->Function);
}

void EFIAPI FormatPcCardNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  FormatAppend(text, u"Pccard(Function%x)", As<PCCARD_DEVICE_PATH>(node)->FunctionNumber);
}

void EFIAPI FormatMemoryMapNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* memory = As<MEMMAP_DEVICE_PATH>(node);
  // The memory type is decimal and both addresses are 64-bit hex; min_length 24 covers
  // EndingAddress at bytes 16 to 23.
  FormatAppend(text, u"MemMap(%d:%lx-%lx)", memory->MemoryType, memory->StartingAddress,
               memory->EndingAddress);
}

void EFIAPI FormatControllerNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  FormatAppend(text, u"Ctrl(%d)", As<CONTROLLER_DEVICE_PATH>(node)->ControllerNumber);
}

// ----------------------------------------------------------------------------
// ACPI

void EFIAPI FormatAcpiNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* acpi = As<ACPI_HID_DEVICE_PATH>(node);
  // The PNP test picks both the prefix and the field width. For example, a HID with low bits
  // 0x41D0 shows as PNP and four digits, and any other HID shows as eight hex digits.
  FormatAppend(text, IsPnpId(acpi->HID) ? u"Acpi(PNP%04x,%x)" : u"Acpi(%08x,%x)",
               AcpiIdValue(acpi->HID), acpi->UID);
}

// An expanded ACPI string, or NULL when it is empty.
void AppendAcpiString(PoolText* text, NodeString string, CHAR16 separator) {
  // Shown when a string is empty; the length leaves out its terminator.
  static constexpr CHAR8 kNull[] = "NULL";
  const NodeString shown = string.length != 0 ? string : NodeString{kNull, sizeof kNull - 1};
  // The precision is the exact length, so the text stops at the node's end even when the string
  // has no terminator there.
  FormatAppend(text, u"%.*a%c", shown.length, shown.text, separator);
}

void EFIAPI FormatAcpiExNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node,
                             uint64_t length) {
  const auto* acpi = As<ACPI_EXTENDED_HID_DEVICE_PATH>(node);
  // The three strings follow one another in the order HID, UID, CID.
  constexpr uint64_t kHidOffset = offsetof(ACPI_EXTENDED_HID_DEVICE_PATH, HidStr);
  // The HID string starts at byte 16; min_length 19 leaves room for three empty strings.
  const NodeString hid_string = NodeStringAt(node, kHidOffset, length);
  // Each string starts one byte past the end of the one before it, which assumes a terminator
  // there. With HID "AB" at bytes 16 and 17, the UID string starts at 19.
  const uint64_t uid_offset = kHidOffset + hid_string.length + 1;
  const NodeString uid_string = NodeStringAt(node, uid_offset, length);
  const uint64_t cid_offset = uid_offset + uid_string.length + 1;
  const NodeString cid_string = NodeStringAt(node, cid_offset, length);

  // The text gives the numbers as HID, CID, UID and the strings as HID, CID, UID, so CID comes
  // before UID even though the node stores UID first.
  FormatAppend(text, u"AcpiEx(");
  AppendAcpiId(text, acpi->HID);
  AppendAcpiId(text, acpi->CID);
  FormatAppend(text, u"%x,", acpi->UID);
  AppendAcpiString(text, hid_string, u',');
  AppendAcpiString(text, cid_string, u',');
  AppendAcpiString(text, uid_string, u')');
}

void EFIAPI FormatAcpiAdrNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node,
                              uint64_t length) {
  FormatAppend(text, u"AcpiAdr(%x", As<ACPI_ADR_DEVICE_PATH>(node)->ADR);
  // Whole 32-bit words after byte 8 only. Length 16 gives (16 - 8) / 4 = 2 extra values at bytes 8
  // and 12. Length 10 gives 0, so a partial word is dropped. Lengths of 8 or less give none.
  const uint64_t more = length > kFirstAdrEnd ? (length - kFirstAdrEnd) / sizeof(uint32_t) : 0;
  for (uint64_t i = 0; i < more; ++i) {
    // These offsets are multiples of 4 in a node that starts 8-byte aligned, so each NodeWord read
    // is aligned.
    FormatAppend(text, u",%x", NodeWord(node, kFirstAdrEnd + i * sizeof(uint32_t)));
  }
  FormatAppend(text, u")");
}

// ----------------------------------------------------------------------------
// Messaging

void EFIAPI FormatAtapiNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* atapi = As<ATAPI_DEVICE_PATH>(node);
  // Any nonzero byte counts as Secondary or Slave; the Lun field is not shown.
  FormatAppend(text, u"Ata(%s,%s)", atapi->PrimarySecondary != 0 ? u"Secondary" : u"Primary",
               atapi->SlaveMaster != 0 ? u"Slave" : u"Master");
}

void EFIAPI FormatScsiNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* scsi = As<SCSI_DEVICE_PATH>(node);
  // Both fields are 16-bit hex; min_length 8 covers Lun at bytes 6 and 7.
  FormatAppend(text, u"Scsi(Pun%x,Lun%x)", scsi->Pun, scsi->Lun);
}

void EFIAPI FormatFibreNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* fibre = As<FIBRECHANNEL_DEVICE_PATH>(node);
  // Reserved is skipped; min_length 24 covers Lun at bytes 16 to 23.
  FormatAppend(text, u"Fibre(Wwn%lx,Lun%lx)", fibre->WWN, fibre->Lun);
}

void EFIAPI Format1394Node(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  FormatAppend(text, u"1394(%lx)", As<F1394_DEVICE_PATH>(node)->Guid);
}

void EFIAPI FormatUsbNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* usb = As<USB_DEVICE_PATH>(node);
  // Port then interface, each as hex.
  FormatAppend(text, u"Usb(%x,%x)", usb->ParentPortNumber, usb->InterfaceNumber);
}

void EFIAPI FormatUsbWwidNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* wwid = As<USB_WWID_DEVICE_PATH>(node);
  // The serial number is not read; the literal "WWID" stands in its place. The text gives vendor,
  // product, interface, while the node stores the interface first.
  FormatAppend(text, u"UsbWwid(%x,%x,%x,\"WWID\")", wwid->VendorId, wwid->ProductId,
               wwid->InterfaceNumber);
}

void EFIAPI FormatLogicalUnitNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  FormatAppend(text, u"Unit(%x)", As<DEVICE_LOGICAL_UNIT_DEVICE_PATH>(node)->Lun);
}

void EFIAPI FormatUsbClassNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* usb = As<USB_CLASS_DEVICE_PATH>(node);
  // min_length 11 covers DeviceProtocol at byte 10.
  FormatAppend(text, u"Usb Class(%x,%x,%x,%x,%x)", usb->VendorId, usb->ProductId, usb->DeviceClass,
               usb->DeviceSubClass, usb->DeviceProtocol);
}

void EFIAPI FormatSataNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* sata = As<SATA_DEVICE_PATH>(node);
  // Bit 15 set means direct connection, and the port multiplier number is left out.
  // PortMultiplierPortNumber 0x8000 gives the two-value form Sata(hba,lun).
  if ((sata->PortMultiplierPortNumber & SATA_HBA_DIRECT_CONNECT_FLAG) != 0) {
    FormatAppend(text, u"Sata(%x,%x)", sata->HBAPortNumber, sata->Lun);
  } else {
    // Without the flag the port multiplier number is shown in full, as three values.
    FormatAppend(text, u"Sata(%x,%x,%x)", sata->HBAPortNumber, sata->PortMultiplierPortNumber,
                 sata->Lun);
  }
}

void EFIAPI FormatI2oNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  FormatAppend(text, u"I2O(%x)", As<I2O_DEVICE_PATH>(node)->Tid);
}

void EFIAPI FormatMacNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* mac = As<MAC_ADDR_DEVICE_PATH>(node);
  // IfType 0 or 1 gives 6 bytes; any other type gives all 32. min_length 37 covers IfType at byte
  // 36.
  const uint64_t count =
      mac->IfType <= kLastSixByteMacIfType ? kSixByteMac : sizeof mac->MacAddress;
  FormatAppend(text, u"Mac(");
  // Two hex digits per byte, with no separators.
  for (uint64_t i = 0; i < count; ++i) FormatAppend(text, u"%02x", mac->MacAddress[i]);
  FormatAppend(text, u")");
}

void EFIAPI FormatIpv4Node(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* ip = As<IPv4_DEVICE_PATH>(node);
  const uint8_t* remote = ip->RemoteIpAddress;
  // Only the remote address and port are shown; min_length 16 covers RemotePort at bytes 14 and
  // 15.
  FormatAppend(text, u"IPv4(%d.%d.%d.%d:%d)", remote[0], remote[1], remote[2], remote[3],
               ip->RemotePort);
}

void EFIAPI FormatIpv6Node(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const uint8_t* a = As<IPv6_DEVICE_PATH>(node)->RemoteIpAddress;
  // The remote address as eight groups of two bytes, in node order; min_length 36 covers bytes 20
  // to 35.
  FormatAppend(text,
               u"IPv6(%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x)",
               a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
               a[13], a[14], a[15]);
}

void EFIAPI FormatInfinibandNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* ib = As<INFINIBAND_DEVICE_PATH>(node);
  // %g takes the GUID's address; min_length 48 covers DeviceId at bytes 40 to 47.
  FormatAppend(text, u"Infiniband(%x,%g,%lx,%lx,%lx)", ib->ResourceFlags, &ib->PortGid,
               ib->ServiceId, ib->TargetPortId, ib->DeviceId);
}

void EFIAPI FormatUartNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* uart = As<UART_DEVICE_PATH>(node);
  const CHAR16 parity = UartParityLetter(uart->Parity);
  // Baud rate 0 shows as DEFAULT; data bits 0 shows as D. Baud 115200, parity 1, 8 data bits and
  // stop bits 1 give "Uart(115200,N,8,1)".
  if (uart->BaudRate == 0) {
    FormatAppend(text, u"Uart(DEFAULT,%c,", parity);
  } else {
    FormatAppend(text, u"Uart(%ld,%c,", uart->BaudRate, parity);
  }
  if (uart->DataBits == 0) {
    FormatAppend(text, u"D,");
  } else {
    FormatAppend(text, u"%d,", uart->DataBits);
  }
  // The stop bits text also supplies the closing parenthesis.
  FormatAppend(text, u"%s", UartStopBitsText(uart->StopBits));
}

void EFIAPI FormatIscsiNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t length) {
  const auto* iscsi = As<ISCSI_DEVICE_PATH>(node);
  const uint16_t options = iscsi->LoginOption;
  // The name runs to the node's end.
  const NodeString name = NodeStringAt(node, offsetof(ISCSI_DEVICE_PATH, TargetName), length);
  // The name is printed with its bounded length, so an unterminated name ends at the node's end.
  // min_length 19 allows an empty name at byte 18.
  FormatAppend(text, u"iSCSI(%.*a,%x,%lx,", name.length, name.text, iscsi->TargetPortalGroupTag,
               iscsi->Lun);
  FormatAppend(text, u"%s,",
               (options & ISCSI_LOGIN_OPTION_HEADER_DIGEST_CRC32C) != 0 ? u"CRC32C" : u"None");
  FormatAppend(text, u"%s,",
               (options & ISCSI_LOGIN_OPTION_DATA_DIGEST_CRC32C) != 0 ? u"CRC32C" : u"None");
  const CHAR16* authentication = u"CHAP_BI";
  // The no-authentication bit wins over CHAP_UNI. With neither bit set the text is CHAP_BI.
  if ((options & ISCSI_LOGIN_OPTION_AUTHMETHOD_NON) != 0) {
    authentication = u"None";
  } else if ((options & ISCSI_LOGIN_OPTION_CHAP_UNI) != 0) {
    authentication = u"CHAP_UNI";
  }
  FormatAppend(text, u"%s,", authentication);
  // Any nonzero protocol value shows as "reserved".
  FormatAppend(text, u"%s)", iscsi->NetworkProtocol == 0 ? u"TCP" : u"reserved");
}

// ----------------------------------------------------------------------------
// Vendor nodes of every type

void AppendFlowControl(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node) {
  constexpr const CHAR16* kFlowControl[] = {u"None", u"Hardware", u"XonXoff"};
  // Only the low two bits are used: 0 None, 1 Hardware, 2 XonXoff, and 3 appends nothing.
  // min_length 24 covers the map at bytes 20 to 23.
  const uint32_t map = As<UART_FLOW_CONTROL_DEVICE_PATH>(node)->FlowControlMap & 3;
  // Both bits set means no known kind of flow control: the node has no text.
  if (map < sizeof kFlowControl / sizeof kFlowControl[0]) {
    FormatAppend(text, u"UartFlowCtrl(%s)", kFlowControl[map]);
  }
}

void AppendSas(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node) {
  const auto* sas = As<SAS_DEVICE_PATH>(node);
  FormatAppend(text, u"SAS(%lx,%lx,%x,", sas->SasAddress, sas->Lun, sas->RelativeTargetPort);
  const uint16_t topology = sas->DeviceTopology;
  // The low nibble picks the form. 0 gives zeros with NoTopology, 1 and 2 decode the flag bits,
  // and any other value gives four zeros.
  switch (topology & 0x0F) {
    case 0:
      FormatAppend(text, u"NoTopology,0,0,0,");
      break;
    case 1:
    case 2:
      // Bit 4 picks SATA, bit 5 External and bit 6 Expanded. Topology 0x0312 gives SATA, Internal,
      // Direct, and then 3 from the high byte.
      FormatAppend(text, u"%s,%s,%s,", (topology & 0x10) != 0 ? u"SATA" : u"SAS",
                   (topology & 0x20) != 0 ? u"External" : u"Internal",
                   (topology & 0x40) != 0 ? u"Expanded" : u"Direct");
      // Form 1 always shows 0 for the last value; form 2 shows the topology's high byte.
      if ((topology & 0x0F) == 1) {
        FormatAppend(text, u"0,");
      } else {
        FormatAppend(text, u"%x,", static_cast<uint16_t>(topology >> 8));
      }
      break;
    default:
      FormatAppend(text, u"0,0,0,0,");
      break;
  }
  // Reserved is printed last; min_length 44 covers RelativeTargetPort at bytes 42 and 43.
  FormatAppend(text, u"%x)", sas->Reserved);
}

// How a known messaging vendor's text is made: a fixed string, the flow control map, or the SAS
// fields.
enum class KnownVendorText : uint8_t { kFixed, kFlowControl, kSas };

struct KnownVendor {
  EFI_GUID guid;
  KnownVendorText kind;
  uint8_t min_length;  // as in NodeFormatterTable, for the fields after the GUID
  // Null for the two kinds that build their text from the node.
  const CHAR16* fixed_text;
};

// Messaging vendor GUIDs with a text of their own, compared in this order.
constexpr KnownVendor kKnownMessagingVendors[] = {
    {EFI_PC_ANSI_GUID, KnownVendorText::kFixed, 20, u"VenPcAnsi()"},
    {EFI_VT_100_GUID, KnownVendorText::kFixed, 20, u"VenVt100()"},
    {EFI_VT_100_PLUS_GUID, KnownVendorText::kFixed, 20, u"VenVt100Plus()"},
    {EFI_VT_UTF8_GUID, KnownVendorText::kFixed, 20, u"VenUft8()"},
    {DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL, KnownVendorText::kFlowControl, 24, nullptr},
    {EFI_SAS_DEVICE_PATH_GUID, KnownVendorText::kSas, 44, nullptr},
    {EFI_DEBUGPORT_PROTOCOL_GUID, KnownVendorText::kFixed, 20, u"DebugPort()"},
};

// True when the node's GUID is a known messaging one, whose text is then appended.
bool AppendKnownMessagingVendor(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node,
                                uint64_t length) {
  // The GUID at bytes 4 to 19; the table row for messaging vendors has min_length 20, so it lies
  // inside the node.
  const EFI_GUID* guid = &As<VENDOR_DEVICE_PATH>(node)->Guid;
  for (const KnownVendor& known : kKnownMessagingVendors) {
    // A row is taken when GuidsEqual returns zero; otherwise the next row is tried.
    if (GuidsEqual(guid, &known.guid) != 0) continue;
    // A known GUID on a node too short for its fields gives "?" and still returns true, so the
    // generic Ven text is not used for it.
    if (length < known.min_length) {
      FormatUnrecognisedNode(text, node, length);
      return true;
    }
    switch (known.kind) {
      case KnownVendorText::kFixed:
        FormatAppend(text, u"%s", known.fixed_text);
        break;
      case KnownVendorText::kFlowControl:
        AppendFlowControl(text, node);
        break;
      case KnownVendorText::kSas:
        AppendSas(text, node);
        break;
    }
    return true;
  }
  return false;
}

void EFIAPI FormatVendorNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node,
                             uint64_t length) {
  // Hw unless the node is a messaging or media node. In the table only hardware rows reach this
  // formatter with any other type.
  const CHAR16* kind = u"Hw";
  if (NodeType(node) == MESSAGING_DEVICE_PATH) {
    // A known messaging GUID has already appended its own text, so nothing more is added.
    if (AppendKnownMessagingVendor(text, node, length)) return;
    kind = u"Msg";
  } else if (NodeType(node) == MEDIA_DEVICE_PATH) {
    kind = u"Media";
  }
  FormatAppend(text, u"Ven%s(%g", kind, &As<VENDOR_DEVICE_PATH>(node)->Guid);
  // The data runs to the node's end in the path, not to the end of its slot.
  if (length > kVendorDataOffset) {
    FormatAppend(text, u",");
    for (uint64_t i = kVendorDataOffset; i < length; ++i) {
      FormatAppend(text, u"%02x", NodeBytes(node)[i]);
    }
  }
  FormatAppend(text, u")");
}

// ----------------------------------------------------------------------------
// Media

void EFIAPI FormatHardDriveNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* hd = As<HARDDRIVE_DEVICE_PATH>(node);
  // min_length 42 covers SignatureType at byte 41, whichever form is chosen.
  switch (hd->SignatureType) {
    case SIGNATURE_TYPE_MBR:
      // An MBR signature is the first 32-bit word of the field at byte 24, which is aligned in the
      // copy.
      FormatAppend(text, u"HD(Part%d,Sig%08x)", hd->PartitionNumber,
                   NodeWord(node, offsetof(HARDDRIVE_DEVICE_PATH, Signature)));
      break;
    case SIGNATURE_TYPE_GUID:
      // A GUID signature is the whole 16-byte field, passed by address to %g.
      FormatAppend(text, u"HD(Part%d,Sig%g)", hd->PartitionNumber,
                   reinterpret_cast<const EFI_GUID*>(hd->Signature));
      break;
    default:
      // Unknown signature types show the raw MBR type and signature type in place of a signature.
      FormatAppend(text, u"HD(Part%d,MBRType=%02x,SigType=%02x)", hd->PartitionNumber, hd->MBRType,
                   hd->SignatureType);
      break;
  }
}

void EFIAPI FormatCdromNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  // Only the boot entry is shown; the partition start and size are not read.
  FormatAppend(text, u"CDROM(Entry%x)", As<CDROM_DEVICE_PATH>(node)->BootEntry);
}

void EFIAPI FormatFilePathNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node,
                               uint64_t length) {
  constexpr uint64_t kNameOffset = offsetof(FILEPATH_DEVICE_PATH, PathName);
  // Whole characters only, so that the terminator added below is aligned.
  const uint64_t name_bytes = length > kNameOffset ? (length - kNameOffset) & ~uint64_t{1} : 0;
  // The copy ends in a terminator of its own: the node's name need not.
  auto* name = static_cast<CHAR16*>(PoolAllocateZeroed(name_bytes + sizeof(CHAR16)));
  // On allocation failure nothing is appended for this node.
  if (name == nullptr) return;
  MemoryCopy(name, NodeBytes(node) + kNameOffset, name_bytes);
  WideTrim(name, u' ');
  FormatAppend(text, u"%s", name);
  // Freed only after FormatAppend, which reads the name.
  PoolFree(name);
}

void EFIAPI FormatMediaProtocolNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node,
                                    uint64_t) {
  FormatAppend(text, u"Media(%g)", &As<MEDIA_PROTOCOL_DEVICE_PATH>(node)->Protocol);
}

void EFIAPI FormatFirmwareVolumeNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node,
                                     uint64_t) {
  FormatAppend(text, u"Fv(%g)", &As<MEDIA_FW_VOL_DEVICE_PATH>(node)->FvName);
}

void EFIAPI FormatFirmwareFileNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  // The GUID alone, with no wrapper around it.
  FormatAppend(text, u"%g", &As<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH>(node)->FvFileName);
}

void EFIAPI FormatOffsetRangeNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t) {
  const auto* range = As<MEDIA_OFFSET_RANGE_WORDS>(node);
  // The offsets are read as word pairs at bytes 4 and 12; min_length 20 covers the end offset's
  // high word at bytes 16 to 19.
  FormatAppend(text, u"Offset(%lx,%lx)", JoinWords(range->StartingOffset),
               JoinWords(range->EndingOffset));
}

// ----------------------------------------------------------------------------
// BIOS Boot Specification

void EFIAPI FormatBbsNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t length) {
  const auto* bbs = As<BBS_BBS_DEVICE_PATH>(node);
  // The description starts at byte 8 and is bounded by the length; min_length 9 covers at least
  // its terminator.
  const NodeString description = NodeStringAt(node, offsetof(BBS_BBS_DEVICE_PATH, String), length);
  FormatAppend(text, u"BBS-%s(%.*a)", BbsDeviceTypeName(bbs->DeviceType), description.length,
               description.text);
}

}  // namespace

// The node is not read. AppendNodeTexts adds no "/" before this comma, so the instances are joined
// by the comma alone.
void EFIAPI FormatEndInstanceNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL*, uint64_t) {
  FormatAppend(text, u",");
}

// Ignores both the node and its length. Besides FindNodeFormatter's misses, it also serves known
// vendor nodes that are too short.
void EFIAPI FormatUnrecognisedNode(PoolText* text, const EFI_DEVICE_PATH_PROTOCOL*, uint64_t) {
  FormatAppend(text, u"?");
}

// The third column is the end of the last field each formatter reads (for
// strings, their terminators, though a string without one still ends at
// the node's end); vendor, _ADR and file path data run on to the node's
// length.
constexpr NodeFormatterRow NodeFormatterTable[] = {
    {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, FormatPciNode},
    {HARDWARE_DEVICE_PATH, HW_PCCARD_DP, 5, FormatPcCardNode},
    {HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, 24, FormatMemoryMapNode},
    {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, FormatVendorNode},
    {HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, 8, FormatControllerNode},
    {ACPI_DEVICE_PATH, ACPI_DP, 12, FormatAcpiNode},
    {ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, 19, FormatAcpiExNode},
    {ACPI_DEVICE_PATH, ACPI_ADR_DP, 8, FormatAcpiAdrNode},
    {MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, 6, FormatAtapiNode},
    {MESSAGING_DEVICE_PATH, MSG_SCSI_DP, 8, FormatScsiNode},
    {MESSAGING_DEVICE_PATH, MSG_FIBRECHANNEL_DP, 24, FormatFibreNode},
    {MESSAGING_DEVICE_PATH, MSG_1394_DP, 16, Format1394Node},
    {MESSAGING_DEVICE_PATH, MSG_USB_DP, 6, FormatUsbNode},
    {MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, 10, FormatUsbWwidNode},
    {MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP, 5, FormatLogicalUnitNode},
    {MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 11, FormatUsbClassNode},
    {MESSAGING_DEVICE_PATH, MSG_SATA_DP, 10, FormatSataNode},
    {MESSAGING_DEVICE_PATH, MSG_I2O_DP, 8, FormatI2oNode},
    {MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, 37, FormatMacNode},
    {MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 16, FormatIpv4Node},
    {MESSAGING_DEVICE_PATH, MSG_IPv6_DP, 36, FormatIpv6Node},
    {MESSAGING_DEVICE_PATH, MSG_INFINIBAND_DP, 48, FormatInfinibandNode},
    {MESSAGING_DEVICE_PATH, MSG_UART_DP, 19, FormatUartNode},
    {MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, 20, FormatVendorNode},
    {MESSAGING_DEVICE_PATH, MSG_ISCSI_DP, 19, FormatIscsiNode},
    {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, 42, FormatHardDriveNode},
    {MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, 8, FormatCdromNode},
    {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, 20, FormatVendorNode},
    {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 4, FormatFilePathNode},
    {MEDIA_DEVICE_PATH, MEDIA_PROTOCOL_DP, 20, FormatMediaProtocolNode},
    {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, 20, FormatFirmwareVolumeNode},
    {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, 20, FormatFirmwareFileNode},
    {MEDIA_DEVICE_PATH, MEDIA_RELATIVE_OFFSET_RANGE_DP, 20, FormatOffsetRangeNode},
    {BBS_DEVICE_PATH, BBS_BBS_DP, 9, FormatBbsNode},
    {END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4, FormatEndInstanceNode},
    {0, 0, 0, nullptr},
};

namespace {

// Rows before the first null formatter: only the last row may be the
// terminator, or the search would stop short of the rows after it.
constexpr uint64_t CountFormatterRows() {
  // Stops at the first null formatter; the table has 35 rows before its terminator, 36 entries in
  // all.
  uint64_t count = 0;
  while (NodeFormatterTable[count].formatter != nullptr) ++count;
  return count;
}
// Fails the build if a row is added after the terminator or the terminator is removed.
static_assert(CountFormatterRows() + 1 == sizeof NodeFormatterTable / sizeof NodeFormatterTable[0]);

}  // namespace

NodeFormatter FindNodeFormatter(const EFI_DEVICE_PATH_PROTOCOL* node, uint64_t length) {
  for (const NodeFormatterRow* row = NodeFormatterTable; row->formatter != nullptr; ++row) {
    // The first row with the same type and subtype decides. A node that is too short for that row
    // does not go on to later rows.
    if (row->type == NodeType(node) && row->subtype == node->SubType) {
      // A PCI node of length 5 is shorter than the row's 6, so it gets "?" in place of a read of
      // Device past its end.
      return length >= row->min_length ? row->formatter : FormatUnrecognisedNode;
    }
  }
  // No row matches, as for an end-of-entire-path node (7F FF), which has no row.
  return FormatUnrecognisedNode;
}

}  // namespace mg
