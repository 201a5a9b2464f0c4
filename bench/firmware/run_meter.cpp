/*
 * Times a child image's firmware calls with the time-stamp counter. StartMeter copies the child's
 * system table, boot services, runtime services and console output into the global Metered. It
 * swaps in wrappers for the calls the command makes and points the child at those copies. Each
 * wrapper reads the counter around the real call and appends a CallRecord. Lookups of the HII,
 * Legacy BIOS and path-to-text protocols return the meter's own partial copies, so their calls are
 * timed too. After the child returns, StopMeter assigns each call a phase from landmarks in the
 * sequence and splits the run's counts. ReportTrace prints the records that StopMeter attributed.
 */
#include "bench/firmware/run_meter.h"

#include "efi/device_path_to_text.h"
#include "efi/hii.h"
#include "efi/legacy_bios.h"
#include "efi/simple_text_output.h"
#include "strings/token_output.h"
#include "tests/firmware/harness.h"
#include "tests/firmware/report.h"
#include "tests/firmware/shell_double.h"

namespace bench {

using namespace harness;

namespace {

// What a call was about, noted while the child's GUIDs are still loaded.
enum class Protocol : uint8_t { kOther, kHiiDatabase, kHiiString, kLegacyBios };

// A call's details beyond its kind and times are noted only where they apply.
struct CallRecord {
  // Which metered member was called; StopMeter also uses it to index call_kinds.
  Call call;
  // Set only by wrappers whose call takes a protocol GUID; AssignPhases uses kLegacyBios to find
  // the BBS lookup.
  Protocol protocol = Protocol::kOther;
  bool given_block = false;  // FreePool of a block the shell gave
  UINTN size = 0;            // AllocatePool: the size asked for
  const void* block =
      nullptr;  // AllocatePool: the block; FreePool, NewPackageList: the block handed in
  // Counter readings taken just before and just after the real call; the difference is firmware
  // time.
  uint64_t enter;
  uint64_t leave;
};

// A run of the command makes about 80 calls.
constexpr UINTN kMaxRecords = 512;

// All state for one run: the copies handed to the child, the real tables behind them, and the call
// records. Wrappers are plain function pointers with no context argument, so they reach this state
// through the global.
struct Meter {
  EFI_SYSTEM_TABLE system;
  EFI_BOOT_SERVICES boot;
  EFI_RUNTIME_SERVICES runtime;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL console;
  EFI_HII_DATABASE_PROTOCOL database;
  EFI_HII_STRING_PROTOCOL strings;
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL converter;
  EFI_LEGACY_BIOS_PROTOCOL legacy_bios;
  // The firmware's own, which every metered member calls.
  EFI_BOOT_SERVICES* real_boot;
  EFI_RUNTIME_SERVICES* real_runtime;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* real_console;
  const EFI_HII_DATABASE_PROTOCOL* real_database;
  const EFI_HII_STRING_PROTOCOL* real_strings;
  const EFI_DEVICE_PATH_TO_TEXT_PROTOCOL* real_converter;
  EFI_LEGACY_BIOS_PROTOCOL* real_legacy_bios;
  // The caller's start reading; the run's total and the load-start-end share are measured from it.
  uint64_t start;
  uint64_t setup;  // the meter's own setting up, taken out of the run
  // Records used so far; never exceeds kMaxRecords.
  UINTN count;
  // Set when a call found the array full. That call and every later one still reach the firmware
  // but are not noted.
  bool overflowed;
  CallRecord records[kMaxRecords];
  Phase phases[kMaxRecords];  // the phase of each call, once attributed
};
// constinit zero-initialises static storage, so no constructor has to run before the child's first
// call.
constinit Meter Metered = {};

// Compares the 16 bytes directly. A null GUID never matches, so calls without one stay kOther.
bool SameGuid(const EFI_GUID* a, const EFI_GUID& b) {
  if (a == nullptr) return false;
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(&b);
  for (UINTN i = 0; i < sizeof(EFI_GUID); ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

Protocol ProtocolOf(const EFI_GUID* guid) {
  if (SameGuid(guid, EFI_HII_DATABASE_PROTOCOL_GUID)) return Protocol::kHiiDatabase;
  if (SameGuid(guid, EFI_HII_STRING_PROTOCOL_GUID)) return Protocol::kHiiString;
  if (SameGuid(guid, EFI_LEGACY_BIOS_PROTOCOL_GUID)) return Protocol::kLegacyBios;
  return Protocol::kOther;
}

// Notes a call; everything here runs after `leave` was read, so it counts as
// the image's own time until the next call (the split takes it out again).
CallRecord* Note(Call call, uint64_t enter, uint64_t leave) {
  // On a full array this returns null, and each wrapper then skips filling in details.
  if (Metered.count == kMaxRecords) {
    Metered.overflowed = true;
    return nullptr;
  }
  CallRecord* record = &Metered.records[Metered.count++];
  *record = {.call = call, .enter = enter, .leave = leave};
  return record;
}

// --- the metered members ----------------------------------------------------

EFI_STATUS EFIAPI MeteredAllocatePool(uint32_t type, UINTN size, void** buffer) {
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status = Metered.real_boot->AllocatePool(type, size, buffer);
  const uint64_t leave = ReadTsc();
  if (CallRecord* record = Note(Call::kAllocatePool, enter, leave)) {
    record->size = size;
    // The block is read only on success; a failed allocation is recorded with a null block, so it
    // cannot open a message in AssignPhases.
    record->block = EFI_ERROR(status) ? nullptr : *buffer;
  }
  return status;
}

EFI_STATUS EFIAPI MeteredFreePool(void* buffer) {
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status = Metered.real_boot->FreePool(buffer);
  const uint64_t leave = ReadTsc();
  if (CallRecord* record = Note(Call::kFreePool, enter, leave)) {
    record->block = buffer;
    // IsGivenBlock's answer marks a shell-given block. The last such free in the run ends the
    // start-up phase.
    record->given_block = IsGivenBlock(buffer);
  }
  return status;
}

// Interfaces the meter also watches are handed out as its own copies.
void* MeteredInterface(Protocol protocol, void* interface) {
  // A null interface is passed through unchanged, so real_* is not overwritten and the child sees
  // the same result.
  if (interface == nullptr) return interface;
  switch (protocol) {
    case Protocol::kHiiDatabase:
      // The real pointer is kept so the wrapper can forward to it; a later lookup of the same
      // protocol replaces it.
      Metered.real_database = static_cast<const EFI_HII_DATABASE_PROTOCOL*>(interface);
      return &Metered.database;
    case Protocol::kHiiString:
      Metered.real_strings = static_cast<const EFI_HII_STRING_PROTOCOL*>(interface);
      return &Metered.strings;
    case Protocol::kLegacyBios:
      Metered.real_legacy_bios = static_cast<EFI_LEGACY_BIOS_PROTOCOL*>(interface);
      return &Metered.legacy_bios;
    case Protocol::kOther:
      break;
  }
  // Other protocols are handed back unchanged, and their calls are not timed.
  return interface;
}

bool IsConverter(const EFI_GUID* protocol) {
  return SameGuid(protocol, EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID);
}

// The converter is tested apart because ProtocolOf returns kOther for it. Its lookup record
// therefore counts as path text in AssignPhases.
void* MeteredConverter(void* interface) {
  if (interface == nullptr) return interface;
  Metered.real_converter = static_cast<const EFI_DEVICE_PATH_TO_TEXT_PROTOCOL*>(interface);
  return &Metered.converter;
}

EFI_STATUS EFIAPI MeteredHandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                        void** interface) {
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status = Metered.real_boot->HandleProtocol(handle, protocol, interface);
  const uint64_t leave = ReadTsc();
  if (CallRecord* record = Note(Call::kHandleProtocol, enter, leave)) {
    record->protocol = ProtocolOf(protocol);
    // The interface is swapped only on success, and only when Note returned a record. After an
    // overflow, lookups hand out the real interfaces.
    if (!EFI_ERROR(status)) {
      *interface = IsConverter(protocol) ? MeteredConverter(*interface)
                                         : MeteredInterface(record->protocol, *interface);
    }
  }
  return status;
}

// The protocol is recorded for attribution, but the handles found are passed back as the firmware
// gave them.
EFI_STATUS EFIAPI MeteredLocateHandle(EFI_LOCATE_SEARCH_TYPE search_type, const EFI_GUID* protocol,
                                      void* search_key, UINTN* buffer_size, EFI_HANDLE* buffer) {
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status =
      Metered.real_boot->LocateHandle(search_type, protocol, search_key, buffer_size, buffer);
  const uint64_t leave = ReadTsc();
  if (CallRecord* record = Note(Call::kLocateHandle, enter, leave)) {
    record->protocol = ProtocolOf(protocol);
  }
  return status;
}

EFI_STATUS EFIAPI MeteredLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE search_type,
                                            const EFI_GUID* protocol, void* search_key,
                                            UINTN* handle_count, EFI_HANDLE** buffer) {
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status = Metered.real_boot->LocateHandleBuffer(search_type, protocol, search_key,
                                                                  handle_count, buffer);
  const uint64_t leave = ReadTsc();
  if (CallRecord* record = Note(Call::kLocateHandleBuffer, enter, leave)) {
    record->protocol = ProtocolOf(protocol);
  }
  return status;
}

EFI_STATUS EFIAPI MeteredLocateProtocol(const EFI_GUID* protocol, void* registration,
                                        void** interface) {
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status = Metered.real_boot->LocateProtocol(protocol, registration, interface);
  const uint64_t leave = ReadTsc();
  if (CallRecord* record = Note(Call::kLocateProtocol, enter, leave)) {
    record->protocol = ProtocolOf(protocol);
    if (!EFI_ERROR(status)) {
      *interface = IsConverter(protocol) ? MeteredConverter(*interface)
                                         : MeteredInterface(record->protocol, *interface);
    }
  }
  return status;
}

// OpenProtocol's interface is returned unswapped, so calls through it are not timed.
EFI_STATUS EFIAPI MeteredOpenProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface,
                                      EFI_HANDLE agent, EFI_HANDLE controller,
                                      uint32_t attributes) {
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status =
      Metered.real_boot->OpenProtocol(handle, protocol, interface, agent, controller, attributes);
  const uint64_t leave = ReadTsc();
  if (CallRecord* record = Note(Call::kOpenProtocol, enter, leave)) {
    record->protocol = ProtocolOf(protocol);
  }
  return status;
}

EFI_STATUS EFIAPI MeteredGetNextMonotonicCount(uint64_t* count) {
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status = Metered.real_boot->GetNextMonotonicCount(count);
  // The leave reading is taken inside the argument list, before Note runs; Note's own work falls
  // in the gap after the call.
  Note(Call::kGetNextMonotonicCount, enter, ReadTsc());
  return status;
}

EFI_STATUS EFIAPI MeteredGetVariable(const CHAR16* name, const EFI_GUID* vendor,
                                     uint32_t* attributes, UINTN* data_size, void* data) {
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status =
      Metered.real_runtime->GetVariable(name, vendor, attributes, data_size, data);
  Note(Call::kGetVariable, enter, ReadTsc());
  return status;
}

// The first parameter, the meter's copy, is ignored; the real instance is passed as This so the
// firmware sees its own protocol.
EFI_STATUS EFIAPI MeteredNewPackageList(const EFI_HII_DATABASE_PROTOCOL*,
                                        const EFI_HII_PACKAGE_LIST_HEADER* list,
                                        EFI_HANDLE driver_handle, EFI_HII_HANDLE* handle) {
  const EFI_HII_DATABASE_PROTOCOL* real = Metered.real_database;
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status = real->NewPackageList(real, list, driver_handle, handle);
  const uint64_t leave = ReadTsc();
  // The list pointer is kept so AssignPhases can find the FreePool of the same block, which ends
  // the table-opening phase.
  if (CallRecord* record = Note(Call::kNewPackageList, enter, leave)) record->block = list;
  return status;
}

EFI_STATUS EFIAPI MeteredRemovePackageList(const EFI_HII_DATABASE_PROTOCOL*,
                                           EFI_HII_HANDLE handle) {
  const EFI_HII_DATABASE_PROTOCOL* real = Metered.real_database;
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status = real->RemovePackageList(real, handle);
  Note(Call::kRemovePackageList, enter, ReadTsc());
  return status;
}

EFI_STATUS EFIAPI MeteredGetString(const EFI_HII_STRING_PROTOCOL*, const CHAR8* language,
                                   EFI_HII_HANDLE package_list, EFI_STRING_ID string_id,
                                   CHAR16* string, UINTN* string_size,
                                   EFI_FONT_INFO** string_font_info) {
  // The real string protocol was captured when the child looked it up through MeteredInterface.
  const EFI_HII_STRING_PROTOCOL* real = Metered.real_strings;
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status = real->GetString(real, language, package_list, string_id, string,
                                            string_size, string_font_info);
  Note(Call::kGetString, enter, ReadTsc());
  return status;
}

CHAR16* EFIAPI MeteredConvertDevicePathToText(const EFI_DEVICE_PATH_PROTOCOL* path,
                                              BOOLEAN display_only, BOOLEAN allow_shortcuts) {
  const uint64_t enter = ReadTsc();
  // The returned text is passed on as is; its later FreePool is timed by MeteredFreePool.
  CHAR16* text =
      Metered.real_converter->ConvertDevicePathToText(path, display_only, allow_shortcuts);
  Note(Call::kConvertDevicePathToText, enter, ReadTsc());
  return text;
}

EFI_STATUS EFIAPI MeteredGetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL*, uint16_t* hdd_count, void** hdd_info,
                                    uint16_t* bbs_count, BBS_TABLE** bbs_table) {
  EFI_LEGACY_BIOS_PROTOCOL* real = Metered.real_legacy_bios;
  const uint64_t enter = ReadTsc();
  // The table pointer returned is the firmware's own; only the call's time is recorded.
  const EFI_STATUS status = real->GetBbsInfo(real, hdd_count, hdd_info, bbs_count, bbs_table);
  Note(Call::kGetBbsInfo, enter, ReadTsc());
  return status;
}

