// Firmware queries built on the one retry rule for calls that answer
// EFI_BUFFER_TOO_SMALL with the size they need.
#pragma once

#include "runtime/app_globals.h"

namespace mg {

// One step of the retry loop: true when the caller must (re)issue its call
// with `buffer`, which then holds a new zero-filled block of `size` bytes;
// false when the loop is over (buffer kept on success, freed on error).
[[nodiscard]] bool GrowBufferStep(efi::EFI_STATUS* status, void** buffer, efi::UINTN size);

// The variable's data in a pool block the caller frees, or null.
[[nodiscard]] void* ReadGlobalVariable(const efi::CHAR16* name, const efi::EFI_GUID* vendor,
                                       efi::UINTN* ret_size);

// The handles that match, in a pool block the caller frees.
efi::EFI_STATUS ListHandlesByProtocol(efi::EFI_LOCATE_SEARCH_TYPE search_type,
                                      const efi::EFI_GUID* protocol, void* search_key,
                                      efi::UINTN* ret_count, efi::EFI_HANDLE** ret_buffer);

// The protocol's interface on the first handle that yields one.
efi::EFI_STATUS FindProtocolInstance(const efi::EFI_GUID* protocol, void** ret_interface);

}  // namespace mg
