// The bounded wildcard matcher against the recursive one it replaced: the
// same answer for every small pattern and string and for random longer ones,
// and a number of steps that stays within (string + 1) × (pattern + 1) for
// patterns that blew the recursive one up.
#include "runtime/wildcard_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/collation.h"
#include "tests/runtime/recursive_match.h"

namespace {

using namespace efi;
using namespace mg;

// Patterns use every unit the matcher gives a meaning to, the escape
// included, and letters of both cases; strings use letters and the units
// that sets and escapes can match.
constexpr char16_t kPatternUnits[] = u"*?[]-aB\u0003";
constexpr char16_t kStringUnits[] = u"abA[]-*";

std::string Shown(const std::u16string& text) {
  std::string shown = "\"";
  for (char16_t unit : text) {
    if (unit == kPatternEscape) {
      shown += "\\3";
    } else {
      shown += static_cast<char>(unit);
    }
  }
  return shown + "\"";
}

struct Walk {
  bool matched;
  uint64_t steps;
};

Walk CountedWalk(const std::u16string& string, const std::u16string& pattern) {
  uint64_t steps = 0;
  const bool matched = WalkPattern(string.c_str(), pattern.c_str(), [&steps] { ++steps; });
  return {matched, steps};
}

// Every text of up to `longest` units over `units`, shortest first.
std::vector<std::u16string> AllTexts(std::u16string_view units, size_t longest) {
  std::vector<std::u16string> texts = {u""};
  for (size_t begin = 0, end = 1, length = 1; length <= longest; ++length) {
    for (size_t i = begin; i < end; ++i) {
      for (char16_t unit : units) texts.push_back(texts[i] + unit);
    }
    begin = end;
    end = texts.size();
  }
  return texts;
}

// One walk looks at each pattern item at most once between two restarts,
// restarts at most once per string unit, and a set costs at most its items.
uint64_t StepBound(const std::u16string& string, const std::u16string& pattern) {
  return (string.size() + 1) * (pattern.size() + 1) * (pattern.size() + 2);
}

void ExpectSameAsRecursive(const std::u16string& string, const std::u16string& pattern) {
  const Walk walk = CountedWalk(string, pattern);
  ASSERT_EQ(reference::RecursiveMatch(string.c_str(), pattern.c_str()), walk.matched)
      << "pattern " << Shown(pattern) << " string " << Shown(string);
  ASSERT_LE(walk.steps, StepBound(string, pattern))
      << "pattern " << Shown(pattern) << " string " << Shown(string);
  ASSERT_EQ(walk.matched, MatchPattern(string.c_str(), pattern.c_str()) != 0);
}

TEST(WildcardWalk, AgreesWithTheRecursiveMatcherOnEverySmallCase) {
  const std::vector<std::u16string> patterns = AllTexts(kPatternUnits, 4);
  const std::vector<std::u16string> strings = AllTexts(kStringUnits, 3);
  ASSERT_EQ(1u + 8 + 64 + 512 + 4096, patterns.size());
  ASSERT_EQ(1u + 7 + 49 + 343, strings.size());
  size_t matches = 0;
  for (const std::u16string& pattern : patterns) {
    for (const std::u16string& string : strings) {
      ExpectSameAsRecursive(string, pattern);
      if (MatchPattern(string.c_str(), pattern.c_str())) ++matches;
    }
  }
  // Both answers are well represented, so agreement says something.
  EXPECT_GT(matches, patterns.size());
  EXPECT_LT(matches, patterns.size() * strings.size() / 2);
}

// A random string, and a pattern made from it by turning some units into
// '?', sets or '*' runs, and by changing a few, so that about half match.
TEST(WildcardWalk, AgreesWithTheRecursiveMatcherOnRandomLongerCases) {
  std::mt19937 random(20261213);
  const auto pick = [&random](std::u16string_view units) { return units[random() % units.size()]; };
  const std::u16string_view pattern_units(kPatternUnits);
  const std::u16string_view string_units(kStringUnits);
  size_t matches = 0;
  constexpr int kRounds = 20000;
  for (int round = 0; round < kRounds; ++round) {
    std::u16string string;
    const size_t length = random() % 13;
    for (size_t i = 0; i < length; ++i) string.push_back(pick(string_units));
    std::u16string pattern;
    for (size_t i = 0; i < string.size(); ++i) {
      switch (random() % 8) {
        case 0:
          pattern += u'?';
          break;
        case 1:
          pattern += u'*';
          i += random() % 3;
          break;
        case 2:
          pattern += std::u16string(u"[") + string[i] + u"-b]";
          break;
        case 3:
          pattern.push_back(pick(pattern_units));
          break;
        case 4:
          pattern += u"[]";
          break;
        default:
          pattern.push_back(string[i]);
      }
    }
    if (random() % 4 == 0) pattern.push_back(pick(pattern_units));
    ExpectSameAsRecursive(string, pattern);
    if (MatchPattern(string.c_str(), pattern.c_str())) ++matches;
  }
  EXPECT_GT(matches, kRounds / 10u);
  EXPECT_LT(matches, kRounds * 9u / 10);
}

// Patterns under which the recursive matcher overflowed a firmware stack or
// ran for minutes: the answer, and work within (string + 1) × (pattern + 1)
// steps, since they hold no set.
TEST(WildcardWalk, StarHeavyPatternsTakeStepsInProportionToBothLengths) {
  const std::u16string many_stars(3000, u'*');
  std::u16string star_a_pairs;
  for (int i = 0; i < 12; ++i) star_a_pairs += u"*a";
  const std::u16string thirty_a(30, u'a');
  struct BlowUp {
    std::u16string pattern;
    std::u16string string;
    bool matched;
  };
  for (const BlowUp& c : {
           BlowUp{many_stars, u"abc", true},
           BlowUp{many_stars + u"b", thirty_a, false},
           BlowUp{many_stars + u"a", thirty_a, true},
           BlowUp{star_a_pairs, std::u16string(29, u'a') + u"b", false},
           BlowUp{star_a_pairs, thirty_a, true},
           BlowUp{star_a_pairs + u"b", thirty_a, false},
           BlowUp{star_a_pairs, std::u16string(11, u'a') + std::u16string(19, u'x'), false},
       }) {
    const Walk walk = CountedWalk(c.string, c.pattern);
    EXPECT_EQ(c.matched, walk.matched) << "pattern of " << c.pattern.size() << " units";
    EXPECT_LE(walk.steps, (c.string.size() + 1) * (c.pattern.size() + 1))
        << "pattern of " << c.pattern.size() << " units";
    EXPECT_EQ(c.matched, MatchPattern(c.string.c_str(), c.pattern.c_str()) != 0);
  }
}

}  // namespace
