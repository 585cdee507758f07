#include "readers/utf16_text.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace Utf16Text;

constexpr char16_t H = 0xD83D;  // 😀 is H L
constexpr char16_t L = 0xDE00;

std::u16string repeat(std::u16string_view unit, int times) {
  std::u16string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

bool splitsAPair(std::u16string_view whole, std::size_t start, std::size_t end) {
  const bool startsInside = start > 0 && start < whole.size() && isLowSurrogate(whole[start]) &&
                            isHighSurrogate(whole[start - 1]);
  const bool endsInside = end > 0 && end < whole.size() && isHighSurrogate(whole[end - 1]) &&
                          isLowSurrogate(whole[end]);
  return startsInside || endsInside;
}

TEST(Utf16Text, ClipKeepsHeadOrTailAndDropsACutPairWhole) {
  const std::u16string smile{u'a', H, L, u'b'};
  struct Case {
    std::u16string text;
    std::int64_t limit;
    bool suffix;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"abc", 5, false, u"abc"},       {u"abc", 3, true, u"abc"}, {u"abc", 2, false, u"ab"},
      {u"abc", 2, true, u"bc"},         {u"abc", 0, false, u""},   {smile, 2, false, u"a"},
      {smile, 3, false, {u'a', H, L}},  {smile, 2, true, u"b"},    {smile, 3, true, {H, L, u'b'}},
      {{u'a', u'b', H}, 2, true, u"b"},  // a lone high surrogate at the very end goes too
      {{H, L, H, L}, 3, false, {H, L}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clip(c.text, c.limit, c.suffix), c.expected)
        << toUtf8(c.text) << " limit " << c.limit << (c.suffix ? " tail" : " head");
  }
}

TEST(Utf16Text, ClipAtEveryBoundaryOfEmojiNeverSplitsAPair) {
  const std::u16string text =
      u"ab" + repeat(std::u16string{H, L}, 5) + u"c" + repeat(std::u16string{H, L}, 3);
  const auto n = static_cast<std::int64_t>(text.size());
  for (std::int64_t limit = 0; limit <= n + 1; ++limit) {
    for (const bool suffix : {false, true}) {
      const auto kept = clip(text, limit, suffix);
      const std::size_t start = suffix ? text.size() - kept.size() : 0;
      ASSERT_EQ(text.substr(start, kept.size()), kept);
      EXPECT_FALSE(splitsAPair(text, start, start + kept.size())) << limit << " " << suffix;
      EXPECT_GE(static_cast<std::int64_t>(kept.size()), std::min(limit, n) - 1);
      EXPECT_LE(static_cast<std::int64_t>(kept.size()), limit);
    }
  }
}

TEST(Utf16Text, SliceMovesInwardsOffHalfPairs) {
  const std::u16string text{u'a', H, L, u'b', H, L};
  struct Case {
    std::int64_t from, to;
    std::u16string expected;
  };
  const Case cases[] = {
      {0, 6, text},   {2, 6, {u'b', H, L}}, {0, 5, {u'a', H, L, u'b'}},
      {2, 5, u"b"},   {2, 3, u""},          {3, 3, u""},
      {-4, 99, text}, {5, 2, u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slice(text, c.from, c.to), c.expected) << c.from << ".." << c.to;
  }
}

TEST(Utf16Text, AppendClippedEqualsClippingTheWholeEachTime) {
  std::mt19937 random(7);
  const char16_t alphabet[] = {u'x', u'\n', H, L, u'\0'};
  const auto piece = [&] {
    std::u16string text(random() % 9, u' ');
    for (auto& unit : text) unit = alphabet[random() % std::size(alphabet)];
    return text;
  };
  for (int round = 0; round < 400; ++round) {
    const std::int64_t limit = 1 + static_cast<std::int64_t>(random() % 20);
    const bool suffix = round % 2 == 1;
    std::u16string incremental;
    std::u16string whole;
    for (int step = 0; step < 12; ++step) {
      const std::u16string a = piece();
      const std::u16string b = piece();
      appendClipped(incremental, {a, b}, limit, suffix);
      whole = std::u16string(clip(whole + a + b, limit, suffix));
      ASSERT_EQ(incremental, whole) << "round " << round << " step " << step;
    }
  }
}

TEST(Utf16Text, Utf8OutputReplacesLoneSurrogatesAndKeepsNul) {
  EXPECT_EQ(toUtf8(std::u16string{u'a', H, L}), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(toUtf8(std::u16string{L, u'b', H}),
            "\xEF\xBF\xBD"
            "b"
            "\xEF\xBF\xBD");
  EXPECT_EQ(toUtf8(std::u16string{u'a', u'\0', u'b'}), std::string("a\0b", 3));
}

}  // namespace
