// Formats made of random item characters: every run ends, keeps within its
// buffers and its pieces, counts what it hands over, and leaves no pool
// block behind. Run under the sanitizers this is the engine's fuzz test.
#include <random>

#include "print/format_core.h"
#include "tests/print/print_fixture.h"

namespace print_test {
namespace {

using FormatRobustness = PrintTest;

// Every slot points at this block, so that any conversion may read it as a
// string, a GUID or a time; as a number it is a large value.
alignas(16) const uint8_t kZeros[64] = {};

TEST_F(FormatRobustness, RandomFormatsStayInBounds) {
  const std::u16string alphabet = u"%%%%*,-.0123456789laAscdxXgrtNHEBVnhebvq\n\r ";
  std::mt19937 random(20240305);
  std::vector<uint64_t> slots(64, Slot(kZeros));
  for (int round = 0; round < 3000; ++round) {
    std::u16string format;
    const size_t length = random() % 24;
    for (size_t i = 0; i < length; ++i) format.push_back(alphabet[random() % alphabet.size()]);

    const EngineRun run = Format(format, slots);
    ASSERT_NE(EFI_OUT_OF_RESOURCES, run.produced) << Show(format);
    EXPECT_EQ(run.text.size(), run.produced) << Show(format);
    for (const std::u16string& piece : run.pieces) ASSERT_LE(piece.size(), kFlushChars);
    // Every line feed has its carriage return.
    for (size_t i = 0; i < run.text.size(); ++i) {
      if (run.text[i] == u'\n') {
        ASSERT_TRUE(i > 0 && run.text[i - 1] == u'\r') << Show(format);
      }
    }

    CHAR16 buffer[40];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    const uint64_t stored =
        FormatToBufferList(buffer, 32 * sizeof(CHAR16), format.c_str(), slots.data(), slots.size());
    ASSERT_LE(stored, 31u) << Show(format);
    EXPECT_EQ(run.text.substr(0, stored), std::u16string(buffer, stored)) << Show(format);
    EXPECT_EQ(0, buffer[stored]) << Show(format);
    for (size_t i = 32; i < 40; ++i) ASSERT_EQ(u'#', buffer[i]) << Show(format);
    ASSERT_EQ(0u, firmware.LiveBlockCount()) << Show(format);
  }
}

}  // namespace
}  // namespace print_test
