// The firmware timing bench: an EFI application built from the command's
// own objects, booted in QEMU + OVMF by `make bench`. With the time-stamp
// counter it times, interleaved in one run, the built-in path-text renderer
// against the firmware's Device Path To Text converter on the same paths,
// and whole runs of marrowgate.efi against the firmware harness's stand-in
// shell and CSM, from LoadImage to the image's return: plain runs, runs
// metered call by call (run_meter.h), and runs of floor.efi, an image that
// returns at once. Figures go out on the debug port as "MGB" lines, as the
// firmware harness's do.
#include "app/bbs_selection.h"
#include "bench/firmware/run_meter.h"
#include "devpath/device_path_util.h"
#include "devpath/path_text.h"
#include "efi/device_path_to_text.h"
#include "runtime/memory.h"
#include "runtime/startup.h"
#include "tests/firmware/child_image.h"
#include "tests/firmware/harness.h"
#include "tests/firmware/legacy_bios_double.h"
#include "tests/firmware/report.h"
#include "tests/firmware/shell_double.h"
#include "tests/firmware/volume.h"

using namespace bench;
using namespace harness;

namespace {

constexpr CHAR16 kImageName[] = u"\\marrowgate.efi";
constexpr CHAR16 kFloorImageName[] = u"\\floor.efi";
constexpr CHAR16 kPlanName[] = u"\\bench.txt";

// Rounds and runs of each plan. "counts" runs under QEMU's -icount, where
// the rounds give the same figures, or nearly, so a few are enough; "wall"
// runs on plain emulation and the machine's load, and takes medians of many;
// "check" only shows that everything renders and runs, with as few of each
// as that needs.
struct Plan {
  const char* name;
  UINTN warm_up_rounds;
  UINTN rounds;
  UINTN runs;
};
constexpr Plan kPlans[] = {
    {.name = "check", .warm_up_rounds = 1, .rounds = 3, .runs = 1},
    {.name = "counts", .warm_up_rounds = 2, .rounds = 5, .runs = 5},
    {.name = "wall", .warm_up_rounds = 20, .rounds = 301, .runs = 15},
};
constexpr UINTN kMaxRounds = 301;
constexpr UINTN kMaxRuns = 15;
constexpr bool FitsEveryPlan() {
  for (const Plan& plan : kPlans) {
    if (plan.rounds > kMaxRounds || plan.runs > kMaxRuns) return false;
  }
  return true;
}
static_assert(FitsEveryPlan());

// Sorts in place and returns the middle value.
uint64_t Median(uint64_t* values, UINTN count) {
  for (UINTN i = 1; i < count; ++i) {
    const uint64_t value = values[i];
    UINTN j = i;
    for (; j > 0 && values[j - 1] > value; --j) values[j] = values[j - 1];
    values[j] = value;
  }
  return values[count / 2];
}

// --- the paths ------------------------------------------------------------

// Device paths as the firmware hands them over, node by node.
constexpr uint8_t kSataBootPath[] = {
    0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,  // PciRoot(0)
    0x01, 0x01, 0x06, 0x00, 0x02, 0x1F,                                      // Pci(1F|2)
    0x03, 0x12, 0x0A, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00,              // Sata(0,FFFF,0)
    // HD: partition 1 from sector 0x800, 0x100000 sectors, GPT, GUID signature.
    0x04, 0x01, 0x2A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x02, 0x02,
    // File path \EFI\BOOT\BOOTX64.EFI
    0x04, 0x04, 0x30, 0x00, '\\', 0, 'E', 0, 'F', 0, 'I', 0, '\\', 0, 'B', 0, 'O', 0, 'O', 0, 'T',
    0, '\\', 0, 'B', 0, 'O', 0, 'O', 0, 'T', 0, 'X', 0, '6', 0, '4', 0, '.', 0, 'E', 0, 'F', 0, 'I',
    0, 0, 0,                 //
    0x7F, 0xFF, 0x04, 0x00,  // end
};

constexpr uint8_t kUsbClassPath[] = {
    0x01, 0x01, 0x06, 0x00, 0x00, 0x1D,                                // Pci(1D|0)
    0x03, 0x05, 0x06, 0x00, 0x01, 0x00,                                // Usb(1,0)
    0x03, 0x0F, 0x0B, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x06, 0x50,  // mass storage class
    0x7F, 0xFF, 0x04, 0x00,                                            // end
};

constexpr uint8_t kNetworkPath[] = {
    0x01, 0x01, 0x06, 0x00, 0x00, 0x03,  // Pci(3|0)
    // Mac 52:54:00:12:34:56, interface type 1
    0x03, 0x0B, 0x25, 0x00, 0x52, 0x54, 0x00, 0x12, 0x34, 0x56, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01,
    // IPv4 192.168.1.10 to 192.168.1.1:69, UDP, static, no gateway, mask 255.255.255.0
    0x03, 0x0C, 0x1B, 0x00, 192, 168, 1, 10, 192, 168, 1, 1, 0x00, 0x00, 69, 0x00, 17, 0x00, 0x01,
    0, 0, 0, 0, 255, 255, 255, 0,  //
    0x7F, 0xFF, 0x04, 0x00,        // end
};

// Two instances, as a console variable holds them: a display and a keyboard.
constexpr uint8_t kTwoInstancePath[] = {
    0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,  // PciRoot(0)
    0x01, 0x01, 0x06, 0x00, 0x00, 0x02,                                      // Pci(2|0)
    0x7F, 0x01, 0x04, 0x00,                                                  // end of instance
    0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,  // PciRoot(0)
    0x01, 0x01, 0x06, 0x00, 0x00, 0x1F,                                      // Pci(1F|0)
    0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x03, 0x00, 0x00, 0x00, 0x00,  // PNP0303
    0x7F, 0xFF, 0x04, 0x00,                                                  // end
};

struct TimedPath {
  const char* name;
  const EFI_DEVICE_PATH_PROTOCOL* path;
};

const EFI_DEVICE_PATH_PROTOCOL* AsPath(const uint8_t* bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes);
}

