// Text inserted without the clipboard into real applications: set as the focused element's
// selected text over AT-SPI, and typed as keys through XTest, including characters the layout
// lacks. The exact text must arrive at the caret and the clipboard must not move.
// gtest before Xlib, whose None macro would clash with gtest's own None.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "focused_field.h"
#include "platform/accessibility.h"
#include "platform/pasteboard.h"
#include "platform/text.h"
#include "platform/typing.h"
#include "real_desktop.h"

namespace {

namespace ax = platform::ax;
using namespace std::chrono_literals;
using desktop::eventually;
using desktop::fixture;
using desktop::focusedWithText;
using desktop::RunningApp;

std::string tenThousand() {
  std::string text;
  for (int line = 0; text.size() < 10000; ++line) {
    text += "Line " + std::to_string(line) + " of a long dictation, typed or set in one go.\n";
  }
  text.resize(10000);
  return text;
}

struct Text {
  const char* name;
  std::string utf8;
};

const std::vector<Text>& texts() {
  static const std::vector<Text> all{
      {"ascii", "Hello, world! (1+2=3) [ok] {x} ~q@#$%^&*_|\\/?<>"},
      {"accents",
       "Cr\u00e8me br\u00fbl\u00e9e, na\u00efve \u00e9t\u00e9 \u00c5ngstr\u00f6m \u20ac"},
      {"cjk", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3002\u4e2d\u6587"},
      {"emoji", "ok \U0001F600\U0001F44D\U0001F3FD done"},
      {"lines", "first line\nsecond line\n\nfourth"},
      {"long", tenThousand()},
  };
  return all;
}

// Types `text` as the helper would: each character its key, each line feed Return.
double type(const std::u16string& text) {
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n') {
      EXPECT_TRUE(platform::typeReturn());
      continue;
    }
    const std::size_t length = (text[i] >= 0xD800 && text[i] < 0xDC00) ? 2 : 1;
    EXPECT_TRUE(platform::typeUnits(std::u16string_view(text).substr(i, length))) << i;
    i += length - 1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::int64_t changeCount() { return platform::Pasteboard::general().changeCount(); }

// The layout for one test, back to US afterwards whatever happens.
class Layout {
 public:
  explicit Layout(const std::string& name) { set(name); }
  ~Layout() { set("us"); }
  static void set(const std::string& name) {
    ASSERT_TRUE(desktop::capture({"setxkbmap", name}).has_value()) << "setxkbmap " << name;
  }
};

class RealEditor : public testing::TestWithParam<desktop::Editor> {};

// Both methods, each text in turn at the caret of a document that already holds text; the
// accessibility set also replaces a selection.
TEST_P(RealEditor, BothMethodsPutTheExactTextAtTheCaretAndLeaveTheClipboard) {
  const auto& editor = GetParam();
  const desktop::ScratchFolder folder;
  const RunningApp app(editor.command(folder.file("doc.txt", "<>")), editor.windowClass);
  app.activate();
  auto field = focusedWithText(u"<>");
  ASSERT_TRUE(field.has_value());
  ASSERT_EQ(ax::isAttributeSettable(*field, "AXSelectedText"), true);
  const auto count = changeCount();
  for (const auto& text : texts()) {
    SCOPED_TRACE(text.name);
    const auto inserted = platform::utf16FromUtf8(text.utf8);
    // Between the brackets, through accessibility, then the same again typed after it.
    ASSERT_EQ(ax::setAttributeValue(*field, "AXSelectedTextRange", ax::Range{1, 0}),
              ax::AXError::success);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ax::setAttributeValue(*field, "AXSelectedText", inserted), ax::AXError::success);
    const auto set = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(focusedWithText(u"<" + inserted + u">").has_value());
    const double typed = type(inserted);
    EXPECT_TRUE(focusedWithText(u"<" + inserted + inserted + u">").has_value());
    std::printf("%s %s: %zu units, set %.3f s, typed %.3f s\n", editor.name.c_str(), text.name,
                inserted.size(), set.count(), typed);
    // The user's selection over everything is replaced, and the caret follows the new text.
    // (GTK 4's text view refuses a selection set over AT-SPI, so the keys select.)
    desktop::pressKeys({{"Control_L", true}, {"a", true}, {"a", false}, {"Control_L", false}});
    ASSERT_EQ(ax::setAttributeValue(*field, "AXSelectedText", std::u16string(u"a")),
              ax::AXError::success);
    ASSERT_EQ(ax::setAttributeValue(*field, "AXSelectedText", std::u16string(u"b")),
              ax::AXError::success);
    ASSERT_TRUE(focusedWithText(u"ab").has_value());
    desktop::pressKeys({{"Control_L", true}, {"a", true}, {"a", false}, {"Control_L", false}});
    ASSERT_EQ(ax::setAttributeValue(*field, "AXSelectedText", std::u16string(u"<>")),
              ax::AXError::success);
    ASSERT_TRUE(focusedWithText(u"<>").has_value());
  }
  desktop::runMainLoopUntil([] { return false; }, 1.2);  // the spares go back
  EXPECT_EQ(changeCount(), count);
}

INSTANTIATE_TEST_SUITE_P(X11, RealEditor, testing::ValuesIn(desktop::editors()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::erase(name, '-');
                           return name;
                         });

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A terminal has no editable text to set; typed text reaches the program inside, line feeds as
// Return (the terminal's own CR, which the tty turns back into LF).
TEST(TypedIntoXterm, EachTextReachesTheProgramInside) {
  const desktop::ScratchFolder folder;
  const auto out = folder.path() / "typed.txt";
  const RunningApp xterm({"xterm", "-u8", "-e", "sh", "-c",
                          "stty -icanon; exec cat > " + desktop::shellQuoted(out.string())},
                         "xterm");
  xterm.activate();
  if (const auto field = desktop::focusedElement()) {
    EXPECT_NE(ax::isAttributeSettable(*field, "AXSelectedText"), true);
  }
  const auto count = changeCount();
  std::string expected;
  for (const auto& text : texts()) {
    SCOPED_TRACE(text.name);
    const double seconds = type(platform::utf16FromUtf8(text.utf8));
    expected += text.utf8;
    EXPECT_TRUE(eventually([&] { return readFile(out) == expected; }, 20s))
        << readFile(out).substr(0, 400);
    std::printf("xterm %s: typed %.3f s\n", text.name, seconds);
    expected = readFile(out);
  }
  EXPECT_EQ(changeCount(), count);
}

// A password field takes no text through accessibility, in any toolkit.
TEST(SelectedTextInPasswordField, IsRefusedInEveryToolkit) {
  for (const std::string toolkit : {"gtk3", "gtk4", "qt5"}) {
    SCOPED_TRACE(toolkit);
    const RunningApp window(
        {fixture("fields_" + toolkit + ".py"), "--secret", "Qx7vJ2mWp9", "--focus", "password"},
        "kestrio-fields-" + toolkit);
    window.activate();
    std::optional<ax::Element> field;
    ASSERT_TRUE(eventually(
        [&] {
          field = desktop::focusedElement();
          return field && ax::copyAttributeValue(*field, "AXSubrole").valueAs<std::u16string>() ==
                              u"AXSecureTextField";
        },
        20s));
    EXPECT_EQ(ax::isAttributeSettable(*field, "AXSelectedText"), false);
    EXPECT_NE(ax::setAttributeValue(*field, "AXSelectedText", std::u16string(u"leak")),
              ax::AXError::success);
  }
}

// A one-line entry of each toolkit: the inserted text replaces the selection and the caret ends
// after it, so two insertions keep their order.
TEST(SelectedTextInEntry, ReplacesTheSelectionAndLeavesTheCaretAfterIt) {
  for (const std::string toolkit : {"gtk3", "gtk4", "qt5"}) {
    SCOPED_TRACE(toolkit);
    const RunningApp window({fixture("fields_" + toolkit + ".py"), "--focus", "plain"},
                            "kestrio-fields-" + toolkit);
    window.activate();
    auto field = focusedWithText(u"plain text");
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(ax::isAttributeSettable(*field, "AXSelectedText"), true);
    ASSERT_EQ(ax::setAttributeValue(*field, "AXSelectedTextRange", ax::Range{0, 5}),
              ax::AXError::success);
    ASSERT_EQ(ax::setAttributeValue(*field, "AXSelectedText", std::u16string(u"\u00e9\U0001F600")),
              ax::AXError::success);
    ASSERT_EQ(ax::setAttributeValue(*field, "AXSelectedText", std::u16string(u"\u65e5")),
              ax::AXError::success);
    const std::u16string expected = u"\u00e9\U0001F600\u65e5 text";
    eventually([&] { return desktop::textOf(*field) == expected; });
    EXPECT_EQ(platform::utf8FromUtf16(desktop::textOf(*field).value_or(u"?")),
              platform::utf8FromUtf16(expected));
    const auto range = ax::copyAttributeValue(*field, "AXSelectedTextRange").valueAs<ax::Range>();
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->location, 4);
    EXPECT_EQ(range->length, 0);
  }
}

