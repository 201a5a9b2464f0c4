/*
 * Implements the simulated firmware. The constructor fills the boot and runtime service tables
 * with static entry points and registers the one instance in a file-level pointer, which each
 * entry point reaches through Current(). Installed protocols are entries of handle, GUID,
 * interface and refusal status, kept in install order and searched linearly, so lookups return the
 * first match. Pool blocks come from malloc and are tracked by address with their size and type
 * until FreePool or the destructor releases them. Test settings such as refusals, open, install
 * and allocation failures and overstated sizes are consulted inside the entry points, and Exit
 * jumps back into Run.
 */
#include "tests/sim/firmware.h"

#include <cstdio>
#include <cstdlib>

#include "efi/device_path.h"
#include "runtime/app_globals.h"
#include "runtime/collation.h"
#include "tests/sim/shell_sim.h"

namespace sim {

namespace {

// Set by the constructor, which aborts if another instance is live, and cleared by the destructor.
Firmware* current = nullptr;

std::string GuidKey(const EFI_GUID& guid) {
  // The raw GUID bytes form half of the variable map key, so a lookup must match both the name and
  // the vendor.
  return std::string(reinterpret_cast<const char*>(&guid), sizeof guid);
}

EFI_STATUS EFIAPI ConsoleOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text) {
  // The cast holds because the protocol is Console's first member, as the constructor's
  // static_assert checks.
  auto* console = reinterpret_cast<Console*>(self);
  // The attribute in force at the time is kept with each piece, so Runs can group output by
  // attribute.
  console->segments.push_back({text, static_cast<UINTN>(console->mode.Attribute)});
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConsoleSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute) {
  auto* console = reinterpret_cast<Console*>(self);
  console->attribute_calls.push_back(attribute);
  // Updating the mode makes later OutputString calls record the new attribute.
  console->mode.Attribute = static_cast<int32_t>(attribute);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConsoleSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column,
                                           UINTN row) {
  reinterpret_cast<Console*>(self)->cursor_moves.emplace_back(column, row);
  return EFI_SUCCESS;
}

}  // namespace

