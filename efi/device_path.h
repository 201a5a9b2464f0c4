// Device path nodes: a type, a subtype and a 16-bit little-endian length
// that counts this 4-byte header. Nodes are packed, without alignment.
#pragma once

#include "efi/types.h"

namespace efi {

inline constexpr EFI_GUID EFI_DEVICE_PATH_PROTOCOL_GUID = {
    0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

struct EFI_DEVICE_PATH_PROTOCOL {
  uint8_t Type;
  uint8_t SubType;
  uint8_t Length[2];
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);

inline constexpr uint8_t HARDWARE_DEVICE_PATH = 0x01;
inline constexpr uint8_t ACPI_DEVICE_PATH = 0x02;
inline constexpr uint8_t MESSAGING_DEVICE_PATH = 0x03;
inline constexpr uint8_t MEDIA_DEVICE_PATH = 0x04;
inline constexpr uint8_t BBS_DEVICE_PATH = 0x05;
inline constexpr uint8_t END_DEVICE_PATH_TYPE = 0x7F;

inline constexpr uint8_t END_INSTANCE_DEVICE_PATH_SUBTYPE = 0x01;
inline constexpr uint8_t END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;
inline constexpr uint8_t BBS_BBS_DP = 0x01;

// Subtypes of the nodes that have a text form.
inline constexpr uint8_t HW_PCI_DP = 0x01;
inline constexpr uint8_t HW_PCCARD_DP = 0x02;
inline constexpr uint8_t HW_MEMMAP_DP = 0x03;
inline constexpr uint8_t HW_VENDOR_DP = 0x04;
inline constexpr uint8_t HW_CONTROLLER_DP = 0x05;

inline constexpr uint8_t ACPI_DP = 0x01;
inline constexpr uint8_t ACPI_EXTENDED_DP = 0x02;
inline constexpr uint8_t ACPI_ADR_DP = 0x03;

inline constexpr uint8_t MSG_ATAPI_DP = 0x01;
inline constexpr uint8_t MSG_SCSI_DP = 0x02;
inline constexpr uint8_t MSG_FIBRECHANNEL_DP = 0x03;
inline constexpr uint8_t MSG_1394_DP = 0x04;
inline constexpr uint8_t MSG_USB_DP = 0x05;
inline constexpr uint8_t MSG_I2O_DP = 0x06;
inline constexpr uint8_t MSG_INFINIBAND_DP = 0x09;
inline constexpr uint8_t MSG_VENDOR_DP = 0x0A;
inline constexpr uint8_t MSG_MAC_ADDR_DP = 0x0B;
inline constexpr uint8_t MSG_IPv4_DP = 0x0C;
inline constexpr uint8_t MSG_IPv6_DP = 0x0D;
inline constexpr uint8_t MSG_UART_DP = 0x0E;
inline constexpr uint8_t MSG_USB_CLASS_DP = 0x0F;
inline constexpr uint8_t MSG_USB_WWID_DP = 0x10;
inline constexpr uint8_t MSG_DEVICE_LOGICAL_UNIT_DP = 0x11;
inline constexpr uint8_t MSG_SATA_DP = 0x12;
inline constexpr uint8_t MSG_ISCSI_DP = 0x13;

inline constexpr uint8_t MEDIA_HARDDRIVE_DP = 0x01;
inline constexpr uint8_t MEDIA_CDROM_DP = 0x02;
inline constexpr uint8_t MEDIA_VENDOR_DP = 0x03;
inline constexpr uint8_t MEDIA_FILEPATH_DP = 0x04;
inline constexpr uint8_t MEDIA_PROTOCOL_DP = 0x05;
inline constexpr uint8_t MEDIA_PIWG_FW_FILE_DP = 0x06;
inline constexpr uint8_t MEDIA_PIWG_FW_VOL_DP = 0x07;
inline constexpr uint8_t MEDIA_RELATIVE_OFFSET_RANGE_DP = 0x08;

// Messaging vendor nodes that name a known kind of device by their GUID.
inline constexpr EFI_GUID EFI_PC_ANSI_GUID = {
    0xE0C14753, 0xF9BE, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID EFI_VT_100_GUID = {
    0xDFA66065, 0xB419, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID EFI_VT_100_PLUS_GUID = {
    0x7BAEC70B, 0x57E0, 0x4C76, {0x8E, 0x87, 0x2F, 0x9E, 0x28, 0x08, 0x83, 0x43}};
inline constexpr EFI_GUID EFI_VT_UTF8_GUID = {
    0xAD15A0D6, 0x8BEC, 0x4ACF, {0xA0, 0x73, 0xD0, 0x1D, 0xE7, 0x7E, 0x2D, 0x88}};
inline constexpr EFI_GUID DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL = {
    0x37499A9D, 0x542F, 0x4C89, {0xA0, 0x26, 0x35, 0xDA, 0x14, 0x20, 0x94, 0xE4}};
inline constexpr EFI_GUID EFI_SAS_DEVICE_PATH_GUID = {
    0xD487DDB4, 0x008B, 0x11D9, {0xAF, 0xDC, 0x00, 0x10, 0x83, 0xFF, 0xCA, 0x4D}};
inline constexpr EFI_GUID EFI_DEBUGPORT_PROTOCOL_GUID = {
    0xEBA4E8D2, 0x3858, 0x41EC, {0xA2, 0x81, 0x26, 0x47, 0xBA, 0x96, 0x60, 0xD0}};

#pragma pack(push, 1)
// The BIOS Boot Specification node: a device type and an ASCII description.
struct BBS_BBS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint16_t DeviceType;
  uint16_t StatusFlag;
  CHAR8 String[1];
};
#pragma pack(pop)
static_assert(sizeof(BBS_BBS_DEVICE_PATH) == 9);
static_assert(offsetof(BBS_BBS_DEVICE_PATH, DeviceType) == 4);
static_assert(offsetof(BBS_BBS_DEVICE_PATH, String) == 8);

// BBS device types, as a BBS node and a BBS table entry give them.
inline constexpr uint16_t BBS_TYPE_FLOPPY = 0x0001;
inline constexpr uint16_t BBS_TYPE_HARDDRIVE = 0x0002;
inline constexpr uint16_t BBS_TYPE_CDROM = 0x0003;
inline constexpr uint16_t BBS_TYPE_PCMCIA = 0x0004;
inline constexpr uint16_t BBS_TYPE_USB = 0x0005;
inline constexpr uint16_t BBS_TYPE_EMBEDDED_NETWORK = 0x0006;
inline constexpr uint16_t BBS_TYPE_BEV = 0x0080;
inline constexpr uint16_t BBS_TYPE_UNKNOWN = 0x00FF;

// The records below are read in place inside an unpacked copy of a path,
// where every node starts on an 8-byte boundary. Each member sits at its
// byte offset in the node (asserted), so natural alignment is kept and the
// reads are aligned; sizeof is not the node's length and the records are
// not used to build nodes. Trailing name arrays are read through their
// address only.

struct PCI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t Function;
  uint8_t Device;
};
static_assert(offsetof(PCI_DEVICE_PATH, Function) == 4);
static_assert(offsetof(PCI_DEVICE_PATH, Device) == 5);

struct PCCARD_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t FunctionNumber;
};
static_assert(offsetof(PCCARD_DEVICE_PATH, FunctionNumber) == 4);

struct MEMMAP_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t MemoryType;
  uint64_t StartingAddress;
  uint64_t EndingAddress;
};
static_assert(offsetof(MEMMAP_DEVICE_PATH, MemoryType) == 4);
static_assert(offsetof(MEMMAP_DEVICE_PATH, StartingAddress) == 8);
static_assert(offsetof(MEMMAP_DEVICE_PATH, EndingAddress) == 16);

