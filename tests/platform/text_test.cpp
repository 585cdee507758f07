#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

TEST(TextConversion, Utf16ToUtf8ReplacesIllFormedUnits) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {u"", ""},
      {u"plain", "plain"},
      {u"caf\u00e9", "caf\xc3\xa9"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string{0xD83D}, "\xef\xbf\xbd"},                 // lone high surrogate
      {std::u16string{0xDE00, u'a'}, "\xef\xbf\xbd" "a"},       // lone low surrogate
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {std::u16string{u'a', 0, u'b'}, std::string("a\0b", 3)},  // NUL survives
  };
  for (const auto& c : cases) EXPECT_EQ(platform::utf8FromUtf16(c.in), c.out);
}

TEST(TextConversion, Utf8ToUtf16ReplacesBadBytes) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  const std::vector<Case> cases = {
      {"caf\xc3\xa9", u"caf\u00e9"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"a\xff" "b", u"a\uFFFDb"},
      {"\xc0\xaf", u"\uFFFD\uFFFD"},        // overlong
      {"\xed\xa0\x80", u"\uFFFD"},          // encoded surrogate
      {"\xe2\x82", u"\uFFFD"},              // truncated at the end
      {"\xe2(", u"\uFFFD("},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::utf16FromUtf8(c.in), c.out) << c.in;
}

}  // namespace
