// The command's image as the harness holds it: read once from the boot
// volume, loaded by the firmware for every run.
#pragma once

#include "efi/loaded_image.h"

namespace harness {

using namespace efi;

struct ChildImage {
  uint8_t* bytes;
  UINTN size;
};

// LoadImage from the bytes, with the harness as parent, and the new image's
// Loaded Image protocol. On failure nothing stays loaded.
[[nodiscard]] EFI_STATUS LoadChild(const ChildImage& image, EFI_HANDLE* ret_child,
                                   EFI_LOADED_IMAGE_PROTOCOL** ret_loaded);

}  // namespace harness