// Hardware, messaging and media vendor nodes; vendor data follows at byte 20.
struct VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
};
static_assert(offsetof(VENDOR_DEVICE_PATH, Guid) == 4);
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20);

struct CONTROLLER_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t ControllerNumber;
};
static_assert(offsetof(CONTROLLER_DEVICE_PATH, ControllerNumber) == 4);

struct ACPI_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t HID;
  uint32_t UID;
};
static_assert(offsetof(ACPI_HID_DEVICE_PATH, HID) == 4);
static_assert(offsetof(ACPI_HID_DEVICE_PATH, UID) == 8);

// The HID, UID and CID strings follow one another from byte 16.
struct ACPI_EXTENDED_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t HID;
  uint32_t UID;
  uint32_t CID;
  CHAR8 HidStr[1];
};
static_assert(offsetof(ACPI_EXTENDED_HID_DEVICE_PATH, HID) == 4);
static_assert(offsetof(ACPI_EXTENDED_HID_DEVICE_PATH, UID) == 8);
static_assert(offsetof(ACPI_EXTENDED_HID_DEVICE_PATH, CID) == 12);
static_assert(offsetof(ACPI_EXTENDED_HID_DEVICE_PATH, HidStr) == 16);

// Further 32-bit _ADR values follow the first up to the node's end.
struct ACPI_ADR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t ADR;
};
static_assert(offsetof(ACPI_ADR_DEVICE_PATH, ADR) == 4);