// --- the two renderers ----------------------------------------------------

// The runtime sees a copy of the boot services that finds no Device Path To
// Text protocol, as on firmware without one, so PathToText renders with the
// built-in node formatters. Everything else reaches the firmware.
// While `counting` is set (never while timing), the pool blocks the runtime
// takes are counted, those of a kilobyte or more apart: OVMF serves those
// far more slowly than small ones.
struct HiddenConverter {
  EFI_SYSTEM_TABLE system;
  EFI_BOOT_SERVICES boot;
  EFI_LOCATE_HANDLE real_locate_handle;
  EFI_LOCATE_HANDLE_BUFFER real_locate_handle_buffer;
  EFI_LOCATE_PROTOCOL real_locate_protocol;
  EFI_ALLOCATE_POOL real_allocate_pool;
  bool counting;
  UINTN allocations;
  UINTN large_allocations;
};
constinit HiddenConverter Hidden = {};
constexpr UINTN kLargeBlock = 1024;

bool IsConverter(const EFI_GUID* protocol) {
  return mg::GuidsEqual(protocol, &EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID) == 0;
}

EFI_STATUS EFIAPI LocateHandleHidden(EFI_LOCATE_SEARCH_TYPE search_type, const EFI_GUID* protocol,
                                     void* search_key, UINTN* buffer_size, EFI_HANDLE* buffer) {
  if (protocol != nullptr && IsConverter(protocol)) return EFI_NOT_FOUND;
  return Hidden.real_locate_handle(search_type, protocol, search_key, buffer_size, buffer);
}

EFI_STATUS EFIAPI LocateHandleBufferHidden(EFI_LOCATE_SEARCH_TYPE search_type,
                                           const EFI_GUID* protocol, void* search_key,
                                           UINTN* handle_count, EFI_HANDLE** buffer) {
  if (protocol != nullptr && IsConverter(protocol)) return EFI_NOT_FOUND;
  return Hidden.real_locate_handle_buffer(search_type, protocol, search_key, handle_count, buffer);
}

