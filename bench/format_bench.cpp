// FormatToBuffer against glibc swprintf and {fmt} on texts all three produce
// alike. The engine's pool is the host allocator behind a minimal system
// table, so the figures include its two allocations per run as they are.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "bench/host_pool.h"
#include "bench/ratio.h"
#include "print/format.h"
#include "runtime/memory.h"

#if MG_HAVE_FMT
#include <fmt/format.h>
#include <fmt/xchar.h>

#include <locale>
#endif

namespace {

using namespace efi;
using namespace mg;

constexpr size_t kChars = 256;

// One text, made three ways; each returns the characters it stored.
struct TextCase {
  const char* name;
  size_t (*engine)(CHAR16* buffer);
  size_t (*swprintf)(wchar_t* buffer);
  size_t (*fmt)(wchar_t* buffer);  // null where {fmt} cannot make the same text
};

template <typename... Args>
size_t Swprintf(wchar_t* buffer, const wchar_t* format, Args... args) {
  const int length = std::swprintf(buffer, kChars, format, args...);
  return length < 0 ? 0 : static_cast<size_t>(length);
}

#if MG_HAVE_FMT
template <typename... Args>
size_t Fmt(wchar_t* buffer, fmt::wstring_view format, const Args&... args) {
  const auto result = fmt::format_to_n(buffer, kChars - 1, format, args...);
  *result.out = 0;
  return static_cast<size_t>(result.size);
}
#define MG_FMT(body) [](wchar_t* b) -> size_t { return body; }
#else
#define MG_FMT(body) nullptr
#endif

const TextCase kMix[] = {
    {"string", [](CHAR16* b) { return FormatToBuffer(b, kChars * 2, u"%s", u"Legacy BIOS boot"); },
     [](wchar_t* b) { return Swprintf(b, L"%ls", L"Legacy BIOS boot"); },
     MG_FMT(Fmt(b, L"{}", L"Legacy BIOS boot"))},
    {"decimal", [](CHAR16* b) { return FormatToBuffer(b, kChars * 2, u"%d", -1234567); },
     [](wchar_t* b) { return Swprintf(b, L"%d", -1234567); }, MG_FMT(Fmt(b, L"{}", -1234567))},
    {"hex", [](CHAR16* b) { return FormatToBuffer(b, kChars * 2, u"%x", 0xDEADBEEFu); },
     [](wchar_t* b) { return Swprintf(b, L"%X", 0xDEADBEEFu); },
     MG_FMT(Fmt(b, L"{:X}", 0xDEADBEEFu))},
    {"padded",
     [](CHAR16* b) { return FormatToBuffer(b, kChars * 2, u"%X %5d %lX", 0x1Au, 42, 7u); },
     [](wchar_t* b) { return Swprintf(b, L"%08X %5d %016X", 0x1Au, 42, 7u); },
     MG_FMT(Fmt(b, L"{:08X} {:5} {:016X}", 0x1Au, 42, 7u))},
    {"line",
     [](CHAR16* b) {
       return FormatToBuffer(b, kChars * 2, u"Boot%04x: %s at %X, size %d\r\n", 3u, u"CDROM",
                             0xFED00000u, 4096);
     },
     [](wchar_t* b) {
       return Swprintf(b, L"Boot%04X: %ls at %08X, size %d\r\n", 3u, L"CDROM", 0xFED00000u, 4096);
     },
     MG_FMT(Fmt(b, L"Boot{:04X}: {} at {:08X}, size {}\r\n", 3u, L"CDROM", 0xFED00000u, 4096))},
};
constexpr size_t kMixCount = sizeof kMix / sizeof kMix[0];

// Grouping needs a locale with a thousands separator; {fmt} takes it from
// the C++ locale handed to it.
constexpr const char* kGroupingLocale = "en_US.UTF-8";

const TextCase kGrouping = {
    "grouping",
    [](CHAR16* b) { return FormatToBuffer(b, kChars * 2, u"%,d", -1234567890); },
    [](wchar_t* b) { return Swprintf(b, L"%'d", -1234567890); },
#if MG_HAVE_FMT
    [](wchar_t* b) -> size_t {
      static const std::locale locale(kGroupingLocale);
      // The text is short; the buffer holds it.
      const int value = -1234567890;
      wchar_t* end =
          fmt::vformat_to(b, locale, fmt::wstring_view(L"{:L}"), fmt::make_wformat_args(value));
      *end = 0;
      return static_cast<size_t>(end - b);
    },
#else
    nullptr,
#endif
};

std::u16string Widen(const wchar_t* text) {
  std::u16string wide;
  for (; *text != 0; ++text) wide.push_back(static_cast<char16_t>(*text));
  return wide;
}

std::string Show(const std::u16string& text) {
  std::string shown;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      shown.push_back(static_cast<char>(c));
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
      shown += escape;
    }
  }
  return shown;
}

