// The format engine through each of its entry points, with the format and
// the argument slots drawn from the input. Slots are typed as the format asks
// for them, as a caller types them; pointer slots point at blocks of exactly
// their size built from the input, and the slot count passed may fall short
// of what the format asks for. Besides crashes, a run stops on any broken
// promise: the same text from every string target, cuts within the capacity,
// every character counted, no pool block left behind.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "print/console.h"
#include "print/format.h"
#include "print/renderers.h"
#include "runtime/memory.h"
#include "runtime/startup.h"
#include "tests/fuzz/require.h"
#include "tests/sim/firmware.h"
#include "tests/sim/shell_sim.h"

namespace {

using namespace efi;
using namespace mg;

// The blocks that pointer slots point at, each of exactly its size so that a
// read past one is caught; they live for one input.
class SlotBlocks {
 public:
  SlotBlocks(FuzzedDataProvider& in, bool wide_fields) : in_(in), wide_fields_(wide_fields) {}

  uint64_t Number() {
    switch (in_.ConsumeIntegralInRange(0, 3)) {
      case 0:
        return in_.ConsumeIntegral<uint8_t>();  // widths, characters, small values
      case 1:
        return EfiError(in_.ConsumeIntegralInRange<uint64_t>(0, 0x20));  // status codes
      case 2:
        return static_cast<uint64_t>(-in_.ConsumeIntegral<int16_t>());
      default:
        return in_.ConsumeIntegral<uint64_t>();
    }
  }
  // Widths and precisions: below 100 as a rule. The pool string grows by a
  // kilocharacter at a time, copying all it holds, so a text of tens of
  // thousands of characters costs tens of regrowths, each a fresh block that
  // the simulated pool fills, and the output of every string target again:
  // such fields drawn freely made the whole target crawl (a few hundred
  // inputs a second). An input marked for wide fields draws one field of any
  // value, the 65536 cap and all ones included.
  uint64_t Field() {
    if (!wide_fields_) return in_.ConsumeIntegralInRange<uint64_t>(0, 99);
    wide_fields_ = false;
    return in_.ConsumeBool() ? ~0ull : in_.ConsumeIntegral<uint64_t>();
  }
  uint64_t Narrow() {
    if (Null()) return 0;
    const std::string text = in_.ConsumeRandomLengthString(80);
    return Block(text.c_str(), text.size() + 1);
  }
  uint64_t Wide() {
    if (Null()) return 0;
    const std::string bytes = in_.ConsumeRandomLengthString(80);
    std::u16string text(bytes.begin(), bytes.end());
    for (char16_t& unit : text) unit = static_cast<uint8_t>(unit);
    return Block(text.c_str(), (text.size() + 1) * sizeof(char16_t));
  }
  // A GUID or a time: 16 bytes, whatever they hold.
  uint64_t Record() {
    if (Null()) return 0;
    uint8_t bytes[16] = {};
    in_.ConsumeData(bytes, sizeof bytes);
    records_.push_back(Block(bytes, sizeof bytes));
    return records_.back();
  }
  // The records made so far, as GUIDs.
  std::vector<EFI_GUID> Guids() const {
    std::vector<EFI_GUID> guids;
    for (uint64_t record : records_) guids.push_back(*reinterpret_cast<const EFI_GUID*>(record));
    return guids;
  }

 private:
  bool Null() { return in_.ConsumeIntegralInRange(0, 7) == 0; }
  uint64_t Block(const void* bytes, size_t size) {
    blocks_.emplace_back(new uint8_t[size]);  // aligned for any of the records
    std::memcpy(blocks_.back().get(), bytes, size);
    return reinterpret_cast<uintptr_t>(blocks_.back().get());
  }

