// The older UEFI Shell as the command meets it: a Shell Interface with an
// argument vector in pool, and version-2 Shell Environment records.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "efi/shell.h"
#include "efi/shell_parameters.h"
#include "tests/sim/firmware.h"

namespace sim {

// Shell Environment functions take no interface pointer, so what they do
// is kept shell-wide, here.
struct ShellEnvironmentLog {
  uint32_t key_filter = 0;
  std::vector<uint32_t> key_filter_writes;
  int page_break_calls = 0;
  // Names that GetProtocolName answers; any other GUID gets null.
  std::vector<std::pair<EFI_GUID, std::u16string>> protocol_names;
  int protocol_name_calls = 0;
};
extern ShellEnvironmentLog shell_log;

// A Shell Environment record; version-2 signature unless told otherwise.
std::unique_ptr<EFI_SHELL_ENVIRONMENT2> MakeShellEnvironment(uint32_t major_version = 2,
                                                             bool version2_signature = true);

// A Shell Interface whose vector, strings and argument-info array are pool
// blocks of the simulated firmware, as a shell would leave them.
struct ShellInterface {
  EFI_SHELL_INTERFACE record{};

  Firmware& firmware;

  ShellInterface(Firmware& firmware, const std::vector<std::u16string>& arguments);
  // Shells that hand over less than they say: a null vector entry, no
  // argument-info array, no vector at all (the count stays).
  void NullArgument(size_t index);
  void DropArgumentInfo();
  void DropVector();
  std::vector<std::u16string> Arguments() const;
  std::vector<uint32_t> ArgumentInfo() const;
  // The pool blocks the shell's record holds now.
  std::vector<const void*> Blocks() const;
};

// A whole shell around one image: its Shell Interface and a qualifying
// Shell Environment on the image handle.
struct Shell {
  ShellInterface shell_interface;
  std::unique_ptr<EFI_SHELL_ENVIRONMENT2> environment;

  Shell(Firmware& firmware, EFI_HANDLE image, const std::vector<std::u16string>& arguments);
};

// Today's shell (2.x) as the command meets it: only a Shell Parameters
// record on the image handle, with a vector and strings the shell owns.
struct ShellParameters {
  EFI_SHELL_PARAMETERS_PROTOCOL record{};

  ShellParameters(Firmware& firmware, EFI_HANDLE image,
                  const std::vector<std::u16string>& arguments);
  // The pool blocks the shell's record holds.
  std::vector<const void*> Blocks() const;
  // The record, vector and strings are as the shell made them.
  bool Untouched() const;
  // A shell that hands over less than it says: a null vector entry, no
  // vector at all (the count stays).
  void NullArgument(size_t index);
  void DropVector();
  // A count below the vector's size (a larger one cannot be told from the
  // vector and is not made).
  void CountOnly(size_t count);

 private:
  Firmware& firmware_;
  EFI_SHELL_PARAMETERS_PROTOCOL made_{};
  std::vector<CHAR16*> vector_;
  std::vector<std::u16string> arguments_;
};

}  // namespace sim