EFI_STATUS EFIAPI MeteredLegacyBoot(EFI_LEGACY_BIOS_PROTOCOL*, EFI_DEVICE_PATH_PROTOCOL* path,
                                    uint32_t load_options_size, void* load_options) {
  EFI_LEGACY_BIOS_PROTOCOL* real = Metered.real_legacy_bios;
  const uint64_t enter = ReadTsc();
  // The time recorded covers whatever the legacy boot does before it returns.
  const EFI_STATUS status = real->LegacyBoot(real, path, load_options_size, load_options);
  Note(Call::kLegacyBoot, enter, ReadTsc());
  return status;
}

EFI_STATUS EFIAPI MeteredOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16* text) {
  // Console calls are charged to the console phase in StopMeter, whatever phase they fall in.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* real = Metered.real_console;
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status = real->OutputString(real, text);
  Note(Call::kOutputString, enter, ReadTsc());
  return status;
}

EFI_STATUS EFIAPI MeteredSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN attribute) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* real = Metered.real_console;
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status = real->SetAttribute(real, attribute);
  Note(Call::kSetAttribute, enter, ReadTsc());
  return status;
}

EFI_STATUS EFIAPI MeteredSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN column,
                                           UINTN row) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* real = Metered.real_console;
  const uint64_t enter = ReadTsc();
  const EFI_STATUS status = real->SetCursorPosition(real, column, row);
  Note(Call::kSetCursorPosition, enter, ReadTsc());
  return status;
}

