#include "print/renderers.h"

#include "print/format.h"
#include "print/format_core.h"
#include "runtime/arith.h"
#include "runtime/firmware_query.h"
#include "runtime/text.h"

using namespace efi;

namespace mg {

constinit EFI_SHELL_ENVIRONMENT2* GuidNameLookup = nullptr;

namespace {

struct StatusName {
  EFI_STATUS status;
  const CHAR16* text;
};

// The status table as it is read and written; the image holds it packed
// (kStatusTable below).
constexpr StatusName kStatusNames[] = {
    {0, u"Success"},
    {1, u"Warning Unknown Glyph"},
    {2, u"Warning Delete Failure"},
    {3, u"Warning Write Failure"},
    {4, u"Warning Buffer Too Small"},
    {5, u"Warning Return From Long Jump"},
    {EfiError(0x01), u"Load Error"},
    {EfiError(0x02), u"Invalid Parameter"},
    {EfiError(0x03), u"Unsupported"},
    {EfiError(0x04), u"Bad Buffer Size"},
    {EfiError(0x05), u"Buffer Too Small"},
    {EfiError(0x06), u"Not Ready"},
    {EfiError(0x07), u"Device Error"},
    {EfiError(0x08), u"Write Protected"},
    {EfiError(0x09), u"Out of Resources"},
    {EfiError(0x0A), u"Volume Corrupted"},
    {EfiError(0x0B), u"Volume Full"},
    {EfiError(0x0C), u"No Media"},
    {EfiError(0x0D), u"Media Changed"},
    {EfiError(0x0E), u"Not Found"},
    {EfiError(0x0F), u"Access Denied"},
    {EfiError(0x10), u"No Response"},
    {EfiError(0x11), u"No Mapping"},
    {EfiError(0x12), u"Time Out"},
    {EfiError(0x13), u"Not Started"},
    {EfiError(0x14), u"Already Started"},
    {EfiError(0x15), u"Aborted"},
    {EfiError(0x16), u"ICMP Error"},
    {EfiError(0x17), u"TFTP Error"},
    {EfiError(0x18), u"Protocol Error"},
    {EfiError(0x19), u"Incompatible Version"},
    {EfiError(0x1A), u"Security Violation"},
    {EfiError(0x1B), u"CRC Error"},
    {0xC000000000000000ull, u"Not Available Yet"},
    {0xC000000000000001ull, u"Unload Image"},
};

constexpr uint64_t kStatusCount = sizeof kStatusNames / sizeof kStatusNames[0];

constexpr uint64_t StatusTextUnits() {
  uint64_t units = 0;
  for (const StatusName& name : kStatusNames) {
    for (const CHAR16* c = name.text; *c != 0; ++c) ++units;
    ++units;  // its terminator
  }
  return units;
}

// The values in table order, then every text with its terminator, one
// after the other: no pointer per row, so no relocation either.
struct PackedStatusTable {
  EFI_STATUS values[kStatusCount];
  CHAR16 texts[StatusTextUnits()];
};
constexpr PackedStatusTable kStatusTable = [] {
  PackedStatusTable table{};
  uint64_t unit = 0;
  for (uint64_t i = 0; i < kStatusCount; ++i) {
    table.values[i] = kStatusNames[i].status;
    for (const CHAR16* c = kStatusNames[i].text; *c != 0; ++c) table.texts[unit++] = *c;
    table.texts[unit++] = 0;
  }
  return table;
}();

// Bits up to the highest set one; 1 for 0, which still takes a digit.
unsigned BitLength(uint64_t value) {
  return 64 - static_cast<unsigned>(__builtin_clzll(value | 1));
}

// 10^0 to 10^19.
struct PowersOfTen {
  uint64_t values[20];
};
constexpr PowersOfTen kPowersOfTen = [] {
  PowersOfTen powers{};
  uint64_t power = 1;
  for (uint64_t& value : powers.values) {
    value = power;
    power *= 10;
  }
  return powers;
}();
static_assert(kPowersOfTen.values[19] == 10000000000000000000ull);

// Decimal digits of a value.
unsigned DecimalDigits(uint64_t value) {
  // bits × log10(2) is the count or one less; one comparison tells which.
  // OR-ing in 1 keeps the count and gives 0 its one digit.
  const uint64_t odd = value | 1;
  const unsigned guess = (BitLength(odd) * 1233) >> 12;
  return guess + (odd >= kPowersOfTen.values[guess] ? 1 : 0);
}

// "00" to "99", two digits per entry.
struct DigitPairs {
  CHAR8 digits[200];
};
constexpr DigitPairs kDigitPairs = [] {
  DigitPairs pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs.digits[2 * i] = static_cast<CHAR8>('0' + i / 10);
    pairs.digits[2 * i + 1] = static_cast<CHAR8>('0' + i % 10);
  }
  return pairs;
}();

// Writes the digits of `magnitude` backwards from `out` down to `first`,
// with a separator before every third digit from the right when grouping.
template <bool kGrouping>
void PutDigitsBackwards(CHAR16* first, CHAR16* out, uint64_t magnitude) {
  unsigned countdown = 3;
  const auto put = [&](unsigned digit) {
    *--out = static_cast<CHAR16>(u'0' + digit);
    if (kGrouping && --countdown == 0 && out != first) {
      *--out = u',';
      countdown = 3;
    }
  };
  // The full 64-bit division is only needed while the value is wider than
  // 32 bits; the rest divides by a constant, which compiles to a multiply.
  while (magnitude > 0xFFFFFFFFu) {
    uint64_t digit = 0;
    magnitude = DivideU64(magnitude, 10, &digit);
    put(static_cast<unsigned>(digit));
  }
  uint32_t low = static_cast<uint32_t>(magnitude);
  if (!kGrouping) {
    // Two digits per division halves the chain of dependent divisions.
    const auto put_pair = [&](uint32_t pair) {
      out -= 2;
      out[0] = static_cast<CHAR16>(kDigitPairs.digits[2 * pair]);
      out[1] = static_cast<CHAR16>(kDigitPairs.digits[2 * pair + 1]);
    };
    for (; low >= 100; low /= 100) put_pair(low % 100);
    if (low >= 10) {
      put_pair(low);
    } else {
      put(low);
    }
    return;
  }
  do {
    put(low % 10);
    low /= 10;
  } while (low != 0);
}

// Writes the last `count` hexadecimal digits of `value` backwards from `out`.
void PutHexBackwards(CHAR16* out, uint32_t value, unsigned count) {
  for (; count >= 2; count -= 2, value >>= 8) {
    out -= 2;
    out[1] = static_cast<CHAR16>(HexDigits[value & 0x0F]);
    out[0] = static_cast<CHAR16>(HexDigits[(value >> 4) & 0x0F]);
  }
  if (count != 0) out[-1] = static_cast<CHAR16>(HexDigits[value & 0x0F]);
}

// Every renderer's text fits the engine's scratch buffer.
constexpr uint64_t kRenderedSize = kScratchChars * sizeof(CHAR16);

}  // namespace

