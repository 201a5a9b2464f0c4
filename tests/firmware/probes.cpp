/*
 * Gathers what the firmware shows about a run of the child and writes it to the report.
 * StartHiiWatch registers string-package notifications that fill the added and removed lists in
 * Probe. StartProbes clears Probe, snapshots the package-list handles and hooks three callbacks
 * into the doubles. Each callback checks whether the child holds Unicode Collation 2 open, and the
 * one inside GetBbsInfo also exports the single list added so far. ReportProbes, called after the
 * run, compares the notifications and the before and after handle lists and prints one line per
 * finding. Probe, ListBuffer and ExportBuffer are file-wide state shared by all of these.
 */
#include "tests/firmware/probes.h"

#include "efi/device_path_to_text.h"
#include "efi/hii_database_lists.h"
#include "efi/unicode_collation.h"
#include "tests/firmware/child_watch.h"
#include "tests/firmware/console_capture.h"
#include "tests/firmware/harness.h"
#include "tests/firmware/legacy_bios_double.h"
#include "tests/firmware/report.h"

namespace harness {

namespace {

// Capacity of ListBuffer and listed_before, passed as the buffer size to the list call.
constexpr UINTN kMaxHiiHandles = 256;
// Only this many notified handles are stored per direction, but the counts keep growing past it.
constexpr UINTN kMaxNoted = 8;

// kNotReached is the zero value, so a cleared Probe marks every point as not reached and
// ReportSeen prints nothing for it.
enum class Seen : uint8_t { kNotReached, kBound, kNotBound };

struct ProbeState {
  EFI_HANDLE child;
  // HII: handles listed before the run, handles the notifications named.
  EFI_HII_HANDLE listed_before[kMaxHiiHandles];
  UINTN listed_before_count;
  EFI_HII_HANDLE added[kMaxNoted];
  UINTN added_count;
  EFI_HII_HANDLE removed[kMaxNoted];
  UINTN removed_count;
  // The package list as exported while the command was inside GetBbsInfo.
  bool exported;
  UINTN export_size;
  EFI_GUID export_guid;
  // Collation at the three points.
  Seen collation_get_bbs_info;
  Seen collation_console;
  Seen collation_exit;
};

constinit ProbeState Probe = {};
constinit EFI_HII_DATABASE_PROTOCOL* HiiDatabase = nullptr;
constinit EFI_HII_HANDLE ListBuffer[kMaxHiiHandles] = {};
// Receives one exported package list and is read through EFI_HII_PACKAGE_LIST_HEADER, hence the
// alignment; if the export call fails, ExportAddedList records nothing.
alignas(8) constinit uint8_t ExportBuffer[4096] = {};

// Stores the handle only while there is room but always increments the count, so a count above
// kMaxNoted still shows how many notifications came.
void Note(EFI_HII_HANDLE* list, UINTN* count, EFI_HII_HANDLE handle) {
  if (*count < kMaxNoted) list[*count] = handle;
  ++*count;
}

// Registered for string packages only; notify types other than new and remove are ignored, and the
// result is always success.
EFI_STATUS EFIAPI StringPackageNotify(uint8_t, const EFI_GUID*, const void*, EFI_HII_HANDLE handle,
                                      EFI_HII_DATABASE_NOTIFY_TYPE notify_type) {
  if (notify_type == EFI_HII_DATABASE_NOTIFY_NEW_PACK) {
    Note(Probe.added, &Probe.added_count, handle);
  } else if (notify_type == EFI_HII_DATABASE_NOTIFY_REMOVE_PACK) {
    Note(Probe.removed, &Probe.removed_count, handle);
  }
  return EFI_SUCCESS;
}

// Lists every package list handle into ListBuffer; returns the count.
UINTN ListPackageLists() {
  // Zero both when the database was not located and when the list call fails; size goes in as the
  // buffer's bytes and comes back as the bytes written.
  if (HiiDatabase == nullptr) return 0;
  UINTN size = sizeof ListBuffer;
  const EFI_STATUS status = ListPackageListsOf(HiiDatabase)(HiiDatabase, EFI_HII_PACKAGE_TYPE_ALL,
                                                            nullptr, &size, ListBuffer);
  return EFI_ERROR(status) ? 0 : size / sizeof(EFI_HII_HANDLE);
}

bool Listed(EFI_HII_HANDLE handle, const EFI_HII_HANDLE* list, UINTN count) {
  for (UINTN i = 0; i < count; ++i) {
    if (list[i] == handle) return true;
  }
  return false;
}

// Distinct handles among those the notifications named as added.
UINTN DistinctAdded(EFI_HII_HANDLE* ret_first) {
  UINTN distinct = 0;
  const UINTN count = Probe.added_count < kMaxNoted ? Probe.added_count : kMaxNoted;
  for (UINTN i = 0; i < count; ++i) {
    // A handle counts the first time it appears among the stored entries before it: for added = A,
    // A, B this gives 2 with first = A. ret_first is left untouched when nothing was added.
    if (!Listed(Probe.added[i], Probe.added, i)) {
      if (distinct == 0) *ret_first = Probe.added[i];
      ++distinct;
    }
  }
  return distinct;
}

// kBound if any handle carrying Unicode Collation 2 has an open record with the child as agent and
// the GET_PROTOCOL bit set; a failed handle lookup counts as kNotBound.
Seen LookAtCollation() {
  EFI_BOOT_SERVICES* boot = Firmware.boot;
  UINTN handle_count = 0;
  EFI_HANDLE* handles = nullptr;
  if (EFI_ERROR(boot->LocateHandleBuffer(ByProtocol, &EFI_UNICODE_COLLATION2_PROTOCOL_GUID, nullptr,
                                         &handle_count, &handles))) {
    return Seen::kNotBound;
  }
  Seen seen = Seen::kNotBound;
  // Stops at the first bound handle; both buffers come from the firmware's pool and are freed
  // here.
  for (UINTN i = 0; i < handle_count && seen != Seen::kBound; ++i) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
    UINTN entry_count = 0;
    if (EFI_ERROR(boot->OpenProtocolInformation(handles[i], &EFI_UNICODE_COLLATION2_PROTOCOL_GUID,
                                                &entries, &entry_count))) {
      continue;
    }
    for (UINTN j = 0; j < entry_count; ++j) {
      if (entries[j].AgentHandle == Probe.child &&
          (entries[j].Attributes & EFI_OPEN_PROTOCOL_GET_PROTOCOL) != 0) {
        seen = Seen::kBound;
      }
    }
    boot->FreePool(entries);
  }
  boot->FreePool(handles);
  return seen;
}

void ExportAddedList() {
  EFI_HII_HANDLE handle = nullptr;
  // Exports only when exactly one distinct list was announced, so the recorded size and GUID
  // belong to that one list.
  if (HiiDatabase == nullptr || DistinctAdded(&handle) != 1) return;
  UINTN size = sizeof ExportBuffer;
  auto* header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(ExportBuffer);
  if (EFI_ERROR(ExportPackageListsOf(HiiDatabase)(HiiDatabase, handle, &size, header))) return;
  // The firmware answers the list's own length in its header; the size it
  // hands back on success is not reliably updated.
  Probe.exported = true;
  Probe.export_size = header->PackageLength;
  Probe.export_guid = header->PackageListGuid;
}

void InsideGetBbsInfo() {
  // Reported at once, so that a run that never comes back shows how far
  // it got.
  ReportBegin("reached");
  ReportText("get-bbs-info");
  ReportEnd();
  // Watch.paused is true only around the probe's own boot-service calls and is set false again
  // before control returns to the command.
  Watch.paused = true;
  Probe.collation_get_bbs_info = LookAtCollation();
  ExportAddedList();
  Watch.paused = false;
  ReportBegin("reached");
  ReportText("get-bbs-info-probed");
  ReportEnd();
}

void AtFirstOutput() {
  Watch.paused = true;
  Probe.collation_console = LookAtCollation();
  Watch.paused = false;
}

void InsideExit() {
  Watch.paused = true;
  Probe.collation_exit = LookAtCollation();
  Watch.paused = false;
}

void ReportSeen(const char* where, Seen seen) {
  // Points the run never reached produce no line.
  if (seen == Seen::kNotReached) return;
  ReportBegin("collation");
  ReportText(where);
  ReportText(seen == Seen::kBound ? "bound" : "not-bound");
  ReportEnd();
}

// Prints the GUID as 11 items: Data1 in 8 hex digits, Data2 and Data3 in 4 each, then each of the
// 8 Data4 bytes in 2.
void ReportGuid(const EFI_GUID& guid) {
  ReportHex(guid.Data1, 8);
  ReportHex(guid.Data2, 4);
  ReportHex(guid.Data3, 4);
  ReportBytes(guid.Data4, 8);
}

}  // namespace