  FuzzedDataProvider& in_;
  bool wide_fields_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  std::vector<uint64_t> records_;
};

// The slots that `format` takes, in the order the engine reads them: each
// '*' and each conversion of an item takes one; an item stays open over
// flags, digits, lowercase attribute letters, uppercase ones on a target
// without attributes, and a null GUID.
std::vector<uint64_t> SlotsFor(const std::u16string& format, bool attributes, SlotBlocks& blocks) {
  std::vector<uint64_t> slots;
  size_t i = 0;
  const auto next = [&] { return i < format.size() ? format[i++] : u'\0'; };
  while (i < format.size()) {
    if (next() != u'%') continue;
    for (bool open = true; open;) {
      open = false;
      switch (const char16_t ch = next()) {
        case u'\0':
          return slots;
        case u'*':
          slots.push_back(blocks.Field());
          open = true;
          break;
        case u'a':
          slots.push_back(blocks.Narrow());
          break;
        case u's':
          slots.push_back(blocks.Wide());
          break;
        case u'c':
        case u'd':
        case u'x':
        case u'X':
        case u'r':
          slots.push_back(blocks.Number());
          break;
        case u't':
          slots.push_back(blocks.Record());
          break;
        case u'g':
          slots.push_back(blocks.Record());
          open = slots.back() == 0;
          break;
        case u'N':
        case u'H':
        case u'E':
        case u'B':
        case u'V':
          open = !attributes;
          break;
        default:
          open = std::u16string_view(u",-.0123456789lnhebv").find(ch) != std::u16string_view::npos;
      }
    }
  }
  return slots;
}

// The first `count` slots in a block of their own size.
std::vector<uint64_t> Given(std::vector<uint64_t> slots, size_t count) {
  slots.resize(count);
  slots.shrink_to_fit();
  return slots;
}

size_t CountGiven(FuzzedDataProvider& in, size_t asked) {
  // Mostly all of them; now and then fewer, as a message text from the
  // firmware may ask for more than its caller passes.
  if (in.ConsumeIntegralInRange(0, 3) != 0) return asked;
  return in.ConsumeIntegralInRange<size_t>(0, asked);
}

// A buffer no text of this target reaches, and the longest text also made
// as a pool string.
constexpr size_t kRoomyChars = 1 << 17;
constexpr size_t kPoolStringChars = 16 * 1024;
constexpr size_t kDumpBytes = 100;

std::u16string Text(const CHAR16* text, size_t length) {
  return text == nullptr ? std::u16string() : std::u16string(text, length);
}

void FuzzOne(FuzzedDataProvider& in) {
  sim::Firmware firmware;
  StartAppLibrary(nullptr, firmware.system_table());
  GuidNameLookup = nullptr;

  const std::string format_bytes = in.ConsumeRandomLengthString(200);
  // Runs of three digits and more make fields of hundreds of characters up
  // to the 65536 cap (see Field): one input in sixteen keeps its first such
  // run, or draws one wide field for a '*'. A few items of two digits
  // already reach past a flush.
  bool wide_fields = in.ConsumeIntegralInRange(0, 15) == 0;
  std::string narrow_format;
  size_t digits = 0;
  for (const char* at = format_bytes.c_str(); *at != 0; ++at) {  // the engine stops at a NUL
    const bool digit = *at >= '0' && *at <= '9';
    if (!digit && digits > 2) wide_fields = false;
    digits = digit ? digits + 1 : 0;
    if (digits <= 2 || wide_fields) narrow_format.push_back(*at);
  }
  std::u16string format;
  for (char byte : narrow_format) format.push_back(static_cast<uint8_t>(byte));
  const bool narrow_console = in.ConsumeBool();
  const uint64_t bounded_size = in.ConsumeIntegralInRange<uint64_t>(1, 80);
  const int failing_allocation = in.ConsumeIntegralInRange(0, 15);
  SlotBlocks blocks(in, wide_fields);
  const std::vector<uint64_t> string_asked = SlotsFor(format, false, blocks);
  const std::vector<uint64_t> string_slots =
      Given(string_asked, CountGiven(in, string_asked.size()));
  const std::vector<uint64_t> console_asked = SlotsFor(format, true, blocks);
  const std::vector<uint64_t> console_slots =
      Given(console_asked, CountGiven(in, console_asked.size()));

  // Now and then a shell that names GUIDs, with names longer than the
  // renderers' 99 characters among them.
  std::unique_ptr<EFI_SHELL_ENVIRONMENT2> environment;
  sim::shell_log = {};
  if (in.ConsumeIntegralInRange(0, 3) == 0) {
    environment = sim::MakeShellEnvironment();
    firmware.Install(firmware.NewHandle(), SHELL_ENVIRONMENT_PROTOCOL_GUID, environment.get());
    for (const EFI_GUID& guid : blocks.Guids()) {
      const std::string name = in.ConsumeRandomLengthString(300);
      sim::shell_log.protocol_names.emplace_back(guid, std::u16string(name.begin(), name.end()));
    }
  }

  // A fixed buffer said to be large enough (size 0), and it is: one wide
  // field and 200 format characters of two-digit fields stay far below it.
  static std::vector<CHAR16> roomy(kRoomyChars);
  const uint64_t measured =
      FormatToBufferList(roomy.data(), 0, format.c_str(), string_slots.data(), string_slots.size());
  Require(measured < kRoomyChars, "the text fits the roomy buffer");
  const std::u16string full = Text(roomy.data(), measured);

  // A text near the 65536 cap costs every run thousands of instrumented
  // steps per fill, and the pool string tens of regrowths, each copying all
  // it holds: made by every target, the few such inputs took most of the
  // fuzzer's time. They are made by the two fixed buffers only; past 16
  // kilocharacters the other targets have nothing new to show.
  const bool ordinary = full.size() <= kPoolStringChars;

  // The growing pool string.
  if (ordinary) {
    PoolText pool{};
    FormatAppendList(&pool, format.c_str(), string_slots.data(), string_slots.size());
    Require(pool.text != nullptr && pool.text[pool.length] == 0, "pool text ends in a terminator");
    Require(Text(pool.text, pool.length) == full, "the pool string holds the buffer's text");
    PoolFree(pool.text);
  }

  // A fixed buffer said to be large enough (size 0), of exactly the text's size.
  if (ordinary) {
    std::vector<CHAR16> exact(full.size() + 1);
    const uint64_t stored = FormatToBufferList(exact.data(), 0, format.c_str(), string_slots.data(),
                                               string_slots.size());
    Require(stored == full.size() && Text(exact.data(), stored) == full && exact[stored] == 0,
            "an unbounded buffer of the exact size holds the same text");
  }

  // A fixed buffer that cuts: `bounded_size` bytes, all of them its own.
  std::unique_ptr<uint8_t[]> bounded(new uint8_t[bounded_size]);
  auto* bounded_text = reinterpret_cast<CHAR16*>(bounded.get());
  const uint64_t capacity = bounded_size < 2 ? 0 : bounded_size / 2 - 1;
  const uint64_t cut = FormatToBufferList(bounded_text, bounded_size, format.c_str(),
                                          string_slots.data(), string_slots.size());
  Require(cut == std::min<uint64_t>(capacity, full.size()), "a cut stops at the capacity");
  Require(Text(bounded_text, cut) == full.substr(0, cut), "a cut text is the text's beginning");
  Require(capacity == 0 || bounded_text[cut] == 0, "a cut text ends in a terminator");

  // The console, with its attributes.
  if (ordinary) {
    const uint64_t produced = ConsolePrintList(
        kNoCursorMove, kNoCursorMove, &firmware.console.protocol,
        narrow_console ? nullptr : format.c_str(), narrow_console ? narrow_format.c_str() : nullptr,
        console_slots.data(), console_slots.size());
    Require(produced == firmware.console.Text().size(), "the console run counts what it printed");
  }

  // The same runs with one allocation failing: they end, keep nothing, and a
  // failed run outputs nothing at all.
  if (ordinary && failing_allocation != 0) {
    firmware.FailAllocation(failing_allocation);
    PoolText failed{};
    FormatAppendList(&failed, format.c_str(), string_slots.data(), string_slots.size());
    if (failed.text != nullptr) PoolFree(failed.text);
    firmware.FailAllocation(failing_allocation);
    firmware.console.segments.clear();
    const uint64_t result =
        ConsolePrintList(kNoCursorMove, kNoCursorMove, &firmware.console.protocol, format.c_str(),
                         nullptr, console_slots.data(), console_slots.size());
    if (result == EFI_OUT_OF_RESOURCES) {
      Require(firmware.console.segments.empty(), "a run without its buffers prints nothing");
    }
    firmware.FailAllocation(0);
  }

  // The hex dump over what is left of the input, up to a few lines: each
  // line is a run of its own.
  const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(kDumpBytes);
  firmware.console.segments.clear();
  HexDump(bytes.size() % 7, bytes.size(), bytes.size(), bytes.data());
  const std::u16string dump = firmware.console.Text();
  size_t lines = 0;
  for (char16_t unit : dump) lines += unit == u'\n' ? 1 : 0;
  Require(lines == (bytes.size() + 15) / 16, "one dump line per 16 bytes");

  Require(firmware.LiveBlockCount() == 0, "no pool block left behind");
  Require(firmware.bad_frees == 0, "no bad free");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FuzzOne(in);
  return 0;
}
