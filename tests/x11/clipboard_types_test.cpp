// Pasteboard types and selection targets, and the Latin-1 of the STRING target: no display.
#include "platform/x11/clipboard_types.h"

#include <gtest/gtest.h>

#include "platform/pasteboard.h"

namespace {

namespace types = x11::clipboard_types;
using Targets = std::vector<std::string>;

TEST(X11ClipboardTypes, EveryTypeSurvivesTheTripThroughItsTargets) {
  for (const std::string& type :
       {std::string(platform::pasteboardTypeString), std::string("public.png"),
        std::string("public.html"), std::string("org.nspasteboard.TransientType"),
        std::string("com.example.private-type"), std::string("image/x-unknown")}) {
    SCOPED_TRACE(type);
    for (const auto& target : types::targetsForType(type)) {
      EXPECT_EQ(types::typeForTarget(target), type) << target;
    }
  }
  EXPECT_EQ(types::targetsForType("org.nspasteboard.TransientType"),
            Targets{"x-kde-passwordManagerHint"});
}

TEST(X11ClipboardTypes, MetaTargetsAreNoTypes) {
  for (const char* target : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                             "INSERT_SELECTION", "INSERT_PROPERTY"}) {
    EXPECT_EQ(types::typeForTarget(target), std::nullopt) << target;
  }
}

TEST(X11ClipboardTypes, PlainTextIsReadInTheBestEncodingOffered) {
  const std::string plain(platform::pasteboardTypeString);
  EXPECT_EQ(types::readTargetsForType(plain, {"STRING", "TARGETS", "UTF8_STRING"}),
            (Targets{"UTF8_STRING", "STRING"}));
  EXPECT_EQ(types::readTargetsForType(plain, {"text/plain", "COMPOUND_TEXT"}),
            Targets{"text/plain"});
  EXPECT_EQ(types::readTargetsForType("public.png", {"image/png", "UTF8_STRING"}),
            Targets{"image/png"});
  EXPECT_TRUE(types::readTargetsForType("public.png", {"UTF8_STRING"}).empty());
}

TEST(X11ClipboardTypes, Latin1HoldsExactlyTheFirst256CodePoints) {
  struct Case {
    std::string utf8;
    std::optional<std::string> latin1;
  };
  const std::vector<Case> cases{
      {"plain", "plain"},
      {"d\xC3\xA9j\xC3\xA0", std::string("d\xE9j\xE0")},
      {"\xC2\x80\xC3\xBF", std::string("\x80\xFF")},  // U+0080 and U+00FF, the edges
      {"\xC4\x80", std::nullopt},                     // U+0100
      {"\xE6\xBC\xA2", std::nullopt},                 // a CJK character
      {"\xC3", std::nullopt},                         // cut short
      {"\xC3(", std::nullopt},                        // not a continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(types::latin1FromUtf8(c.utf8), c.latin1) << c.utf8;
    if (c.latin1) {
      EXPECT_EQ(types::utf8FromLatin1(*c.latin1), c.utf8);
    }
  }
}

}  // namespace