void StatusText(CHAR16* destination, EFI_STATUS status) {
  const CHAR16* text = kStatusTable.texts;
  for (const EFI_STATUS value : kStatusTable.values) {
    if (value == status) {
      WideCopy(destination, text);
      return;
    }
    while (*text++ != 0) {
    }
  }
  // Firmware may return codes outside the table: show them as numbers.
  FormatToBuffer(destination, 0, u"%X", status);
}

void GuidText(CHAR16* destination, const EFI_GUID* guid) {
  if (guid == nullptr) {
    WideCopy(destination, u"(null)");
    return;
  }
  if (GuidNameLookup == nullptr) {
    void* environment = nullptr;
    if (!EFI_ERROR(FindProtocolInstance(&SHELL_ENVIRONMENT_PROTOCOL_GUID, &environment))) {
      GuidNameLookup = static_cast<EFI_SHELL_ENVIRONMENT2*>(environment);
    }
  }
  if (GuidNameLookup != nullptr && GuidNameLookup->GetProtocolName != nullptr) {
    const CHAR16* name = GuidNameLookup->GetProtocolName(guid, 0);
    if (name != nullptr) {
      // The shell's name has no bound of its own: cut it to what the
      // destination holds.
      FormatToBuffer(destination, kRenderedSize, u"%s", name);
      return;
    }
  }
  FormatToBuffer(destination, 0, u"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid->Data1,
                 guid->Data2, guid->Data3, guid->Data4[0], guid->Data4[1], guid->Data4[2],
                 guid->Data4[3], guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7]);
}

void HexText(CHAR16* destination, uint64_t value) {
  const unsigned count = (BitLength(value) + 3) / 4;
  // Counted first, the digits go straight to their places, the last first.
  CHAR16* const end = destination + count;
  *end = 0;
  if (count <= 8) {
    PutHexBackwards(end, static_cast<uint32_t>(value), count);
  } else {
    // The upper half takes the leading digits, the lower all of its eight.
    PutHexBackwards(end, static_cast<uint32_t>(value), 8);
    PutHexBackwards(end - 8, static_cast<uint32_t>(ShiftRightU64(value, 32)), count - 8);
  }
}

void DecimalText(CHAR16* destination, bool grouping, int64_t value) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *destination++ = u'-';
    magnitude = 0 - magnitude;
  }
  const unsigned digits = DecimalDigits(magnitude);
  // Counted first, the digits go straight to their places, the last first.
  CHAR16* const end = destination + digits + (grouping ? (digits - 1) / 3 : 0);
  *end = 0;
  if (grouping) {
    PutDigitsBackwards<true>(destination, end, magnitude);
  } else {
    PutDigitsBackwards<false>(destination, end, magnitude);
  }
}

void TimeText(CHAR16* destination, const EFI_TIME* time) {
  if (time == nullptr) {
    WideCopy(destination, u"(null)");
    return;
  }
  unsigned hour = time->Hour;
  CHAR16 letter = u'a';
  if (hour == 0) {
    hour = 12;
  } else if (hour == 12) {
    letter = u'p';
  } else if (hour > 12) {
    hour -= 12;
    letter = u'p';
  }
  FormatToBuffer(destination, 0, u"%02d/%02d/%02d  %02d:%02d%c", time->Month, time->Day,
                 time->Year % 100, hour, time->Minute, letter);
}

}  // namespace mg