EFI_STATUS EFIAPI LocateProtocolHidden(const EFI_GUID* protocol, void* registration,
                                       void** interface) {
  if (IsConverter(protocol)) return EFI_NOT_FOUND;
  return Hidden.real_locate_protocol(protocol, registration, interface);
}

EFI_STATUS EFIAPI AllocatePoolCounted(uint32_t type, UINTN size, void** buffer) {
  if (Hidden.counting) {
    ++Hidden.allocations;
    if (size >= kLargeBlock) ++Hidden.large_allocations;
  }
  return Hidden.real_allocate_pool(type, size, buffer);
}

void StartRuntimeWithoutConverter(EFI_SYSTEM_TABLE* system_table) {
  Hidden.boot = *system_table->BootServices;
  Hidden.real_locate_handle = Hidden.boot.LocateHandle;
  Hidden.real_locate_handle_buffer = Hidden.boot.LocateHandleBuffer;
  Hidden.real_locate_protocol = Hidden.boot.LocateProtocol;
  Hidden.real_allocate_pool = Hidden.boot.AllocatePool;
  Hidden.boot.LocateHandle = LocateHandleHidden;
  Hidden.boot.LocateHandleBuffer = LocateHandleBufferHidden;
  Hidden.boot.LocateProtocol = LocateProtocolHidden;
  Hidden.boot.AllocatePool = AllocatePoolCounted;
  Hidden.system = *system_table;
  Hidden.system.BootServices = &Hidden.boot;
  mg::StartAppLibrary(nullptr, &Hidden.system);
}

// The firmware's converter, called as PathToText calls it.
CHAR16* FirmwareText(EFI_DEVICE_PATH_TO_TEXT_PROTOCOL* converter,
                     const EFI_DEVICE_PATH_PROTOCOL* path) {
  return converter->ConvertDevicePathToText(path, false, true);
}

struct PathSamples {
  uint64_t built_in[kMaxRounds];
  uint64_t firmware[kMaxRounds];
};
constinit PathSamples Samples[5] = {};

// One call of each renderer, in the given order; the texts are freed
// outside the timed stretch.
void TimeOnce(EFI_DEVICE_PATH_TO_TEXT_PROTOCOL* converter, const EFI_DEVICE_PATH_PROTOCOL* path,
              bool built_in_first, uint64_t* ret_built_in, uint64_t* ret_firmware) {
  for (int turn = 0; turn < 2; ++turn) {
    const bool built_in = (turn == 0) == built_in_first;
    const uint64_t start = ReadTsc();
    CHAR16* text = built_in ? mg::PathToText(path) : FirmwareText(converter, path);
    const uint64_t cycles = ReadTsc() - start;
    if (built_in) {
      *ret_built_in = cycles;
      mg::PoolFree(text);
    } else {
      *ret_firmware = cycles;
      if (text != nullptr) Firmware.boot->FreePool(text);
    }
  }
}

void ReportPathTexts(const TimedPath& timed, EFI_DEVICE_PATH_TO_TEXT_PROTOCOL* converter) {
  Hidden.allocations = 0;
  Hidden.large_allocations = 0;
  Hidden.counting = true;
  CHAR16* built_in = mg::PathToText(timed.path);
  Hidden.counting = false;
  CHAR16* firmware = FirmwareText(converter, timed.path);
  ReportBegin("path-text");
  ReportText(timed.name);
  ReportText("built-in");
  ReportWide(built_in);
  ReportEnd();
  ReportBegin("path-text");
  ReportText(timed.name);
  ReportText("firmware");
  ReportWide(firmware);
  ReportEnd();
  ReportBegin("path-pool");
  ReportText(timed.name);
  ReportText("allocations");
  ReportDecimal(Hidden.allocations);
  ReportText("large");
  ReportDecimal(Hidden.large_allocations);
  ReportEnd();
  mg::PoolFree(built_in);
  if (firmware != nullptr) Firmware.boot->FreePool(firmware);
}