// The low 16 bits of an ACPI HID that hold the compressed letters "PNP".
inline constexpr uint32_t kPnpEisaId = 0x41D0;

struct ATAPI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t PrimarySecondary;
  uint8_t SlaveMaster;
  uint16_t Lun;
};
static_assert(offsetof(ATAPI_DEVICE_PATH, PrimarySecondary) == 4);
static_assert(offsetof(ATAPI_DEVICE_PATH, SlaveMaster) == 5);

struct SCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint16_t Pun;
  uint16_t Lun;
};
static_assert(offsetof(SCSI_DEVICE_PATH, Pun) == 4);
static_assert(offsetof(SCSI_DEVICE_PATH, Lun) == 6);

struct FIBRECHANNEL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t Reserved;
  uint64_t WWN;
  uint64_t Lun;
};
static_assert(offsetof(FIBRECHANNEL_DEVICE_PATH, WWN) == 8);
static_assert(offsetof(FIBRECHANNEL_DEVICE_PATH, Lun) == 16);

struct F1394_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t Reserved;
  uint64_t Guid;
};
static_assert(offsetof(F1394_DEVICE_PATH, Guid) == 8);

struct USB_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t ParentPortNumber;
  uint8_t InterfaceNumber;
};
static_assert(offsetof(USB_DEVICE_PATH, ParentPortNumber) == 4);
static_assert(offsetof(USB_DEVICE_PATH, InterfaceNumber) == 5);

// A serial number of UCS-2 characters follows at byte 10; it is not read.
struct USB_WWID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint16_t InterfaceNumber;
  uint16_t VendorId;
  uint16_t ProductId;
};
static_assert(offsetof(USB_WWID_DEVICE_PATH, InterfaceNumber) == 4);
static_assert(offsetof(USB_WWID_DEVICE_PATH, VendorId) == 6);
static_assert(offsetof(USB_WWID_DEVICE_PATH, ProductId) == 8);

struct DEVICE_LOGICAL_UNIT_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t Lun;
};
static_assert(offsetof(DEVICE_LOGICAL_UNIT_DEVICE_PATH, Lun) == 4);

