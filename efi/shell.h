// The older UEFI Shell's two protocols: the per-image Shell Interface with
// the argument vector, and the shell-wide Shell Environment (version 2).
// Only the members the program touches are named; the rest hold their place.
#pragma once

#include "efi/types.h"

namespace efi {

inline constexpr EFI_GUID SHELL_INTERFACE_PROTOCOL_GUID = {
    0x47C7B223, 0xC42A, 0x11D2, {0x8E, 0x57, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
inline constexpr EFI_GUID SHELL_ENVIRONMENT_PROTOCOL_GUID = {
    0x47C7B221, 0xC42A, 0x11D2, {0x8E, 0x57, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
// The signature that marks the version-2 form of the Shell Environment.
inline constexpr EFI_GUID SHELL_ENVIRONMENT_2_SIGNATURE = {
    0xD2C18636, 0x40E5, 0x4EB5, {0xA3, 0x1B, 0x36, 0x69, 0x5F, 0xD4, 0x2C, 0x87}};

struct EFI_SHELL_INTERFACE {
  EFI_HANDLE ImageHandle;
  void* Info;
  CHAR16** Argv;
  UINTN Argc;
  void* RedirArgv;
  UINTN RedirArgc;
  void* StdIn;
  void* StdOut;
  void* StdErr;
  uint32_t* ArgInfo;
  BOOLEAN EchoOn;
};
static_assert(offsetof(EFI_SHELL_INTERFACE, Argv) == 0x10);
static_assert(offsetof(EFI_SHELL_INTERFACE, Argc) == 0x18);
static_assert(offsetof(EFI_SHELL_INTERFACE, ArgInfo) == 0x48);

using SHELLENV_GET_PROTOCOL_NAME = CHAR16*(EFIAPI*)(const EFI_GUID* protocol, UINTN reserved);
using SHELLENV_DISABLE_PAGE_BREAK = void(EFIAPI*)();
using SHELLENV_SET_KEY_FILTER = void(EFIAPI*)(uint32_t filter);
using SHELLENV_GET_KEY_FILTER = uint32_t(EFIAPI*)();

// Key filter bit of the shell's output pause.
inline constexpr uint32_t kShellKeyFilterOutputPause = 0x2;

struct EFI_SHELL_ENVIRONMENT2 {
  void* Execute;
  void* GetEnv;
  void* GetMap;
  void* AddCommand;
  void* AddProtocol;
  SHELLENV_GET_PROTOCOL_NAME GetProtocolName;
  void* GetCurMap;
  void* FileMetaArg;
  void* FreeFileList;
  void* NewShell;
  void* BatchIsActive;
  void* FreeResources;
  EFI_GUID SESGuid;
  uint32_t MajorVersion;
  uint32_t MinorVersion;
  void* EnablePageBreak;
  SHELLENV_DISABLE_PAGE_BREAK DisablePageBreak;
  void* GetPageBreak;
  SHELLENV_SET_KEY_FILTER SetKeyFilter;
  SHELLENV_GET_KEY_FILTER GetKeyFilter;
};
static_assert(offsetof(EFI_SHELL_ENVIRONMENT2, GetProtocolName) == 40);
static_assert(offsetof(EFI_SHELL_ENVIRONMENT2, SESGuid) == 0x60);
static_assert(offsetof(EFI_SHELL_ENVIRONMENT2, MajorVersion) == 0x70);
static_assert(offsetof(EFI_SHELL_ENVIRONMENT2, DisablePageBreak) == 0x80);
static_assert(offsetof(EFI_SHELL_ENVIRONMENT2, SetKeyFilter) == 0x90);
static_assert(offsetof(EFI_SHELL_ENVIRONMENT2, GetKeyFilter) == 0x98);

}  // namespace efi
