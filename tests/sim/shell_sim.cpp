/*
 * Builds the shell protocols that tests install on an image: the shell interface with argv and
 * argument info, a shell environment whose functions log to the global shell_log, and shell
 * parameters. The vector and each string are separate firmware pool blocks, so the fixture's leak
 * check sees them. NullArgument, DropVector and DropArgumentInfo free blocks through boot services
 * to shape damaged records. ShellParameters keeps a snapshot and the original string pointers so
 * Untouched can tell whether the code under test changed its record.
 */
#include "tests/sim/shell_sim.h"

namespace sim {

// The environment callbacks get no pointer to their table, so their state lives in this one global
// shared by every environment made here.
ShellEnvironmentLog shell_log;

namespace {

void EFIAPI DisablePageBreak() { ++shell_log.page_break_calls; }

uint32_t EFIAPI GetKeyFilter() { return shell_log.key_filter; }

void EFIAPI SetKeyFilter(uint32_t filter) {
  shell_log.key_filter = filter;
  shell_log.key_filter_writes.push_back(filter);
}

CHAR16* EFIAPI GetProtocolName(const EFI_GUID* protocol, UINTN) {
  ++shell_log.protocol_name_calls;
  // First matching GUID wins; the returned pointer is into the stored name, so it is valid only
  // while that entry stays in shell_log.
  for (auto& [guid, name] : shell_log.protocol_names) {
    if (guid == *protocol) return name.data();
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<EFI_SHELL_ENVIRONMENT2> MakeShellEnvironment(uint32_t major_version,
                                                             bool version2_signature) {
  auto environment = std::make_unique<EFI_SHELL_ENVIRONMENT2>();
  environment->SESGuid = SHELL_ENVIRONMENT_2_SIGNATURE;
  // Flipping the GUID's last byte makes the signature differ from the version-2 one.
  if (!version2_signature) environment->SESGuid.Data4[7] ^= 0xFF;
  environment->MajorVersion = major_version;
  environment->DisablePageBreak = DisablePageBreak;
  environment->GetKeyFilter = GetKeyFilter;
  environment->SetKeyFilter = SetKeyFilter;
  environment->GetProtocolName = GetProtocolName;
  return environment;
}

ShellInterface::ShellInterface(Firmware& firmware, const std::vector<std::u16string>& arguments)
    : firmware(firmware) {
  record.Argc = arguments.size();
  record.Argv = static_cast<CHAR16**>(firmware.Allocate(arguments.size() * sizeof(CHAR16*)));
  record.ArgInfo = static_cast<uint32_t*>(firmware.Allocate(arguments.size() * sizeof(uint32_t)));
  for (size_t i = 0; i < arguments.size(); ++i) {
    const size_t size = (arguments[i].size() + 1) * sizeof(CHAR16);
    record.Argv[i] = static_cast<CHAR16*>(firmware.Allocate(size));
    std::memcpy(record.Argv[i], arguments[i].c_str(), size);
    record.ArgInfo[i] = 0x100 + static_cast<uint32_t>(i);  // tells the entries apart
  }
}

// Freed through boot services so the firmware's block count sees it; Argc is unchanged and the
// slot reads as null.
void ShellInterface::NullArgument(size_t index) {
  if (record.Argv[index] != nullptr) firmware.boot_services()->FreePool(record.Argv[index]);
  record.Argv[index] = nullptr;
}

void ShellInterface::DropArgumentInfo() {
  if (record.ArgInfo != nullptr) firmware.boot_services()->FreePool(record.ArgInfo);
  record.ArgInfo = nullptr;
}

// Argc is left as it was, but Arguments and Blocks see no strings once Argv is null.
void ShellInterface::DropVector() {
  if (record.Argv == nullptr) return;
  for (UINTN i = 0; i < record.Argc; ++i) NullArgument(i);
  firmware.boot_services()->FreePool(record.Argv);
  record.Argv = nullptr;
}

std::vector<std::u16string> ShellInterface::Arguments() const {
  std::vector<std::u16string> arguments;
  for (UINTN i = 0; record.Argv != nullptr && i < record.Argc; ++i)
    arguments.emplace_back(record.Argv[i] != nullptr ? record.Argv[i] : u"");
  return arguments;
}

std::vector<uint32_t> ShellInterface::ArgumentInfo() const {
  return std::vector<uint32_t>(record.ArgInfo, record.ArgInfo + record.Argc);
}

// The pool blocks the record still points at, so tests can check which ones the code freed or
// kept.
std::vector<const void*> ShellInterface::Blocks() const {
  std::vector<const void*> blocks;
  if (record.Argv != nullptr) blocks.push_back(record.Argv);
  if (record.ArgInfo != nullptr) blocks.push_back(record.ArgInfo);
  for (UINTN i = 0; record.Argv != nullptr && i < record.Argc; ++i) {
    if (record.Argv[i] != nullptr) blocks.push_back(record.Argv[i]);
  }
  return blocks;
}

Shell::Shell(Firmware& firmware, EFI_HANDLE image, const std::vector<std::u16string>& arguments)
    : shell_interface(firmware, arguments), environment(MakeShellEnvironment()) {
  // Both protocols go on the image handle itself.
  firmware.Install(image, SHELL_INTERFACE_PROTOCOL_GUID, &shell_interface.record);
  firmware.Install(image, SHELL_ENVIRONMENT_PROTOCOL_GUID, environment.get());
}

ShellParameters::ShellParameters(Firmware& firmware, EFI_HANDLE image,
                                 const std::vector<std::u16string>& arguments)
    : firmware_(firmware), arguments_(arguments) {
  record.Argc = arguments.size();
  record.Argv = static_cast<CHAR16**>(firmware.Allocate(arguments.size() * sizeof(CHAR16*)));
  for (size_t i = 0; i < arguments.size(); ++i) {
    const size_t size = (arguments[i].size() + 1) * sizeof(CHAR16);
    record.Argv[i] = static_cast<CHAR16*>(firmware.Allocate(size));
    std::memcpy(record.Argv[i], arguments[i].c_str(), size);
  }
  // vector_ keeps the original string pointers and made_ a byte copy of the record as built, for
  // Untouched to compare against.
  vector_.assign(record.Argv, record.Argv + record.Argc);
  made_ = record;
  firmware.Install(image, EFI_SHELL_PARAMETERS_PROTOCOL_GUID, &record);
}

std::vector<const void*> ShellParameters::Blocks() const {
  std::vector<const void*> blocks;
  if (made_.Argv != nullptr) blocks.push_back(made_.Argv);
  for (CHAR16* string : vector_) {
    if (string != nullptr) blocks.push_back(string);
  }
  return blocks;
}

// True only when the record matches its snapshot byte for byte, each Argv slot still holds its
// original pointer, and each remaining string still reads as its original text.
bool ShellParameters::Untouched() const {
  if (std::memcmp(&record, &made_, sizeof record) != 0) return false;
  for (size_t i = 0; record.Argv != nullptr && i < vector_.size(); ++i) {
    if (record.Argv[i] != vector_[i]) return false;
    if (vector_[i] != nullptr && arguments_[i] != record.Argv[i]) return false;
  }
  return true;
}

void ShellParameters::NullArgument(size_t index) {
  if (record.Argv[index] != nullptr) firmware_.boot_services()->FreePool(record.Argv[index]);
  record.Argv[index] = nullptr;
  vector_[index] = nullptr;
}

// Only shrinks; the snapshot is retaken so Untouched accepts the new count, while strings past it
// stay in vector_ and Blocks.
void ShellParameters::CountOnly(size_t count) {
  if (count >= record.Argc) return;
  record.Argc = count;
  made_ = record;
}

// Frees every string, then the vector, and retakes the snapshot so Untouched treats the emptied
// record as the baseline.
void ShellParameters::DropVector() {
  if (record.Argv == nullptr) return;
  for (size_t i = 0; i < vector_.size(); ++i) NullArgument(i);
  firmware_.boot_services()->FreePool(record.Argv);
  record.Argv = nullptr;
  made_ = record;
  vector_.clear();
}

}  // namespace sim