// Every path in every round, the order of the two renderers alternating
// by round and path so that neither always runs second.
void TimePaths(const Plan& plan, EFI_DEVICE_PATH_TO_TEXT_PROTOCOL* converter) {
  // The command's own path, made as the command makes it.
  const BBS_BBS_DEVICE_PATH bbs_node = mg::MakeBbsNode(mg::MapDeviceClass(u"CDROM"));
  EFI_DEVICE_PATH_PROTOCOL* bbs_path = mg::NodeAppend(&mg::EmptyDevicePath, &bbs_node.Header);
  if (bbs_path == nullptr) {
    ReportBegin("bench-error");
    ReportText("bbs-path");
    ReportEnd();
    return;
  }
  const TimedPath paths[] = {
      {"bbs", bbs_path},
      {"pciroot-pci-sata-hd-file", AsPath(kSataBootPath)},
      {"pci-usb-usbclass", AsPath(kUsbClassPath)},
      {"pci-mac-ipv4", AsPath(kNetworkPath)},
      {"two-instances", AsPath(kTwoInstancePath)},
  };
  constexpr UINTN kPaths = sizeof paths / sizeof paths[0];
  static_assert(kPaths == sizeof Samples / sizeof Samples[0]);

  for (const TimedPath& timed : paths) ReportPathTexts(timed, converter);
  uint64_t ignored_built_in = 0;
  uint64_t ignored_firmware = 0;
  for (UINTN round = 0; round < plan.warm_up_rounds; ++round) {
    for (UINTN p = 0; p < kPaths; ++p) {
      TimeOnce(converter, paths[p].path, true, &ignored_built_in, &ignored_firmware);
    }
  }
  for (UINTN round = 0; round < plan.rounds; ++round) {
    for (UINTN p = 0; p < kPaths; ++p) {
      TimeOnce(converter, paths[p].path, (round + p) % 2 == 0, &Samples[p].built_in[round],
               &Samples[p].firmware[round]);
    }
  }
  for (UINTN p = 0; p < kPaths; ++p) {
    ReportBegin("path-cycles");
    ReportText(paths[p].name);
    ReportText("built-in");
    ReportDecimal(Median(Samples[p].built_in, plan.rounds));
    ReportText("firmware");
    ReportDecimal(Median(Samples[p].firmware, plan.rounds));
    ReportText("rounds");
    ReportDecimal(plan.rounds);
    ReportEnd();
  }
  mg::PoolFree(bbs_path);
}

// --- the whole run --------------------------------------------------------

// How an image is run: the command as it ships, the command with the
// firmware's tables metered, or the image that returns at once.
enum class RunKind : uint8_t { kPlain, kMetered, kFloor };
constexpr UINTN kRunKinds = 3;

// One run against the stand-in shell and CSM: from LoadImage to
// StartImage's return. The shell interface is installed between the two,
// as the shell does, and counted in; so is the floor's.
EFI_STATUS TimeOneRun(const ChildImage& image, RunKind kind, uint64_t* ret_cycles,
                      EFI_STATUS* ret_exit, RunSplit* ret_split) {
  static const CHAR16* const kArguments[] = {u"marrowgate", u"CDROM"};
  ResetLegacyBios(kSampleTable, kSampleCount, EFI_SUCCESS, EFI_SUCCESS);
  ResetShellCounters();
  const uint64_t start = ReadTsc();
  EFI_HANDLE child = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  EFI_STATUS status = LoadChild(image, &child, &loaded);
  if (EFI_ERROR(status)) return status;
  status = InstallShellInterface(child, loaded, kArguments, 2);
  if (EFI_ERROR(status)) {
    FreeGivenBlocks();
    Firmware.boot->UnloadImage(child);
    return status;
  }
  if (kind == RunKind::kMetered) StartMeter(loaded, start);
  UINTN exit_data_size = 0;
  CHAR16* exit_data = nullptr;
  *ret_exit = Firmware.boot->StartImage(child, &exit_data_size, &exit_data);
  const uint64_t end = ReadTsc();
  *ret_cycles = end - start;
  if (kind == RunKind::kMetered) {
    StopMeter(end, ret_split);
    *ret_cycles = ret_split->total;
  }
  if (exit_data != nullptr) Firmware.boot->FreePool(exit_data);
  RemoveShellInterface();
  return EFI_SUCCESS;
}

