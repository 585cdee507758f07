// Offsets between the toolkits' units and UTF-16, over text with characters of every width.
#include "platform/atspi/text_units.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using atspi::TextUnits;

// "a😀é中b": the emoji is two UTF-16 units, one code point, and three Gecko units.
const std::u16string kText = u"a\U0001F600\u00E9\u4E2Db";

struct Case {
  TextUnits units;
  std::int64_t toolkit;
  std::int64_t utf16;
};

class TextUnitsTest : public ::testing::TestWithParam<Case> {};

TEST_P(TextUnitsTest, EveryCharacterBoundaryMapsBothWays) {
  const auto [units, toolkit, utf16] = GetParam();
  EXPECT_EQ(atspi::utf16Offset(kText, toolkit, units), utf16);
  EXPECT_EQ(atspi::toolkitOffset(kText, utf16, units), toolkit);
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, TextUnitsTest,
    ::testing::Values(Case{TextUnits::codePoints, 0, 0}, Case{TextUnits::codePoints, 1, 1},
                      Case{TextUnits::codePoints, 2, 3}, Case{TextUnits::codePoints, 3, 4},
                      Case{TextUnits::codePoints, 5, 6}, Case{TextUnits::utf16, 3, 3},
                      Case{TextUnits::utf16, 6, 6}, Case{TextUnits::utf16WithFiller, 1, 1},
                      Case{TextUnits::utf16WithFiller, 4, 3},
                      Case{TextUnits::utf16WithFiller, 7, 6}));

TEST(TextUnits, AnOffsetInsideACharacterRoundsDownAndOneBeyondTheTextCountsOn) {
  // UTF-16 offset 2 is between the emoji's two halves.
  EXPECT_EQ(atspi::toolkitOffset(kText, 2, TextUnits::codePoints), 1);
  EXPECT_EQ(atspi::utf16Offset(kText, 3, TextUnits::utf16WithFiller), 1);
  // The field grew after its text was read: the extra is counted one for one.
  EXPECT_EQ(atspi::utf16Offset(kText, 7, TextUnits::codePoints), 8);
  EXPECT_EQ(atspi::toolkitOffset(kText, 8, TextUnits::codePoints), 7);
  EXPECT_EQ(atspi::utf16Offset(kText, -1, TextUnits::codePoints), 0);
}

TEST(TextUnits, TheToolkitNameDecides) {
  EXPECT_EQ(atspi::textUnitsOf("Qt"), TextUnits::utf16);
  EXPECT_EQ(atspi::textUnitsOf("QT5"), TextUnits::utf16);
  EXPECT_EQ(atspi::textUnitsOf("Gecko"), TextUnits::utf16WithFiller);
  EXPECT_EQ(atspi::textUnitsOf("GTK"), TextUnits::codePoints);
  EXPECT_EQ(atspi::textUnitsOf("GAIL"), TextUnits::codePoints);
  EXPECT_EQ(atspi::textUnitsOf("Chromium"), TextUnits::codePoints);
  EXPECT_EQ(atspi::textUnitsOf(""), TextUnits::codePoints);
}

}  // namespace
