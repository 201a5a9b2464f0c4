// The simulated firmware every host test runs against: a handle database,
// pool with accounting, variables, a monotonic counter, a recording console
// and an Exit that never returns to its caller. Protocols are added by
// installing an interface on a handle, so each simulated protocol lives in a
// file of its own and needs nothing here but Install().
#pragma once

#include <csetjmp>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "efi/loaded_image.h"
#include "efi/system_table.h"

namespace sim {

using namespace efi;

// GUIDs as map keys.
struct GuidLess {
  bool operator()(const EFI_GUID& a, const EFI_GUID& b) const {
    return std::memcmp(&a, &b, sizeof a) < 0;
  }
};
bool operator==(const EFI_GUID& a, const EFI_GUID& b);

struct ConsoleSegment {
  std::u16string text;
  UINTN attribute;
};

// A text console that keeps every OutputString call with the attribute in
// force, every attribute switch and every cursor move.
struct Console {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL protocol{};
  SIMPLE_TEXT_OUTPUT_MODE mode{};
  std::vector<ConsoleSegment> segments;
  std::vector<UINTN> attribute_calls;
  std::vector<std::pair<UINTN, UINTN>> cursor_moves;

  Console();
  // Everything written, joined.
  std::u16string Text() const;
  // Everything written, with runs of one attribute joined, empty pieces left out.
  std::vector<ConsoleSegment> Runs() const;
};

struct OpenProtocolCall {
  EFI_HANDLE handle;
  EFI_GUID protocol;
  EFI_HANDLE agent;
  EFI_HANDLE controller;
  uint32_t attributes;
};

class Firmware {
 public:
  Firmware();
  ~Firmware();
  Firmware(const Firmware&) = delete;
  Firmware& operator=(const Firmware&) = delete;

  // The one instance the firmware entry points reach.
  static Firmware& Current();

  EFI_SYSTEM_TABLE* system_table() { return &system_table_; }
  EFI_BOOT_SERVICES* boot_services() { return &boot_services_; }
  EFI_RUNTIME_SERVICES* runtime_services() { return &runtime_services_; }

  // Handle database. Handles are returned in the order they were made.
  EFI_HANDLE NewHandle();
  void Install(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface);
  void Uninstall(EFI_HANDLE handle, const EFI_GUID& protocol);
  // HandleProtocol/LocateProtocol refuse this protocol on this handle with
  // `status`, although LocateHandle still lists it.
  void Refuse(EFI_HANDLE handle, const EFI_GUID& protocol, EFI_STATUS status);
  // OpenProtocol fails on this handle with `status`.
  void FailOpen(EFI_HANDLE handle, EFI_STATUS status);
  // The boot services' InstallProtocolInterface, and each step of
  // InstallMultipleProtocolInterfaces, fail for this protocol with `status`.
  void FailInstall(const EFI_GUID& protocol, EFI_STATUS status);
  // Every protocol on this handle.
  std::vector<EFI_GUID> ProtocolsOn(EFI_HANDLE handle) const;
  // Every handle with at least one protocol, in the order they were made.
  std::vector<EFI_HANDLE> HandlesInUse() const;
  // An image handle carrying a Loaded Image protocol with this data type.
  EFI_HANDLE NewImageHandle(uint32_t image_data_type = EfiLoaderData);

  // Pool.
  size_t LiveBlockCount() const { return blocks_.size(); }
  bool IsLive(const void* block) const { return blocks_.count(block) != 0; }
  size_t BlockSize(const void* block) const { return blocks_.at(block).size; }
  uint32_t BlockType(const void* block) const { return blocks_.at(block).type; }
  std::vector<const void*> LiveBlocks() const;
  // Makes the allocation `n` calls from now fail (1 = the next one).
  void FailAllocation(int n) { fail_countdown_ = n; }
  // Makes every allocation from the `n`-th one on fail.
  void FailAllocationsFrom(int n) { fail_from_ = allocations + n; }
  // A pool block filled by the caller, as firmware would hand it over.
  void* Allocate(size_t size);
  int allocations = 0;
  int frees = 0;
  int bad_frees = 0;  // FreePool of a null or unknown block