// --- attribution --------------------------------------------------------------

bool IsConsoleCall(Call call) {
  return call == Call::kOutputString || call == Call::kSetAttribute ||
         call == Call::kSetCursorPosition;
}

// The phase of every call, from the run's landmarks:
// - start-up ends with the last of the shell's argument blocks freed;
// - the message table is opened from there to the freeing of the package
//   list handed to NewPackageList, and closed from RemovePackageList on;
// - a message runs from its first text buffer taken to that buffer freed;
// - in between, the Legacy BIOS calls are the BBS work and the rest is the
//   path and its text.
void AssignPhases(const CallRecord* records, UINTN count, Phase* ret_phases) {
  // Start-up ends after the last free of a shell-given block. With no such free it is empty, and
  // open_end starts at 0.
  UINTN start_up_end = 0;
  for (UINTN i = 0; i < count; ++i) {
    if (records[i].call == Call::kFreePool && records[i].given_block) start_up_end = i + 1;
  }
  UINTN open_end = start_up_end;
  // Only the first NewPackageList after start-up is used. If its list is never freed, the
  // table-opening phase is empty.
  for (UINTN i = start_up_end; i < count; ++i) {
    if (records[i].call != Call::kNewPackageList) continue;
    for (UINTN j = i + 1; j < count; ++j) {
      if (records[j].call == Call::kFreePool && records[j].block == records[i].block) {
        open_end = j + 1;
        break;
      }
    }
    break;
  }
  UINTN close_start = count;
  // The last RemovePackageList at or after open_end starts the closing phase; with none,
  // close_start stays at count, and no call is closing.
  for (UINTN i = open_end; i < count; ++i) {
    if (records[i].call == Call::kRemovePackageList) close_start = i;
  }
  // The open message's buffer carries across iterations. Every call from its allocation to its
  // free, both included, is a message call. Example: AllocatePool of kFirstTextBufferSize at 10,
  // OutputString at 11, FreePool of that block at 12 are all messages; 13 returns to the default.
  const void* message_buffer = nullptr;
  for (UINTN i = 0; i < count; ++i) {
    const CallRecord& record = records[i];
    // The default covers everything else in the body, including the converter lookup and the frees
    // of path and text.
    Phase phase = Phase::kPathText;
    // This is tested first, so a message still open outranks every other rule.
    if (message_buffer != nullptr) {
      phase = Phase::kMessages;
      if (record.call == Call::kFreePool && record.block == message_buffer)
        message_buffer = nullptr;
    } else if (i < start_up_end) {
      phase = Phase::kStartUp;
    } else if (i < open_end || i >= close_start) {
      phase = Phase::kMessageTable;
    } else if (record.call == Call::kAllocatePool && record.size == mg::kFirstTextBufferSize) {
      phase = Phase::kMessages;
      message_buffer = record.block;
    } else if (record.protocol == Protocol::kLegacyBios || record.call == Call::kGetBbsInfo ||
               record.call == Call::kLegacyBoot) {
      phase = Phase::kBbs;
    }
    ret_phases[i] = phase;
  }
}

}  // namespace