struct USB_CLASS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint16_t VendorId;
  uint16_t ProductId;
  uint8_t DeviceClass;
  uint8_t DeviceSubClass;
  uint8_t DeviceProtocol;
};
static_assert(offsetof(USB_CLASS_DEVICE_PATH, VendorId) == 4);
static_assert(offsetof(USB_CLASS_DEVICE_PATH, ProductId) == 6);
static_assert(offsetof(USB_CLASS_DEVICE_PATH, DeviceClass) == 8);
static_assert(offsetof(USB_CLASS_DEVICE_PATH, DeviceSubClass) == 9);
static_assert(offsetof(USB_CLASS_DEVICE_PATH, DeviceProtocol) == 10);

struct SATA_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint16_t HBAPortNumber;
  uint16_t PortMultiplierPortNumber;
  uint16_t Lun;
};
static_assert(offsetof(SATA_DEVICE_PATH, HBAPortNumber) == 4);
static_assert(offsetof(SATA_DEVICE_PATH, PortMultiplierPortNumber) == 6);
static_assert(offsetof(SATA_DEVICE_PATH, Lun) == 8);

// Bit 15 of the port multiplier port: the device sits directly on the HBA port.
inline constexpr uint16_t SATA_HBA_DIRECT_CONNECT_FLAG = 0x8000;

struct I2O_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t Tid;
};
static_assert(offsetof(I2O_DEVICE_PATH, Tid) == 4);

struct MAC_ADDR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t MacAddress[32];
  uint8_t IfType;
};
static_assert(offsetof(MAC_ADDR_DEVICE_PATH, MacAddress) == 4);
static_assert(offsetof(MAC_ADDR_DEVICE_PATH, IfType) == 36);

struct IPv4_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t LocalIpAddress[4];
  uint8_t RemoteIpAddress[4];
  uint16_t LocalPort;
  uint16_t RemotePort;
  uint16_t Protocol;
  BOOLEAN StaticIpAddress;
};
static_assert(offsetof(IPv4_DEVICE_PATH, RemoteIpAddress) == 8);
static_assert(offsetof(IPv4_DEVICE_PATH, RemotePort) == 14);

struct IPv6_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t LocalIpAddress[16];
  uint8_t RemoteIpAddress[16];
  uint16_t LocalPort;
  uint16_t RemotePort;
  uint16_t Protocol;
  BOOLEAN StaticIpAddress;
};
static_assert(offsetof(IPv6_DEVICE_PATH, RemoteIpAddress) == 20);

struct INFINIBAND_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t ResourceFlags;
  EFI_GUID PortGid;
  uint64_t ServiceId;
  uint64_t TargetPortId;
  uint64_t DeviceId;
};
static_assert(offsetof(INFINIBAND_DEVICE_PATH, ResourceFlags) == 4);
static_assert(offsetof(INFINIBAND_DEVICE_PATH, PortGid) == 8);
static_assert(offsetof(INFINIBAND_DEVICE_PATH, ServiceId) == 24);
static_assert(offsetof(INFINIBAND_DEVICE_PATH, TargetPortId) == 32);
static_assert(offsetof(INFINIBAND_DEVICE_PATH, DeviceId) == 40);

struct UART_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t Reserved;
  uint64_t BaudRate;
  uint8_t DataBits;
  uint8_t Parity;
  uint8_t StopBits;
};
static_assert(offsetof(UART_DEVICE_PATH, BaudRate) == 8);
static_assert(offsetof(UART_DEVICE_PATH, DataBits) == 16);
static_assert(offsetof(UART_DEVICE_PATH, Parity) == 17);
static_assert(offsetof(UART_DEVICE_PATH, StopBits) == 18);

// Messaging vendor node with the UART flow control GUID.
struct UART_FLOW_CONTROL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  uint32_t FlowControlMap;
};
static_assert(offsetof(UART_FLOW_CONTROL_DEVICE_PATH, FlowControlMap) == 20);