struct RunSamples {
  uint64_t cycles[kRunKinds][kMaxRuns];
  RunSplit splits[kMaxRuns];
};
constinit RunSamples Runs = {};

void ReportCycles(const char* key, uint64_t* cycles, UINTN runs) {
  const uint64_t median = Median(cycles, runs);  // sorts: the fastest is first
  ReportBegin(key);
  ReportDecimal(median);
  ReportText("min");
  ReportDecimal(cycles[0]);
  ReportText("runs");
  ReportDecimal(runs);
  ReportEnd();
}

// The metered run of median length, split into phases. The meter's own
// calls cost the same at every firmware call: what the metered run takes
// beyond the plain one is shared out evenly over the calls and taken from
// the phases their following instructions went to.
void ReportSplit(uint64_t plain_median, UINTN runs) {
  ReportTrace();
  uint64_t totals[kMaxRuns];
  for (UINTN i = 0; i < runs; ++i) totals[i] = Runs.splits[i].total;
  const uint64_t median = Median(totals, runs);
  UINTN middle = 0;
  while (Runs.splits[middle].total != median) ++middle;
  const RunSplit& split = Runs.splits[middle];
  const uint64_t overhead = split.total > plain_median ? split.total - plain_median : 0;
  const uint64_t per_call = split.calls != 0 ? overhead / split.calls : 0;
  ReportBegin("split");
  ReportDecimal(split.total);
  ReportText("calls");
  ReportDecimal(split.calls);
  ReportText("meter-per-call");
  ReportDecimal(per_call);
  ReportText("overflowed");
  ReportDecimal(split.overflowed ? 1 : 0);
  ReportEnd();
  for (UINTN p = 0; p < kPhaseCount; ++p) {
    const PhaseFigures& phase = split.phases[p];
    const uint64_t taken = per_call * phase.gaps;
    ReportBegin("phase");
    ReportText(PhaseName(static_cast<Phase>(p)));
    ReportDecimal(phase.counts);
    ReportText("less-meter");
    ReportDecimal(phase.counts > taken ? phase.counts - taken : 0);
    ReportText("firmware");
    ReportDecimal(phase.firmware_counts);
    ReportText("calls");
    ReportDecimal(phase.calls);
    ReportEnd();
  }
  for (UINTN c = 0; c < kCallKinds; ++c) {
    const CallFigures& kind = split.call_kinds[c];
    ReportBegin("call");
    ReportText(CallName(static_cast<Call>(c)));
    ReportDecimal(kind.calls);
    ReportText("counts");
    ReportDecimal(kind.counts);
    ReportEnd();
  }
}

// Every round runs each kind once, the order turning from round to round so
// that no kind always comes first.
void TimeRuns(const Plan& plan, const ChildImage& image, const ChildImage& floor) {
  EFI_STATUS status = InstallLegacyBios();
  UINTN done = 0;
  EFI_STATUS exit_status = EFI_SUCCESS;
  UINTN boots = 0;
  for (; !EFI_ERROR(status) && done < plan.runs; ++done) {
    for (UINTN turn = 0; turn < kRunKinds && !EFI_ERROR(status); ++turn) {
      const auto kind = static_cast<RunKind>((done + turn) % kRunKinds);
      EFI_STATUS this_exit = EFI_SUCCESS;
      status =
          TimeOneRun(kind == RunKind::kFloor ? floor : image, kind,
                     &Runs.cycles[static_cast<UINTN>(kind)][done], &this_exit, &Runs.splits[done]);
      if (EFI_ERROR(this_exit)) exit_status = this_exit;
      if (kind != RunKind::kFloor) boots += LegacyBios.boot_calls;
    }
  }
  if (EFI_ERROR(status)) {
    ReportOwnError("bench-error", "run", status);
    return;
  }
  ReportCycles("floor-cycles", Runs.cycles[static_cast<UINTN>(RunKind::kFloor)], done);
  ReportCycles("metered-cycles", Runs.cycles[static_cast<UINTN>(RunKind::kMetered)], done);
  uint64_t* plain = Runs.cycles[static_cast<UINTN>(RunKind::kPlain)];
  const uint64_t plain_median = Median(plain, done);
  ReportBegin("run-cycles");
  ReportDecimal(plain_median);
  ReportText("min");
  ReportDecimal(plain[0]);
  ReportText("runs");
  ReportDecimal(done);
  ReportText("exit");
  ReportStatus(exit_status);
  ReportText("boot-calls");
  ReportDecimal(boots);
  ReportEnd();
  ReportSplit(plain_median, done);
}