uint64_t ReadTsc() {
  uint32_t low = 0;
  uint32_t high = 0;
  // lfence keeps rdtsc from running ahead of earlier instructions, and the memory clobber stops
  // the compiler from moving memory accesses across it. EDX:EAX holds the 64-bit count.
  asm volatile("lfence\n\trdtsc" : "=a"(low), "=d"(high) : : "memory");
  return (uint64_t{high} << 32) | low;
}

const char* CallName(Call call) {
  // Indexed by the Call value, so the order must follow the enum; the static_assert checks only
  // the count.
  constexpr const char* kNames[] = {
      "AllocatePool",
      "FreePool",
      "HandleProtocol",
      "LocateHandle",
      "LocateHandleBuffer",
      "LocateProtocol",
      "OpenProtocol",
      "GetNextMonotonicCount",
      "GetVariable",
      "NewPackageList",
      "RemovePackageList",
      "GetString",
      "ConvertDevicePathToText",
      "GetBbsInfo",
      "LegacyBoot",
      "OutputString",
      "SetAttribute",
      "SetCursorPosition",
  };
  static_assert(sizeof kNames / sizeof kNames[0] == kCallKinds);
  return kNames[static_cast<UINTN>(call)];
}

const char* PhaseName(Phase phase) {
  // Indexed by the Phase value, in enum order; the static_assert checks only the count.
  constexpr const char* kNames[] = {
      "load-start-end", "start-up", "message-table", "bbs", "path-text", "messages", "console",
  };
  static_assert(sizeof kNames / sizeof kNames[0] == kPhaseCount);
  return kNames[static_cast<UINTN>(phase)];
}