// Messaging vendor node with the Serial Attached SCSI GUID.
struct SAS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  uint32_t Reserved;
  uint64_t SasAddress;
  uint64_t Lun;
  uint16_t DeviceTopology;
  uint16_t RelativeTargetPort;
};
static_assert(offsetof(SAS_DEVICE_PATH, Reserved) == 20);
static_assert(offsetof(SAS_DEVICE_PATH, SasAddress) == 24);
static_assert(offsetof(SAS_DEVICE_PATH, Lun) == 32);
static_assert(offsetof(SAS_DEVICE_PATH, DeviceTopology) == 40);
static_assert(offsetof(SAS_DEVICE_PATH, RelativeTargetPort) == 42);

struct ISCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint16_t NetworkProtocol;
  uint16_t LoginOption;
  uint64_t Lun;
  uint16_t TargetPortalGroupTag;
  CHAR8 TargetName[1];
};
static_assert(offsetof(ISCSI_DEVICE_PATH, NetworkProtocol) == 4);
static_assert(offsetof(ISCSI_DEVICE_PATH, LoginOption) == 6);
static_assert(offsetof(ISCSI_DEVICE_PATH, Lun) == 8);
static_assert(offsetof(ISCSI_DEVICE_PATH, TargetPortalGroupTag) == 16);
static_assert(offsetof(ISCSI_DEVICE_PATH, TargetName) == 18);

// Login option bits.
inline constexpr uint16_t ISCSI_LOGIN_OPTION_HEADER_DIGEST_CRC32C = 0x0002;
inline constexpr uint16_t ISCSI_LOGIN_OPTION_DATA_DIGEST_CRC32C = 0x0008;
inline constexpr uint16_t ISCSI_LOGIN_OPTION_AUTHMETHOD_NON = 0x0800;
inline constexpr uint16_t ISCSI_LOGIN_OPTION_CHAP_UNI = 0x1000;

struct HARDDRIVE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t PartitionNumber;
  uint64_t PartitionStart;
  uint64_t PartitionSize;
  uint8_t Signature[16];
  uint8_t MBRType;
  uint8_t SignatureType;
};
static_assert(offsetof(HARDDRIVE_DEVICE_PATH, PartitionNumber) == 4);
static_assert(offsetof(HARDDRIVE_DEVICE_PATH, Signature) == 24);
static_assert(offsetof(HARDDRIVE_DEVICE_PATH, MBRType) == 40);
static_assert(offsetof(HARDDRIVE_DEVICE_PATH, SignatureType) == 41);

inline constexpr uint8_t SIGNATURE_TYPE_MBR = 0x01;
inline constexpr uint8_t SIGNATURE_TYPE_GUID = 0x02;

struct CDROM_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t BootEntry;
  uint64_t PartitionStart;
  uint64_t PartitionSize;
};
static_assert(offsetof(CDROM_DEVICE_PATH, BootEntry) == 4);

// A UCS-2 path name from byte 4 to the node's end.
struct FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  CHAR16 PathName[1];
};
static_assert(offsetof(FILEPATH_DEVICE_PATH, PathName) == 4);

struct MEDIA_PROTOCOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Protocol;
};
static_assert(offsetof(MEDIA_PROTOCOL_DEVICE_PATH, Protocol) == 4);

struct MEDIA_FW_VOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvName;
};
static_assert(offsetof(MEDIA_FW_VOL_DEVICE_PATH, FvName) == 4);

struct MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvFileName;
};
static_assert(offsetof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH, FvFileName) == 4);

// The offset range node as its text reads it: two 64-bit offsets straight
// after the header, at bytes 4 and 12 (the node's current layout puts a
// reserved word at 4 and the offsets at 8 and 16). Only 4-byte aligned in
// the unpacked copy, each is read as two 32-bit words, low word first.
struct MEDIA_OFFSET_RANGE_WORDS {
  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t StartingOffset[2];
  uint32_t EndingOffset[2];
};
static_assert(offsetof(MEDIA_OFFSET_RANGE_WORDS, StartingOffset) == 4);
static_assert(offsetof(MEDIA_OFFSET_RANGE_WORDS, EndingOffset) == 12);

}  // namespace efi
