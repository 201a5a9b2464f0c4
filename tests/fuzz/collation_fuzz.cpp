// The built-in collation with strings and patterns drawn from the input:
// MatchPattern agrees with the recursive matcher wherever that one is cheap
// enough to run, and stays within its bound on steps everywhere; StriColl is
// antisymmetric and blind to ASCII case; the case conversions keep lengths
// and agree with each other; language lists give an entry of the list or
// nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/collation.h"
#include "runtime/memory.h"
#include "runtime/startup.h"
#include "runtime/wildcard_walk.h"
#include "tests/fuzz/require.h"
#include "tests/runtime/recursive_match.h"
#include "tests/sim/firmware.h"

namespace {

using namespace efi;
using namespace mg;

// Units from bytes: a byte stands for itself, so that '*', '?', '[', ']',
// '-', the escape 0x03 and letters are common; 0xF0 and above take the next
// two bytes as one unit, for the rest of the range.
std::u16string Units(const std::string& bytes) {
  std::u16string units;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte >= 0xF0 && i + 2 < bytes.size()) {
      units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i + 1]) << 8 |
                                            static_cast<uint8_t>(bytes[i + 2])));
      i += 2;
    } else {
      units.push_back(byte);
    }
  }
  return units.substr(0, units.find(u'\0'));
}

constexpr size_t kShortText = 64;
constexpr size_t kLongText = 1024;

int Sign(INTN value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

std::u16string Converted(std::u16string text, EFI_UNICODE_COLLATION_STRUPR convert) {
  convert(&FallbackCollation, text.data());
  return text;
}

void CheckMatch(const std::u16string& string, const std::u16string& pattern) {
  uint64_t steps = 0;
  const bool matched = WalkPattern(string.c_str(), pattern.c_str(), [&steps] { ++steps; });
  Require(steps <= (string.size() + 1) * (pattern.size() + 1) * (pattern.size() + 2),
          "the matcher's steps stay within (string + 1) x (pattern + 1) x (pattern + 2)");
  Require(matched == (MatchPattern(string.c_str(), pattern.c_str()) != 0),
          "MatchPattern is the counted walk");
  Require(matched == (FallbackCollation.MetaiMatch(&FallbackCollation, string.c_str(),
                                                   pattern.c_str()) != 0),
          "MetaiMatch is MatchPattern");
  // The recursive matcher tries up to (string + 1) splits per '*'.
  double reference_cost = 1;
  for (char16_t unit : pattern) {
    if (unit == u'*') reference_cost *= static_cast<double>(string.size() + 1);
  }
  if (reference_cost <= 20000) {
    Require(matched == reference::RecursiveMatch(string.c_str(), pattern.c_str()),
            "MatchPattern agrees with the recursive matcher");
  }
}

void CheckStriColl(const std::u16string& a, const std::u16string& b) {
  const auto coll = [](const std::u16string& x, const std::u16string& y) {
    return FallbackCollation.StriColl(&FallbackCollation, x.c_str(), y.c_str());
  };
  Require(Sign(coll(a, b)) == -Sign(coll(b, a)), "StriColl is antisymmetric");
  Require(coll(a, a) == 0, "a string collates equal to itself");
  const std::u16string upper = Converted(a, FallbackCollation.StrUpr);
  const std::u16string lower = Converted(a, FallbackCollation.StrLwr);
  Require(upper.size() == a.size() && lower.size() == a.size(), "case conversion keeps length");
  Require(coll(a, upper) == 0 && coll(lower, a) == 0, "StriColl ignores ASCII case");
  Require(Converted(lower, FallbackCollation.StrUpr) == upper, "upper of lower is upper");
  Require(Sign(coll(a, b)) == Sign(coll(upper, Converted(b, FallbackCollation.StrLwr))),
          "StriColl sees only the folded strings");
}

void CheckLanguages(const std::string& supported, const std::string& candidate, bool iso639) {
  sim::Firmware firmware;
  StartAppLibrary(nullptr, firmware.system_table());
  CHAR8* chosen = MatchLanguageList(supported.c_str(), iso639 ? 1 : 0, candidate.c_str(), "en");
  if (chosen != nullptr) {
    Require(std::strstr(supported.c_str(), chosen) != nullptr,
            "the chosen language is a piece of the supported list");
    PoolFree(chosen);
  }
  Require(firmware.LiveBlockCount() == 0, "no pool block left behind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Mostly short texts, where the recursive matcher can check every answer;
  // one input in eight takes long ones, where only the step bound can, and
  // where a matcher that backtracks without bound would show.
  const size_t most = in.ConsumeIntegralInRange(0, 7) == 0 ? kLongText : kShortText;
  const std::string first = in.ConsumeRandomLengthString(most);
  const std::string second = in.ConsumeRandomLengthString(most);
  const bool iso639 = in.ConsumeBool();
  const std::u16string string = Units(first);
  const std::u16string pattern = Units(second);
  CheckMatch(string, pattern);
  CheckStriColl(string, pattern);
  CheckLanguages(first.c_str(), second.c_str(), iso639);
  return 0;
}