// Empty when the two texts agree, else why they do not.
std::string Mismatch(const TextCase& c, size_t (*other)(wchar_t*)) {
  CHAR16 ours[kChars];
  wchar_t theirs[kChars];
  c.engine(ours);
  other(theirs);
  if (std::u16string(ours) == Widen(theirs)) return {};
  return std::string(c.name) + ": '" + Show(ours) + "' against '" + Show(Widen(theirs)) + "'";
}

void RunEngine(benchmark::State& state, const TextCase* cases, size_t count) {
  bench::StartHostFirmware();
  CHAR16 buffer[kChars];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cases[i].engine(buffer));
    benchmark::ClobberMemory();
    if (++i == count) i = 0;
  }
}

void RunOther(benchmark::State& state, const TextCase* cases, size_t count, bool use_fmt) {
  bench::StartHostFirmware();
  for (size_t k = 0; k < count; ++k) {
    const std::string mismatch = Mismatch(cases[k], use_fmt ? cases[k].fmt : cases[k].swprintf);
    if (!mismatch.empty()) {
      state.SkipWithError(("not the same text: " + mismatch).c_str());
      return;
    }
  }
  wchar_t buffer[kChars];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(use_fmt ? cases[i].fmt(buffer) : cases[i].swprintf(buffer));
    benchmark::ClobberMemory();
    if (++i == count) i = 0;
  }
}

void Register(const std::string& group, const TextCase* cases, size_t count) {
  benchmark::RegisterBenchmark((group + "/FormatToBuffer").c_str(), [=](benchmark::State& s) {
    RunEngine(s, cases, count);
  })->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark((group + "/swprintf").c_str(), [=](benchmark::State& s) {
    RunOther(s, cases, count, false);
  })->Unit(benchmark::kNanosecond);
  bool all_fmt = true;
  for (size_t k = 0; k < count; ++k) all_fmt = all_fmt && cases[k].fmt != nullptr;
  if (all_fmt) {
    benchmark::RegisterBenchmark((group + "/fmt").c_str(), [=](benchmark::State& s) {
      RunOther(s, cases, count, true);
    })->Unit(benchmark::kNanosecond);
  }
}

// What every run pays before it formats anything: its two pool blocks,
// taken and given back.
void RunPoolFloor(benchmark::State& state) {
  bench::StartHostFirmware();
  for (auto _ : state) {
    void* scratch = PoolAllocate(200);
    void* output = PoolAllocate(2048);
    benchmark::DoNotOptimize(scratch);
    benchmark::DoNotOptimize(output);
    benchmark::ClobberMemory();
    PoolFree(output);
    PoolFree(scratch);
  }
}

// One call per iteration, cycling through the mix, so the time shown is the
// mean time of one call.
const bool registered = [] {
  AddRatioBaseline("swprintf");
  Register("Format/mix", kMix, kMixCount);
  benchmark::RegisterBenchmark("Format/mix/pool-floor", RunPoolFloor)->Unit(benchmark::kNanosecond);
  for (const TextCase& c : kMix) Register(std::string("Format/") + c.name, &c, 1);
  // glibc groups only under a locale that has a separator; without one the
  // comparison is left out rather than made against a different text.
  if (std::setlocale(LC_NUMERIC, kGroupingLocale) != nullptr) {
    Register("Format/grouping", &kGrouping, 1);
  } else {
    std::fprintf(stderr, "locale %s missing: grouping not compared\n", kGroupingLocale);
  }
  return true;
}();

}  // namespace