bool operator==(const EFI_GUID& a, const EFI_GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Console::Console() {
  // The console entry points cast the protocol pointer back to Console, which works only at offset
  // 0.
  static_assert(offsetof(Console, protocol) == 0);
  protocol.OutputString = ConsoleOutputString;
  protocol.SetAttribute = ConsoleSetAttribute;
  protocol.SetCursorPosition = ConsoleSetCursorPosition;
  protocol.Mode = &mode;
  // Text written before any SetAttribute call is recorded with this starting attribute.
  mode.Attribute = 0x07;
}

std::u16string Console::Text() const {
  std::u16string text;
  for (const ConsoleSegment& segment : segments) text += segment.text;
  return text;
}

// Segments ("a", 7), ("", 15) and ("b", 7) give one run ("ab", 7), because the empty piece is
// skipped before attributes are compared.
std::vector<ConsoleSegment> Console::Runs() const {
  std::vector<ConsoleSegment> runs;
  for (const ConsoleSegment& segment : segments) {
    if (segment.text.empty()) continue;
    if (!runs.empty() && runs.back().attribute == segment.attribute) {
      runs.back().text += segment.text;
    } else {
      runs.push_back(segment);
    }
  }
  return runs;
}

Firmware::Firmware() {
  if (current != nullptr) {
    std::fprintf(stderr, "only one simulated firmware at a time\n");
    std::abort();
  }
  current = this;
  // Only these services are set; every other table pointer stays null from the tables'
  // value-initialisation.
  boot_services_.AllocatePool = AllocatePool;
  boot_services_.FreePool = FreePool;
  boot_services_.HandleProtocol = HandleProtocol;
  boot_services_.LocateHandle = LocateHandle;
  boot_services_.LocateHandleBuffer = LocateHandleBuffer;
  boot_services_.LocateProtocol = LocateProtocol;
  boot_services_.OpenProtocol = OpenProtocol;
  boot_services_.InstallProtocolInterface = InstallProtocolInterface;
  boot_services_.UninstallProtocolInterface = UninstallProtocolInterface;
  boot_services_.InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces;
  boot_services_.Exit = Exit;
  boot_services_.GetNextMonotonicCount = GetNextMonotonicCount;
  runtime_services_.GetVariable = GetVariable;
  system_table_.BootServices = &boot_services_;
  system_table_.RuntimeServices = &runtime_services_;
  system_table_.ConOut = &console.protocol;
  // Each run of an image starts with the runtime's process-wide values in their initial state.
  mg::AppGlobals = {};
  mg::CurrentCollation = &mg::FallbackCollation;
  shell_log = {};
}

Firmware::~Firmware() {
  // Releases blocks the code under test never freed, so a leaking test does not leak in the host
  // process.
  for (auto& [block, info] : blocks_) std::free(const_cast<void*>(block));
  current = nullptr;
  mg::AppGlobals = {};
  // A bound interface belonged to this firmware; it must not outlive it.
  mg::CurrentCollation = &mg::FallbackCollation;
}

Firmware& Firmware::Current() {
  if (current == nullptr) {
    std::fprintf(stderr, "firmware service called with no simulated firmware\n");
    std::abort();
  }
  return *current;
}

EFI_HANDLE Firmware::NewHandle() {
  // Each handle is the address of a distinct heap byte owned here, so handles stay unique and
  // valid until the firmware is destroyed.
  handles_.push_back(std::make_unique<uint8_t>(0));
  return handles_.back().get();
}

void Firmware::Install(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface) {
  // No duplicate check is made here, unlike InstallProtocolInterface; Find then sees only the
  // first matching entry.
  entries_.push_back({handle, protocol, interface, EFI_SUCCESS});
}

void Firmware::Uninstall(EFI_HANDLE handle, const EFI_GUID& protocol) {
  std::erase_if(entries_,
                [&](const Entry& e) { return e.handle == handle && e.protocol == protocol; });
}

void Firmware::Refuse(EFI_HANDLE handle, const EFI_GUID& protocol, EFI_STATUS status) {
  for (Entry& e : entries_) {
    // Every matching entry is changed, so the refusal also covers duplicates.
    if (e.handle == handle && e.protocol == protocol) e.refusal = status;
  }
}

void Firmware::FailOpen(EFI_HANDLE handle, EFI_STATUS status) { open_failures_[handle] = status; }

void Firmware::FailInstall(const EFI_GUID& protocol, EFI_STATUS status) {
  install_failures_[protocol] = status;
}

std::vector<EFI_GUID> Firmware::ProtocolsOn(EFI_HANDLE handle) const {
  std::vector<EFI_GUID> protocols;
  for (const Entry& e : entries_) {
    if (e.handle == handle) protocols.push_back(e.protocol);
  }
  return protocols;
}

std::vector<EFI_HANDLE> Firmware::HandlesInUse() const {
  std::vector<EFI_HANDLE> handles;
  for (const auto& handle : handles_) {
    // A handle whose protocols were all uninstalled is left out.
    if (!ProtocolsOn(handle.get()).empty()) handles.push_back(handle.get());
  }
  return handles;
}

EFI_HANDLE Firmware::NewImageHandle(uint32_t image_data_type) {
  EFI_HANDLE handle = NewHandle();
  // The Loaded Image protocol lives as long as the firmware, and its SystemTable points at this
  // firmware's table.
  loaded_images_.push_back(std::make_unique<EFI_LOADED_IMAGE_PROTOCOL>());
  loaded_images_.back()->ImageDataType = image_data_type;
  loaded_images_.back()->SystemTable = &system_table_;
  Install(handle, EFI_LOADED_IMAGE_PROTOCOL_GUID, loaded_images_.back().get());
  return handle;
}

std::vector<const void*> Firmware::LiveBlocks() const {
  std::vector<const void*> live;
  for (const auto& [block, info] : blocks_) live.push_back(block);
  return live;
}

void* Firmware::Allocate(size_t size) {
  void* block = nullptr;
  // Going through AllocatePool counts the block and consumes any armed allocation failure, which
  // aborts the test here.
  if (AllocatePool(EfiBootServicesData, size, &block) != EFI_SUCCESS) std::abort();
  return block;
}

void Firmware::SetVariable(const std::u16string& name, const EFI_GUID& vendor,
                           const std::vector<uint8_t>& data) {
  // Setting a name and vendor again replaces the old data.
  variables_[{name, GuidKey(vendor)}] = data;
}

void Firmware::SetVariable(const std::u16string& name, const EFI_GUID& vendor,
                           const std::string& text) {
  // The text's bytes are stored without a terminator.
  SetVariable(name, vendor, std::vector<uint8_t>(text.begin(), text.end()));
}

const Firmware::Entry* Firmware::Find(EFI_HANDLE handle, const EFI_GUID& protocol) const {
  for (const Entry& e : entries_) {
    if (e.handle == handle && e.protocol == protocol) return &e;
  }
  return nullptr;
}

std::vector<EFI_HANDLE> Firmware::HandlesWith(const EFI_GUID& protocol) const {
  std::vector<EFI_HANDLE> handles;
  for (const Entry& e : entries_) {
    if (e.protocol == protocol) handles.push_back(e.handle);
  }
  return handles;
}

// As the DXE core does: a null *handle asks for a new handle; a protocol
// is on a handle once at most.
EFI_STATUS EFIAPI Firmware::InstallProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol,
                                                     uint32_t interface_type, void* interface) {
  Firmware& fw = Current();
  // The injected failure is checked before the duplicate check, so FailInstall wins even for a
  // protocol already present.
  if (handle == nullptr || protocol == nullptr || interface_type != 0) return EFI_INVALID_PARAMETER;
  if (auto it = fw.install_failures_.find(*protocol); it != fw.install_failures_.end()) {
    return it->second;
  }
  if (*handle != nullptr && fw.Find(*handle, *protocol) != nullptr) return EFI_INVALID_PARAMETER;
  // A new handle is made only after every check has passed, so a failing call leaves the handle
  // database unchanged.
  if (*handle == nullptr) *handle = fw.NewHandle();
  fw.Install(*handle, *protocol, interface);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Firmware::UninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                       void* interface) {
  Firmware& fw = Current();
  const Entry* entry = fw.Find(handle, *protocol);
  // The interface pointer must also be the installed one, or nothing is removed.
  if (entry == nullptr || entry->interface != interface) return EFI_NOT_FOUND;
  fw.Uninstall(handle, *protocol);
  return EFI_SUCCESS;
}