void StartMeter(EFI_LOADED_IMAGE_PROTOCOL* child, uint64_t start) {
  // StartMeter's own cost is measured from here and subtracted by StopMeter.
  const uint64_t begin = ReadTsc();
  Meter& meter = Metered;
  EFI_SYSTEM_TABLE* real = child->SystemTable;
  meter.real_boot = real->BootServices;
  meter.real_runtime = real->RuntimeServices;
  meter.real_console = real->ConOut;

  // Whole copies are taken, so members without a wrapper still reach the real firmware.
  meter.boot = *real->BootServices;
  meter.boot.AllocatePool = MeteredAllocatePool;
  meter.boot.FreePool = MeteredFreePool;
  meter.boot.HandleProtocol = MeteredHandleProtocol;
  meter.boot.LocateHandle = MeteredLocateHandle;
  meter.boot.LocateHandleBuffer = MeteredLocateHandleBuffer;
  meter.boot.LocateProtocol = MeteredLocateProtocol;
  meter.boot.OpenProtocol = MeteredOpenProtocol;
  meter.boot.GetNextMonotonicCount = MeteredGetNextMonotonicCount;
  meter.runtime = *real->RuntimeServices;
  meter.runtime.GetVariable = MeteredGetVariable;
  meter.console = *real->ConOut;
  meter.console.OutputString = MeteredOutputString;
  meter.console.SetAttribute = MeteredSetAttribute;
  meter.console.SetCursorPosition = MeteredSetCursorPosition;
  // The protocols the command calls, with only the calls it makes: every
  // other slot is empty, so a call the meter does not know of faults.
  meter.database = {.NewPackageList = MeteredNewPackageList,
                    .RemovePackageList = MeteredRemovePackageList,
                    .UpdatePackageList = nullptr,
                    .ListPackageLists = nullptr,
                    .ExportPackageLists = nullptr,
                    .RegisterPackageNotify = nullptr,
                    .UnregisterPackageNotify = nullptr,
                    .FindKeyboardLayouts = nullptr,
                    .GetKeyboardLayout = nullptr,
                    .SetKeyboardLayout = nullptr,
                    .GetPackageListHandle = nullptr};
  meter.strings = {.NewString = nullptr,
                   .GetString = MeteredGetString,
                   .SetString = nullptr,
                   .GetLanguages = nullptr,
                   .GetSecondaryLanguages = nullptr};
  meter.converter = {.ConvertDeviceNodeToText = nullptr,
                     .ConvertDevicePathToText = MeteredConvertDevicePathToText};
  meter.legacy_bios = {.Int86 = nullptr,
                       .FarCall86 = nullptr,
                       .CheckPciRom = nullptr,
                       .InstallPciRom = nullptr,
                       .LegacyBoot = MeteredLegacyBoot,
                       .UpdateKeyboardLedStatus = nullptr,
                       .GetBbsInfo = MeteredGetBbsInfo,
                       .ShadowAllLegacyOproms = nullptr,
                       .PrepareToBootEfi = nullptr,
                       .GetLegacyRegion = nullptr,
                       .CopyLegacyRegion = nullptr,
                       .BootUnconventionalDevice = nullptr};

  // Only the three service pointers are redirected; every other field keeps the real table's
  // value.
  meter.system = *real;
  meter.system.BootServices = &meter.boot;
  meter.system.RuntimeServices = &meter.runtime;
  meter.system.ConOut = &meter.console;
  meter.start = start;
  meter.count = 0;
  meter.overflowed = false;
  // The child must not have started yet, or it would call the real tables directly.
  child->SystemTable = &meter.system;
  meter.setup = ReadTsc() - begin;
}