// Layouts that lack many of the characters, one with dead keys: a typed character never
// combines with the next, and the layout's own keys keep working around the spare keycode.
TEST(TypedOnOtherLayouts, CharactersTheLayoutLacksStillArrive) {
  const desktop::ScratchFolder folder;
  const auto& mousepad = desktop::editors().at(0);
  const RunningApp app(mousepad.command(folder.file("doc.txt")), mousepad.windowClass);
  app.activate();
  auto field = focusedWithText(u"");
  ASSERT_TRUE(field.has_value());
  const std::vector<std::pair<const char*, std::u16string>> cases{
      {"de", u"^a `e ~n yzYZ @\u20ac\u00e4\u00f6\u00df \u00b4e \u00ea\u00e8 \u041f\u0440 \u65e5!"},
      {"ru", u"\u041f\u0440\u0438\u0432\u0435\u0442, hello ABC \u0451\u0401 ~`@#$ \u00e9\u65e5"},
  };
  std::u16string expected;
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const Layout layout(name);
    type(text);
    expected += text;
    EXPECT_TRUE(focusedWithText(expected).has_value()) << name;
  }
}

// Keys from another client during the typing: none is lost and none lands inside a character
// (between its Shift and its key, where it would come out upper-case), and a Shift the user
// holds does not reach the typed letters.
TEST(TypedWithUserKeys, KeysPressedMeanwhileAreKeptAndTheHeldShiftDoesNotLeak) {
  const desktop::ScratchFolder folder;
  const auto& mousepad = desktop::editors().at(0);
  const RunningApp app(mousepad.command(folder.file("doc.txt")), mousepad.windowClass);
  app.activate();
  ASSERT_TRUE(focusedWithText(u"").has_value());
  std::u16string text;
  while (text.size() < 600) text += u"Abc Def \u00c9t\u00e9 ";
  const std::string presser = R"(
import time
from Xlib import X, XK, display
from Xlib.ext import xtest
d = display.Display()
code = d.keysym_to_keycode(XK.string_to_keysym('q'))
time.sleep(0.2)
for _ in range(8):
    xtest.fake_input(d, X.KeyPress, code); xtest.fake_input(d, X.KeyRelease, code); d.sync()
    time.sleep(0.05)
)";
  desktop::shell("/usr/bin/python3 -c " + desktop::shellQuoted(presser) + " &");
  type(text);
  desktop::runMainLoopUntil([] { return false; }, 1.0);
  std::optional<std::u16string> value;
  ASSERT_TRUE(eventually([&] {
    const auto field = desktop::focusedElement();
    value = field ? desktop::textOf(*field) : std::nullopt;
    return value && std::count(value->begin(), value->end(), u'q') == 8;
  }));
  std::u16string rest = *value;
  std::erase(rest, u'q');
  EXPECT_EQ(rest, text);
  EXPECT_EQ(std::count(value->begin(), value->end(), u'Q'), 0);

  // The user holds Shift (through another XTest client) while lower-case text is typed.
  const auto before = *value;
  desktop::pressKeys({{"Shift_L", true}});
  type(u"lower case stays");
  desktop::pressKeys({{"Shift_L", false}});
  EXPECT_TRUE(focusedWithText(before + u"lower case stays").has_value());
}

}  // namespace