EFI_STATUS StartHiiWatch() {
  void* interface = nullptr;
  EFI_STATUS status =
      Firmware.boot->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, &interface);
  if (EFI_ERROR(status)) return status;
  HiiDatabase = static_cast<EFI_HII_DATABASE_PROTOCOL*>(interface);
  // One registration per direction; the first failure is returned at once.
  const EFI_HII_DATABASE_NOTIFY_TYPE kinds[] = {EFI_HII_DATABASE_NOTIFY_NEW_PACK,
                                                EFI_HII_DATABASE_NOTIFY_REMOVE_PACK};
  for (const EFI_HII_DATABASE_NOTIFY_TYPE kind : kinds) {
    EFI_HANDLE notify_handle = nullptr;
    status = RegisterPackageNotifyOf(HiiDatabase)(HiiDatabase, EFI_HII_PACKAGE_STRINGS, nullptr,
                                                  StringPackageNotify, kind, &notify_handle);
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

void StartProbes(EFI_HANDLE child) {
  // Clearing Probe sets all three collation points to kNotReached and every count to zero.
  Probe = {};
  Probe.child = child;
  Probe.listed_before_count = ListPackageLists();
  // Copied because ListPackageLists overwrites ListBuffer again in ReportProbes.
  ByteCopy(Probe.listed_before, ListBuffer, Probe.listed_before_count * sizeof(EFI_HII_HANDLE));
  LegacyBios.inside_get_bbs_info = InsideGetBbsInfo;
  Console.at_first_output = AtFirstOutput;
  Watch.inside_exit = InsideExit;
}

void ReportProbes() {
  EFI_HII_HANDLE first = nullptr;
  const UINTN distinct = DistinctAdded(&first);
  // Stays true only when as many removals as additions came and every stored removal is the first
  // added handle; with no notifications at all it stays true.
  bool removed_same = Probe.removed_count == Probe.added_count;
  for (UINTN i = 0; i < Probe.removed_count && i < kMaxNoted; ++i) {
    removed_same = removed_same && Probe.removed[i] == first;
  }
  ReportBegin("hii-string-packages");
  ReportText("added");
  ReportDecimal(Probe.added_count);
  ReportText("removed");
  ReportDecimal(Probe.removed_count);
  ReportText("lists");
  ReportDecimal(distinct);
  ReportText(removed_same ? "removed-from-same-list" : "removed-elsewhere");
  ReportEnd();

  // Every list that was not there before the run must be gone after it,
  // and none that was there may have gone.
  const UINTN listed_after = ListPackageLists();
  UINTN new_after = 0;
  UINTN kept = 0;
  for (UINTN i = 0; i < listed_after; ++i) {
    if (Listed(ListBuffer[i], Probe.listed_before, Probe.listed_before_count)) {
      ++kept;
    } else {
      ++new_after;
    }
  }
  ReportBegin("hii-lists");
  ReportText("new-after");
  ReportDecimal(new_after);
  ReportText("missing-after");
  // kept counts after-run handles that were listed before, so before minus kept is how many
  // earlier lists vanished: 5 before with 4 kept reports 1.
  ReportDecimal(Probe.listed_before_count - kept);
  ReportEnd();
  ReportBegin("hii-list-count");
  ReportText("before");
  ReportDecimal(Probe.listed_before_count);
  ReportText("after");
  ReportDecimal(listed_after);
  ReportEnd();

  // Printed only if the export inside GetBbsInfo succeeded.
  if (Probe.exported) {
    ReportBegin("hii-list-during-run");
    ReportText("size");
    ReportDecimal(Probe.export_size);
    ReportText("guid");
    ReportGuid(Probe.export_guid);
    ReportEnd();
  }
  ReportSeen("get-bbs-info", Probe.collation_get_bbs_info);
  ReportSeen("first-output", Probe.collation_console);
  ReportSeen("exit", Probe.collation_exit);
}

void ReportFirmwarePathText(const void* path) {
  void* interface = nullptr;
  // Without the converter the item is "(no-converter)"; a null text prints "(null)" through
  // ReportWide, and a returned text is pool memory freed here.
  if (EFI_ERROR(Firmware.boot->LocateProtocol(&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, nullptr,
                                              &interface))) {
    ReportText("(no-converter)");
    return;
  }
  auto* converter = static_cast<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL*>(interface);
  CHAR16* text = converter->ConvertDevicePathToText(
      static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path), false, true);
  ReportWide(text);
  if (text != nullptr) Firmware.boot->FreePool(text);
}

}  // namespace harness