void StopMeter(uint64_t end, RunSplit* ret_split) {
  Meter& meter = Metered;
  RunSplit& split = *ret_split;
  split = {};
  // Example: start 1000, setup 50, end 11050 gives a total of 10000.
  split.total = end - meter.start - meter.setup;
  split.calls = meter.count;
  split.overflowed = meter.overflowed;
  const UINTN count = meter.count;
  // With no calls, the whole total is charged to loading, starting and ending.
  if (count == 0) {
    split.phases[static_cast<UINTN>(Phase::kLoadStartEnd)].counts = split.total;
    return;
  }
  Phase* phases = meter.phases;
  AssignPhases(meter.records, count, phases);
  const CallRecord* records = meter.records;
  // From start to the first call's entry, less setup, plus from the last call's return to end.
  split.phases[static_cast<UINTN>(Phase::kLoadStartEnd)].counts =
      (records[0].enter - meter.start - meter.setup) + (end - records[count - 1].leave);
  for (UINTN i = 0; i < count; ++i) {
    const CallRecord& record = records[i];
    const uint64_t inside = record.leave - record.enter;
    // The gap after a call is the image's own time, charged to the call's own phase. The last call
    // has none, since the tail is already in load-start-end. Example: an OutputString in messages
    // that enters at 100, leaves at 160, with the next call entering at 200, puts 60 into console,
    // both as counts and firmware counts, and 40 into messages.
    const uint64_t after = i + 1 < count ? records[i + 1].enter - record.leave : 0;
    const Phase own = phases[i];
    const Phase firmware = IsConsoleCall(record.call) ? Phase::kConsole : own;
    PhaseFigures& firmware_phase = split.phases[static_cast<UINTN>(firmware)];
    firmware_phase.counts += inside;
    firmware_phase.firmware_counts += inside;
    ++firmware_phase.calls;
    split.phases[static_cast<UINTN>(own)].counts += after;
    ++split.phases[static_cast<UINTN>(own)].gaps;
    // Per-kind totals count only time inside the firmware.
    CallFigures& kind = split.call_kinds[static_cast<UINTN>(record.call)];
    ++kind.calls;
    kind.counts += inside;
  }
}

}  // namespace bench

namespace bench {

// Emits one trace line per record with its kind, phase, time inside, the gap after, and the size
// for allocations. The phases are those written by StopMeter, so it must run first.
void ReportTrace() {
  const Meter& meter = Metered;
  for (UINTN i = 0; i < meter.count; ++i) {
    const CallRecord& record = meter.records[i];
    ReportBegin("trace");
    ReportDecimal(i);
    ReportText(CallName(record.call));
    ReportText(PhaseName(meter.phases[i]));
    ReportDecimal(record.leave - record.enter);
    ReportText("after");
    ReportDecimal(i + 1 < meter.count ? meter.records[i + 1].enter - record.leave : 0);
    if (record.call == Call::kAllocatePool) {
      ReportText("size");
      ReportDecimal(record.size);
    }
    ReportEnd();
  }
}

}  // namespace bench