namespace {

size_t DevicePathSize(const void* path) {
  const auto* node = static_cast<const uint8_t*>(path);
  size_t size = 0;
  for (;;) {
    const size_t length = node[size + 2] | node[size + 3] << 8;
    // Also ends the walk, since a length under 4 would not move past the node.
    if (length < 4) return 0;  // malformed: matches nothing
    size += length;
    // The node just added starts at size - length; a 12-byte node and a 4-byte end node give 16.
    if (node[size - length] == END_DEVICE_PATH_TYPE &&
        node[size - length + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return size;
    }
  }
}

}  // namespace

EFI_HANDLE Firmware::HandleWithDevicePath(const void* device_path) const {
  const size_t size = DevicePathSize(device_path);
  for (const Entry& e : entries_) {
    // Only Device Path entries are compared, byte for byte including the end node; a malformed
    // path of size 0 matches none.
    if (!(e.protocol == EFI_DEVICE_PATH_PROTOCOL_GUID) || size == 0) continue;
    if (DevicePathSize(e.interface) == size && std::memcmp(e.interface, device_path, size) == 0) {
      return e.handle;
    }
  }
  return nullptr;
}

// As the DXE core does: a device path already on a handle is refused with
// EFI_ALREADY_STARTED; a failed step uninstalls the steps before it and
// gives the caller's handle back as it was.
EFI_STATUS EFIAPI Firmware::InstallMultipleProtocolInterfaces(EFI_HANDLE* handle, ...) {
  Firmware& fw = Current();
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<std::pair<const EFI_GUID*, void*>> pairs;
  __builtin_ms_va_list args;
  // EFIAPI variadic functions use the Microsoft x64 calling convention, hence the ms_va_*
  // builtins.
  __builtin_ms_va_start(args, handle);
  for (;;) {
    const auto* protocol = __builtin_va_arg(args, const EFI_GUID*);
    // Pairs of GUID and interface are read until a null GUID pointer.
    if (protocol == nullptr) break;
    pairs.emplace_back(protocol, __builtin_va_arg(args, void*));
  }
  __builtin_ms_va_end(args);

  // The device path check runs before any install, so refusing it leaves nothing to undo.
  for (const auto& [protocol, interface] : pairs) {
    if (*protocol == EFI_DEVICE_PATH_PROTOCOL_GUID &&
        fw.HandleWithDevicePath(interface) != nullptr) {
      return EFI_ALREADY_STARTED;
    }
  }
  // Kept so a failure can restore the caller's handle, including null when a new handle was made.
  const EFI_HANDLE given = *handle;
  // On a failure the earlier steps are uninstalled in reverse: a failure at step 2 removes steps 1
  // and then 0. A handle made by the first step then carries no protocols, so HandlesInUse leaves
  // it out.
  for (size_t i = 0; i < pairs.size(); ++i) {
    const EFI_STATUS status = InstallProtocolInterface(handle, pairs[i].first, 0, pairs[i].second);
    if (status == EFI_SUCCESS) continue;
    while (i-- > 0) UninstallProtocolInterface(*handle, pairs[i].first, pairs[i].second);
    *handle = given;
    return status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Firmware::AllocatePool(uint32_t type, UINTN size, void** buffer) {
  Firmware& fw = Current();
  // Failing calls are counted too, which FailAllocationsFrom relies on.
  ++fw.allocations;
  // FailAllocation(1) makes the next call take the countdown to 0 and fail once.
  // FailAllocationsFrom(2) with 3 calls made sets the threshold to 5, so the fifth call and every
  // later one fail.
  const bool fail = (fw.fail_countdown_ > 0 && --fw.fail_countdown_ == 0) ||
                    (fw.fail_from_ > 0 && fw.allocations >= fw.fail_from_);
  if (fail) return EFI_OUT_OF_RESOURCES;
  // Fresh pool is not zeroed in firmware either: fill it so that code which
  // relies on zeros it never wrote shows up.
  void* block = std::malloc(size == 0 ? 1 : size);
  // A zero-size request still gets one byte and a distinct address, while the map records the size
  // asked for.
  std::memset(block, 0xAF, size == 0 ? 1 : size);
  fw.blocks_[block] = {size, type};
  *buffer = block;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Firmware::FreePool(void* buffer) {
  Firmware& fw = Current();
  auto it = fw.blocks_.find(buffer);
  // Null, unknown and already freed blocks are counted in bad_frees and left alone.
  if (buffer == nullptr || it == fw.blocks_.end()) {
    ++fw.bad_frees;
    return EFI_INVALID_PARAMETER;
  }
  ++fw.frees;
  std::free(buffer);
  fw.blocks_.erase(it);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Firmware::HandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                           void** interface) {
  const Entry* e = Current().Find(handle, *protocol);
  if (e == nullptr) return EFI_UNSUPPORTED;
  // The entry exists but answers with its refusal; LocateHandle ignores refusals.
  if (e->refusal != EFI_SUCCESS) return e->refusal;
  *interface = e->interface;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Firmware::LocateHandle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol,
                                         void*, UINTN* size, EFI_HANDLE* buffer) {
  Firmware& fw = Current();
  // The size passed in is recorded before any check, so tests see both the probing call and the
  // retry.
  fw.locate_handle_sizes.push_back(*size);
  if (type != ByProtocol) return EFI_UNSUPPORTED;
  const std::vector<EFI_HANDLE> handles = fw.HandlesWith(*protocol);
  if (handles.empty()) return EFI_NOT_FOUND;
  const UINTN needed = handles.size() * sizeof(EFI_HANDLE);
  // always_too_small forces this answer even for a large enough buffer.
  if (*size < needed || fw.always_too_small) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *size = needed + fw.locate_handle_overstatement;
  // Only the needed bytes are copied; the overstatement changes only the reported size.
  std::memcpy(buffer, handles.data(), needed);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Firmware::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type,
                                               const EFI_GUID* protocol, void*, UINTN* count,
                                               EFI_HANDLE** buffer) {
  Firmware& fw = Current();
  ++fw.locate_handle_buffer_calls;
  if (type != ByProtocol) return EFI_UNSUPPORTED;
  const std::vector<EFI_HANDLE> handles = fw.HandlesWith(*protocol);
  if (handles.empty()) return EFI_NOT_FOUND;
  // Reports the count but hands back no buffer and allocates nothing.
  if (fw.handle_buffer_missing) {
    *count = handles.size();
    *buffer = nullptr;
    return EFI_SUCCESS;
  }
  void* block = nullptr;
  // Allocating through AllocatePool makes injected failures apply, and the caller must release the
  // list with FreePool.
  const EFI_STATUS status =
      AllocatePool(EfiBootServicesData, handles.size() * sizeof(EFI_HANDLE), &block);
  if (status != EFI_SUCCESS) return status;
  std::memcpy(block, handles.data(), handles.size() * sizeof(EFI_HANDLE));
  *count = handles.size();
  *buffer = static_cast<EFI_HANDLE*>(block);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Firmware::LocateProtocol(const EFI_GUID* protocol, void*, void** interface) {
  Firmware& fw = Current();
  ++fw.locate_protocol_calls;
  for (const Entry& e : fw.entries_) {
    // Refused entries are skipped, so a later entry for the same protocol can answer.
    if (e.protocol == *protocol && e.refusal == EFI_SUCCESS) {
      *interface = e.interface;
      return EFI_SUCCESS;
    }
  }
  *interface = nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI Firmware::OpenProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                         void** interface, EFI_HANDLE agent, EFI_HANDLE controller,
                                         uint32_t attributes) {
  Firmware& fw = Current();
  // The call is recorded even when it then fails.
  fw.open_protocol_calls.push_back({handle, *protocol, agent, controller, attributes});
  // An injected open failure wins over the handle's entries; otherwise the answer is
  // HandleProtocol's, refusals included.
  if (auto it = fw.open_failures_.find(handle); it != fw.open_failures_.end()) return it->second;
  return HandleProtocol(handle, protocol, interface);
}

EFI_STATUS EFIAPI Firmware::Exit(EFI_HANDLE, EFI_STATUS status, UINTN, CHAR16*) {
  Firmware& fw = Current();
  // Outside Run no setjmp target is armed, so there is nowhere to jump.
  if (!fw.exit_armed_) {
    std::fprintf(stderr, "Exit called outside Firmware::Run\n");
    std::abort();
  }
  fw.exit_status_ = status;
  // Run's setjmp then returns nonzero and Run reports an exit with this status.
  std::longjmp(fw.exit_jump_, 1);
}

EFI_STATUS EFIAPI Firmware::GetNextMonotonicCount(uint64_t* count) {
  *count = Current().monotonic_count++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Firmware::GetVariable(const CHAR16* name, const EFI_GUID* vendor, uint32_t*,
                                        UINTN* size, void* data) {
  Firmware& fw = Current();
  ++fw.get_variable_calls;
  auto it = fw.variables_.find({std::u16string(name), GuidKey(*vendor)});
  if (it == fw.variables_.end()) return EFI_NOT_FOUND;
  const std::vector<uint8_t>& value = it->second;
  // A too-small buffer gets the needed size back; success reports the size plus
  // variable_overstatement.
  if (*size < value.size() || fw.always_too_small) {
    *size = value.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  *size = value.size() + fw.variable_overstatement;
  // An empty value copies nothing, so its data pointer is never touched.
  if (!value.empty()) std::memcpy(data, value.data(), value.size());
  return EFI_SUCCESS;
}

}  // namespace sim
