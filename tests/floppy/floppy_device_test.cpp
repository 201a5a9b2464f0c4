// The floppy driver's handle, installed through the simulated firmware's
// boot services: all three protocols or none, and an ISA I/O protocol that
// the CSM can read and call without a null member.
#include "csm-firmware/floppy/floppy_device.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "efi/device_path.h"
#include "tests/sim/firmware.h"

namespace {

using namespace efi;

constexpr floppy::Drive k144 = {true, 2880};

bool SameGuids(const std::vector<EFI_GUID>& a, const std::vector<EFI_GUID>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](const EFI_GUID& x, const EFI_GUID& y) { return sim::operator==(x, y); });
}

TEST(InstallDrive, PutsPathIsaIoAndBlockIoOnOneNewHandle) {
  sim::Firmware fw;
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(EFI_SUCCESS, floppy::InstallDrive(fw.boot_services(), k144, &handle));
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(std::vector<EFI_HANDLE>{handle}, fw.HandlesInUse());
  const std::vector<EFI_GUID> expected = {EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_ISA_IO_PROTOCOL_GUID,
                                          EFI_BLOCK_IO_PROTOCOL_GUID};
  EXPECT_TRUE(SameGuids(expected, fw.ProtocolsOn(handle)));
  void* block_io = nullptr;
  ASSERT_EQ(EFI_SUCCESS,
            fw.boot_services()->HandleProtocol(handle, &EFI_BLOCK_IO_PROTOCOL_GUID, &block_io));
  EXPECT_EQ(2879u, static_cast<EFI_BLOCK_IO_PROTOCOL*>(block_io)->Media->LastBlock);
}

// The DXE core unloads a driver whose entry point fails: any interface
// left installed would point into freed pages.
TEST(InstallDrive, AFailedStepLeavesNothingInstalled) {
  for (const EFI_GUID& failing :
       {EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_ISA_IO_PROTOCOL_GUID, EFI_BLOCK_IO_PROTOCOL_GUID}) {
    sim::Firmware fw;
    fw.FailInstall(failing, EFI_OUT_OF_RESOURCES);
    EFI_HANDLE handle = nullptr;
    EXPECT_EQ(EFI_OUT_OF_RESOURCES, floppy::InstallDrive(fw.boot_services(), k144, &handle));
    EXPECT_EQ(nullptr, handle);
    EXPECT_TRUE(fw.HandlesInUse().empty());
  }
}

// A second copy of the driver (a Driver#### option beside the image's)
// finds its device path taken and leaves the first one's handle alone.
TEST(InstallDrive, ASecondCopyIsRefusedAndTheFirstStays) {
  sim::Firmware fw;
  EFI_HANDLE first = nullptr;
  ASSERT_EQ(EFI_SUCCESS, floppy::InstallDrive(fw.boot_services(), k144, &first));
  EFI_HANDLE second = nullptr;
  EXPECT_EQ(EFI_ALREADY_STARTED, floppy::InstallDrive(fw.boot_services(), k144, &second));
  EXPECT_EQ(nullptr, second);
  EXPECT_EQ(std::vector<EFI_HANDLE>{first}, fw.HandlesInUse());
  EXPECT_EQ(3u, fw.ProtocolsOn(first).size());
}

TEST(IsaIo, EveryMemberAnswersAnErrorAndNoneIsNull) {
  auto* isa = const_cast<EFI_ISA_IO_PROTOCOL*>(&floppy::kIsaIo);
  uint8_t byte = 0xA7;
  UINTN bytes = 512;
  uint64_t device_address = 0;
  void* mapping = nullptr;
  void* host = nullptr;
  // The CSM's write before a legacy boot (mouse off at the keyboard
  // controller's port 64h) among them.
  EXPECT_TRUE(EFI_ERROR(isa->Io.Write(isa, 0, 0x64, 1, &byte)));
  EXPECT_TRUE(EFI_ERROR(isa->Io.Read(isa, 0, 0x64, 1, &byte)));
  EXPECT_TRUE(EFI_ERROR(isa->Mem.Read(isa, 0, 0, 1, &byte)));
  EXPECT_TRUE(EFI_ERROR(isa->Mem.Write(isa, 0, 0, 1, &byte)));
  EXPECT_TRUE(EFI_ERROR(isa->CopyMem(isa, 0, 0, 0x10, 1)));
  EXPECT_TRUE(EFI_ERROR(isa->Map(isa, 0, 2, 0, &byte, &bytes, &device_address, &mapping)));
  EXPECT_TRUE(EFI_ERROR(isa->AllocateBuffer(isa, 0, 0, 1, &host, 0)));
  EXPECT_TRUE(EFI_ERROR(isa->FreeBuffer(isa, 1, host)));
  EXPECT_TRUE(EFI_ERROR(isa->Unmap(isa, mapping)));
  EXPECT_TRUE(EFI_ERROR(isa->Flush(isa)));
  EXPECT_EQ(nullptr, mapping);
  EXPECT_EQ(nullptr, host);
}

// What the CSM's SIO data takes from the list: the device's EISA id, the
// last I/O range's start as the controller's address, the interrupt and
// DMA channel.
TEST(IsaIo, TheCsmRecordsTheControllerAt3F0WithIrq6AndDma2) {
  const EFI_ISA_ACPI_RESOURCE_LIST* list = floppy::kIsaIo.ResourceList;
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(0x060441D0u, list->Device.HID);
  uint32_t address = 0, irq = 0, dma = 0;
  unsigned io_ranges = 0;
  for (const EFI_ISA_ACPI_RESOURCE* r = list->ResourceItem; r->Type != EfiIsaAcpiResourceEndOfList;
       ++r) {
    if (r->Type == EfiIsaAcpiResourceIo) {
      address = r->StartRange;
      ++io_ranges;
    }
    if (r->Type == EfiIsaAcpiResourceInterrupt) irq = r->StartRange;
    if (r->Type == EfiIsaAcpiResourceDma) dma = r->StartRange;
  }
  EXPECT_EQ(2u, io_ranges);  // 3F0h-3F5h and 3F7h: 3F6h belongs to the IDE channel
  EXPECT_EQ(0x3F0u, address);
  EXPECT_EQ(6u, irq);
  EXPECT_EQ(2u, dma);
}

TEST(DevicePath, IsOneHardwareVendorNodeAndTheEnd) {
  const auto* node = reinterpret_cast<const uint8_t*>(&floppy::kDevicePath);
  EXPECT_EQ(HARDWARE_DEVICE_PATH, node[0]);
  EXPECT_EQ(HW_VENDOR_DP, node[1]);
  EXPECT_EQ(20, node[2] | node[3] << 8);
  EXPECT_EQ(END_DEVICE_PATH_TYPE, node[20]);
  EXPECT_EQ(END_ENTIRE_DEVICE_PATH_SUBTYPE, node[21]);
}

}  // namespace