// Time-stamp counter ticks in one millisecond, against the firmware's Stall.
void ReportTscRate() {
  constexpr UINTN kMicroseconds = 100000;
  const uint64_t start = ReadTsc();
  Firmware.boot->Stall(kMicroseconds);
  const uint64_t ticks = ReadTsc() - start;
  ReportBegin("tsc-per-ms");
  ReportDecimal(ticks * 1000 / kMicroseconds);
  ReportEnd();
}

// What one pool block taken and given back costs in this firmware, for a
// small block and for one the size of the format engine's output buffer.
template <UINTN kSize>
uint64_t TimePoolBlock(const Plan& plan) {
  uint64_t samples[kMaxRounds];
  for (UINTN round = 0; round < plan.warm_up_rounds + plan.rounds; ++round) {
    void* block = nullptr;
    const uint64_t start = ReadTsc();
    if (!EFI_ERROR(Firmware.boot->AllocatePool(EfiBootServicesData, kSize, &block))) {
      Firmware.boot->FreePool(block);
    }
    const uint64_t cycles = ReadTsc() - start;
    if (round >= plan.warm_up_rounds) samples[round - plan.warm_up_rounds] = cycles;
  }
  return Median(samples, plan.rounds);
}

void ReportPoolCosts(const Plan& plan) {
  ReportBegin("pool-cycles");
  ReportText("200");
  ReportDecimal(TimePoolBlock<200>(plan));
  ReportText("2048");
  ReportDecimal(TimePoolBlock<2048>(plan));
  ReportEnd();
}

// The plan is the first word of bench.txt; without one the bench counts.
const Plan& ReadPlan() {
  uint8_t* text = nullptr;
  UINTN size = 0;
  if (EFI_ERROR(ReadBootVolumeFile(kPlanName, &text, &size))) return kPlans[1];
  const Plan* chosen = &kPlans[1];
  for (const Plan& plan : kPlans) {
    UINTN i = 0;
    while (plan.name[i] != 0 && i < size && text[i] == plan.name[i]) ++i;
    if (plan.name[i] == 0 && (i == size || text[i] == '\n' || text[i] == '\r')) chosen = &plan;
  }
  Firmware.boot->FreePool(text);
  return *chosen;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI TimingMain(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table) {
  Firmware = {image_handle, system_table, system_table->BootServices};
  ReportBegin("bench");
  ReportText("start");
  ReportEnd();
  const Plan& plan = ReadPlan();
  ReportBegin("plan");
  ReportText(plan.name);
  ReportEnd();

  // The older shell's environment is there, as when the command runs; GUID
  // texts find it once and keep it.
  StartRuntimeWithoutConverter(system_table);
  void* converter = nullptr;
  ChildImage image = {};
  ChildImage floor = {};
  EFI_STATUS status = InstallShellEnvironment();
  if (!EFI_ERROR(status)) {
    status =
        Firmware.boot->LocateProtocol(&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, nullptr, &converter);
  }
  if (!EFI_ERROR(status)) status = ReadBootVolumeFile(kImageName, &image.bytes, &image.size);
  if (!EFI_ERROR(status)) status = ReadBootVolumeFile(kFloorImageName, &floor.bytes, &floor.size);
  if (EFI_ERROR(status)) {
    ReportOwnError("bench-error", "start", status);
  } else {
    ReportTscRate();
    ReportPoolCosts(plan);
    TimePaths(plan, static_cast<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL*>(converter));
    TimeRuns(plan, image, floor);
  }
  if (image.bytes != nullptr) Firmware.boot->FreePool(image.bytes);
  if (floor.bytes != nullptr) Firmware.boot->FreePool(floor.bytes);
  ReportBegin("bench");
  ReportText("done");
  ReportEnd();
  system_table->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}
