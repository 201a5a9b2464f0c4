// Firmware queries built on the one retry rule for calls that answer
// EFI_BUFFER_TOO_SMALL with the size they need.
#pragma once

#include "runtime/app_globals.h"

namespace mg {

// One step of the retry loop: true when the caller must (re)issue its call
// with `buffer`, which then holds a new zero-filled block of `size` bytes;
// false when the loop is over (buffer kept on success, freed on error).
[[nodiscard]] bool GrowBufferStep(EFI_STATUS* status, void** buffer, UINTN size);

// The variable's data in a pool block the caller frees, or null.
[[nodiscard]] void* ReadGlobalVariable(const CHAR16* name, const EFI_GUID* vendor, UINTN* ret_size);

// The handles that match, in a pool block the caller frees.
EFI_STATUS ListHandlesByProtocol(EFI_LOCATE_SEARCH_TYPE search_type, const EFI_GUID* protocol,
                                 void* search_key, UINTN* ret_count, EFI_HANDLE** ret_buffer);

// The protocol's interface on the first handle that yields one.
EFI_STATUS FindProtocolInstance(const EFI_GUID* protocol, void** ret_interface);

}  // namespace mg