  // Variables.
  void SetVariable(const std::u16string& name, const EFI_GUID& vendor,
                   const std::vector<uint8_t>& data);
  void SetVariable(const std::u16string& name, const EFI_GUID& vendor, const std::string& text);
  int get_variable_calls = 0;

  // Answers that lie. A successful LocateHandle or GetVariable reports this
  // many bytes more than it wrote.
  UINTN locate_handle_overstatement = 0;
  UINTN variable_overstatement = 0;
  // LocateHandle and GetVariable answer EFI_BUFFER_TOO_SMALL with the size
  // they need, whatever buffer they are given.
  bool always_too_small = false;
  // LocateHandleBuffer answers success and its count with a null buffer.
  bool handle_buffer_missing = false;

  // The next value GetNextMonotonicCount hands out.
  uint64_t monotonic_count = 1;

  // Runs `body` as an image would run: when it calls Exit, Run returns at
  // once with exited set and the status passed to Exit.
  struct RunResult {
    bool exited;
    EFI_STATUS status;
  };
  template <typename Body>
  RunResult Run(Body&& body) {
    if (setjmp(exit_jump_) == 0) {
      exit_armed_ = true;
      const EFI_STATUS status = body();
      exit_armed_ = false;
      return {false, status};
    }
    exit_armed_ = false;
    return {true, exit_status_};
  }

  Console console;
  std::vector<UINTN> locate_handle_sizes;  // buffer size passed to each LocateHandle
  std::vector<OpenProtocolCall> open_protocol_calls;
  int locate_handle_buffer_calls = 0;
  int locate_protocol_calls = 0;

 private:
  struct Entry {
    EFI_HANDLE handle;
    EFI_GUID protocol;
    void* interface;
    EFI_STATUS refusal;  // EFI_SUCCESS when HandleProtocol answers
  };
  struct Block {
    size_t size;
    uint32_t type;
  };

  const Entry* Find(EFI_HANDLE handle, const EFI_GUID& protocol) const;
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID& protocol) const;

  static EFI_STATUS EFIAPI AllocatePool(uint32_t type, UINTN size, void** buffer);
  static EFI_STATUS EFIAPI FreePool(void* buffer);
  static EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                          void** interface);
  static EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol,
                                        void* key, UINTN* size, EFI_HANDLE* buffer);
  static EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol,
                                              void* key, UINTN* count, EFI_HANDLE** buffer);
  static EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID* protocol, void* registration,
                                          void** interface);
  static EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                        void** interface, EFI_HANDLE agent, EFI_HANDLE controller,
                                        uint32_t attributes);
  static EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol,
                                                    uint32_t interface_type, void* interface);
  static EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                      void* interface);
  static EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE* handle, ...);
  // A handle that carries this very device path, if any.
  EFI_HANDLE HandleWithDevicePath(const void* device_path) const;
  static EFI_STATUS EFIAPI Exit(EFI_HANDLE image, EFI_STATUS status, UINTN size, CHAR16* data);
  static EFI_STATUS EFIAPI GetNextMonotonicCount(uint64_t* count);
  static EFI_STATUS EFIAPI GetVariable(const CHAR16* name, const EFI_GUID* vendor,
                                       uint32_t* attributes, UINTN* size, void* data);

  EFI_SYSTEM_TABLE system_table_{};
  EFI_BOOT_SERVICES boot_services_{};
  EFI_RUNTIME_SERVICES runtime_services_{};
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<uint8_t>> handles_;
  std::vector<std::unique_ptr<EFI_LOADED_IMAGE_PROTOCOL>> loaded_images_;
  std::map<EFI_HANDLE, EFI_STATUS> open_failures_;
  std::map<EFI_GUID, EFI_STATUS, GuidLess> install_failures_;
  std::map<const void*, Block> blocks_;
  int fail_countdown_ = 0;
  int fail_from_ = 0;
  std::map<std::pair<std::u16string, std::string>, std::vector<uint8_t>> variables_;
  std::jmp_buf exit_jump_{};
  bool exit_armed_ = false;
  EFI_STATUS exit_status_ = EFI_SUCCESS;
};

}  // namespace sim
