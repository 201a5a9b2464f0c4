/*
 * Loads the command's bytes as a child of the harness image through the firmware's LoadImage, then
 * looks up the new handle's Loaded Image protocol, which the run later needs for the child's base
 * and size.
 */
#include "tests/firmware/child_image.h"

#include "tests/firmware/harness.h"

namespace harness {

EFI_STATUS LoadChild(const ChildImage& image, EFI_HANDLE* ret_child,
                     EFI_LOADED_IMAGE_PROTOCOL** ret_loaded) {
  EFI_BOOT_SERVICES* boot = Firmware.boot;
  *ret_child = nullptr;
  *ret_loaded = nullptr;
  EFI_STATUS status =
      boot->LoadImage(false, Firmware.image, nullptr, image.bytes, image.size, ret_child);
  if (EFI_ERROR(status)) return status;
  void* interface = nullptr;
  status = boot->HandleProtocol(*ret_child, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface);
  if (EFI_ERROR(status)) {
    boot->UnloadImage(*ret_child);
    *ret_child = nullptr;
    return status;
  }
  *ret_loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(interface);
  return EFI_SUCCESS;
}

}  // namespace harness
