/*
 * Reads a whole file from the volume the harness image was loaded from. The loaded image gives its
 * device handle, that device's simple file system opens the root, and the file is opened
 * read-only. Once opened, the file and the root are both closed whether the read succeeds or not.
 */
#include "tests/firmware/volume.h"

#include "efi/loaded_image.h"
#include "efi/simple_file_system.h"
#include "tests/firmware/harness.h"

namespace harness {

namespace {

EFI_STATUS ReadOpenFile(EFI_FILE_PROTOCOL* file, uint8_t** ret_buffer, UINTN* ret_size) {
  uint64_t size = 0;
  // The size comes from seeking to the end and reading the position back; the file is then rewound
  // to 0.
  EFI_STATUS status = file->SetPosition(file, kFilePositionEnd);
  if (!EFI_ERROR(status)) status = file->GetPosition(file, &size);
  if (!EFI_ERROR(status)) status = file->SetPosition(file, 0);
  if (EFI_ERROR(status)) return status;
  void* block = nullptr;
  // Two extra bytes hold the zero terminators written after the data.
  status = Firmware.boot->AllocatePool(EfiBootServicesData, size + 2, &block);
  if (EFI_ERROR(status)) return status;
  auto* bytes = static_cast<uint8_t*>(block);
  UINTN read = size;
  status = file->Read(file, &read, bytes);
  // A short read counts as a load error, and the block is freed.
  if (!EFI_ERROR(status) && read != size) status = EFI_LOAD_ERROR;
  if (EFI_ERROR(status)) {
    Firmware.boot->FreePool(block);
    return status;
  }
  bytes[size] = 0;
  bytes[size + 1] = 0;
  *ret_buffer = bytes;
  *ret_size = size;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS ReadBootVolumeFile(const CHAR16* name, uint8_t** ret_buffer, UINTN* ret_size) {
  EFI_BOOT_SERVICES* boot = Firmware.boot;
  void* interface = nullptr;
  EFI_STATUS status =
      boot->HandleProtocol(Firmware.image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface);
  if (EFI_ERROR(status)) return status;
  EFI_HANDLE device = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(interface)->DeviceHandle;
  status = boot->HandleProtocol(device, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &interface);
  if (EFI_ERROR(status)) return status;
  auto* volume = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(interface);
  EFI_FILE_PROTOCOL* root = nullptr;
  status = volume->OpenVolume(volume, &root);
  if (EFI_ERROR(status)) return status;
  EFI_FILE_PROTOCOL* file = nullptr;
  status = root->Open(root, &file, name, EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR(status)) {
    status = ReadOpenFile(file, ret_buffer, ret_size);
    file->Close(file);
  }
  root->Close(root);
  return status;
}

}  // namespace harness
