// The insertion methods of "insert-text" on the simulated desktop: what arrives where, what the
// reply says, and that accessibility and typing leave the clipboard alone.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "captured_output.h"
#include "insertion/automatic_method.h"
#include "insertion/typed_insertion.h"
#include "insertion_fixture.h"
#include "keyboard/posted_event_mark.h"
#include "platform/event_posting.h"
#include "platform/sim/scene_ops.h"
#include "platform/text.h"
#include "protocol/dispatcher.h"

namespace insertion_test {
namespace {

using InsertionMethod::Method;

// Notes (812) with text areas of each kind, and a terminal (700) whose text area takes a set of
// AXSelectedText, as some do.
json methodsDesktop() {
  json desktop = notesDesktop(20);
  desktop["apps"][0]["windows"][0]["children"] = json::parse(R"([
    {"id": "caret", "role": "AXTextArea", "value": "Hello world", "selection": [5, 0],
     "settable": ["AXSelectedText", "AXSelectedTextRange"]},
    {"id": "selection", "role": "AXTextArea", "value": "Hello world", "selection": [0, 5],
     "settable": ["AXSelectedText", "AXSelectedTextRange"]},
    {"id": "plain", "role": "AXTextArea", "value": "Hello world", "selection": [5, 0]},
    {"id": "ignores", "role": "AXTextArea", "value": "Hello world", "selection": [5, 0],
     "settable": ["AXSelectedText"], "selectedTextSetting": "ignore"},
    {"id": "appends", "role": "AXTextArea", "value": "Hello world", "selection": [5, 0],
     "settable": ["AXSelectedText"], "selectedTextSetting": "append"},
    {"id": "refuses", "role": "AXTextArea", "selection": [0, 0], "settable": ["AXSelectedText"]},
    {"id": "password", "role": "AXTextField", "subrole": "AXSecureTextField", "value": "secret",
     "selection": [6, 0], "settable": ["AXSelectedText"]}
  ])");
  desktop["apps"].push_back(json::parse(R"(
    {"pid": 700, "bundleId": "com.apple.Terminal", "name": "Terminal",
     "paste": {"mode": "insert", "delayMs": 20},
     "windows": [{"id": "terminal-window", "role": "AXWindow", "children": [
       {"id": "terminal", "role": "AXTextArea", "value": "$ ", "selection": [2, 0],
        "settable": ["AXSelectedText"]}]}]})"));
  desktop["focused"] = "caret";
  return desktop;
}

class InsertionMethods : public InsertionTest {
 protected:
  void SetUp() override {
    InsertionTest::SetUp();
    load(methodsDesktop());
    countBefore = changeCount();
  }

  static std::int64_t changeCount() { return pasteboard()["changeCount"].get<std::int64_t>(); }
  static void focus(const std::string& id) {
    const auto pid = sim::Desktop::shared().withState(
        [&](sim::DesktopState& s) { return s.scene.element(id)->pid; });
    sim::opActivate(sim::Desktop::shared(), {{"pid", pid}});
    sim::opFocus(sim::Desktop::shared(), {{"element", id}});
  }
  static json selectionOf(const std::string& id) {
    return sim::Desktop::shared().withState([&](sim::DesktopState& s) {
      const auto& range = *s.scene.element(id)->selection;
      return json::array({range.location, range.length});
    });
  }
  // Sends "insert-text" and returns its reply's data, letting a paste be read first.
  json insertText(json command) {
    command["cmd"] = "insert-text";
    command["id"] = "m";
    const auto before = output.messages().size();
    dispatch(command.dump());
    advance(1);
    const auto messages = output.messages();
    EXPECT_EQ(messages.size(), before + 1);
    return messages.size() > before ? messages.back()["data"] : json();
  }

  CapturedOutput output;
  std::int64_t countBefore = 0;
};

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

struct TextCase {
  const char* name;
  std::string text;
};
struct MethodCase {
  const char* method;
  const char* element;
  TextCase text;
};
void PrintTo(const MethodCase& value, std::ostream* out) {
  *out << value.method << "/" << value.element << "/" << value.text.name;
}

const std::vector<TextCase> texts = {
    {"Ascii", " there"},
    {"Accents", " café crème brûlée"},
    {"Cjk", " 日本語の文章"},
    // The pair lands on units 20 and 21: a 20-unit key must not cut it.
    {"EmojiAcrossAKeyBoundary", repeated("a", 19) + "😀👍🏽 ok"},
    {"Lines", " one\ntwo\n\nthree"},
    {"TenThousand", repeated("Dictated text, é 字 🙂.\n", 10'000 / 23)},
};

std::vector<MethodCase> methodCases() {
  std::vector<MethodCase> cases;
  for (const char* method : {"paste", "accessibility", "type"}) {
    for (const char* element : {"caret", "selection"}) {
      for (const auto& text : texts) cases.push_back({method, element, text});
    }
  }
  return cases;
}

class MethodTable : public InsertionMethods, public testing::WithParamInterface<MethodCase> {};

TEST_P(MethodTable, TheExactTextReplacesTheSelectionAndTheReplyNamesTheMethod) {
  const auto& [method, element, text] = GetParam();
  focus(element);
  const json data = insertText({{"text", text.text}, {"method", method}});
  EXPECT_EQ(data["inserted"], true) << data;
  EXPECT_EQ(data["method"], method);

  const std::string before = std::string(element) == "caret" ? "Hello" : "";
  EXPECT_EQ(valueOf(element), before + text.text + " world");
  const auto caret = static_cast<std::int64_t>(platform::utf16FromUtf8(before + text.text).size());
  EXPECT_EQ(selectionOf(element), json::array({caret, 0}));
  if (std::string(method) == "paste") {
    EXPECT_NE(changeCount(), countBefore);
    return;
  }
  EXPECT_EQ(changeCount(), countBefore);
  EXPECT_EQ(items(), earlierClipboard);
  if (std::string(method) == "accessibility") {
    EXPECT_EQ(data["caret"], caret);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, MethodTable, testing::ValuesIn(methodCases()),
                         [](const auto& info) {
                           return std::string(info.param.method) + "_" + info.param.element + "_" +
                                  info.param.text.name;
                         });

TEST_F(InsertionMethods, APasswordFieldIsRefusedByEveryMethod) {
  focus("password");
  for (const char* method : {"paste", "accessibility", "type", "auto"}) {
    SCOPED_TRACE(method);
    const json data = insertText({{"text", "x"}, {"method", method}});
    EXPECT_EQ(data, json({{"inserted", false}, {"reason", "injection_failed"}, {"precheckMs", 0}}));
  }
  EXPECT_EQ(valueOf("password"), "secret");
  EXPECT_EQ(changeCount(), countBefore);
  EXPECT_TRUE(posted().empty());
}

TEST_F(InsertionMethods, EveryMethodKeepsTheTargetCheck) {
  for (const char* method : {"accessibility", "type", "auto"}) {
    SCOPED_TRACE(method);
    const json data =
        insertText({{"text", "x"}, {"method", method}, {"expectedTargetId", "812:1"}});
    EXPECT_EQ(data, json({{"inserted", false}, {"reason", "target_changed"}}));
    focus("selection");
    EXPECT_EQ(insertText({{"text", "x"}, {"method", method}, {"requireEmptySelection", true}}),
              json({{"inserted", false}, {"reason", "target_changed"}}));
    focus("caret");
  }
  EXPECT_EQ(valueOf("caret"), "Hello world");
  EXPECT_TRUE(posted().empty());
}

struct Refusal {
  const char* element;
  json data;
};
void PrintTo(const Refusal& value, std::ostream* out) { *out << value.element; }

class AccessibilityRefusals : public InsertionMethods,
                              public testing::WithParamInterface<Refusal> {};

// The element that does not take the set refuses before anything changes; the one that says
// it did but did not, or put the text elsewhere, is caught by the read-back.
TEST_P(AccessibilityRefusals, ReportFailureAndLeaveTheClipboardAlone) {
  focus(GetParam().element);
  json expected = GetParam().data;
  expected["method"] = "accessibility";
  expected["inserted"] = false;
  expected["precheckMs"] = 0;
  EXPECT_EQ(insertText({{"text", " there"}, {"method", "accessibility"}}), expected);
  EXPECT_EQ(changeCount(), countBefore);
  EXPECT_TRUE(posted().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Accessibility, AccessibilityRefusals,
    testing::Values(Refusal{"plain", {{"reason", "not_editable_by_accessibility"}}},
                    Refusal{"refuses", {{"reason", "not_editable_by_accessibility"}}},
                    Refusal{"ignores", {{"reason", "inserted_text_not_found"}, {"caret", 5}}},
                    Refusal{"appends", {{"reason", "inserted_text_not_found"}, {"caret", 5}}}),
    [](const auto& info) { return std::string(info.param.element); });

TEST_F(InsertionMethods, NothingFocusedIsNotEditableByAccessibility) {
  sim::opFocus(sim::Desktop::shared(), {{"element", nullptr}});
  EXPECT_EQ(insertText({{"text", "x"}, {"method", "accessibility"}}),
            json({{"inserted", false},
                  {"method", "accessibility"},
                  {"reason", "not_editable_by_accessibility"},
                  {"precheckMs", 0}}));
}

struct AutoCase {
  const char* name;
  const char* element;  // nullptr: nothing focused in Notes
  std::size_t length;
  const char* method;
};
void PrintTo(const AutoCase& value, std::ostream* out) { *out << value.name; }

class AutoChoices : public InsertionMethods, public testing::WithParamInterface<AutoCase> {};

TEST_P(AutoChoices, PickTheMethodTheTargetTakes) {
  const auto& [name, element, length, method] = GetParam();
  if (element != nullptr) {
    focus(element);
  } else {
    sim::opFocus(sim::Desktop::shared(), {{"element", nullptr}});
  }
  const std::string text(length, 'x');
  const json data = insertText({{"text", text}, {"method", "auto"}});
  EXPECT_EQ(data["method"], method);
  if (element != nullptr) {
    EXPECT_EQ(data["inserted"], true) << data;
    EXPECT_NE(valueOf(element).find(text), std::string::npos);
  }
  EXPECT_EQ(changeCount() == countBefore, std::string(method) != "paste");
}

INSTANTIATE_TEST_SUITE_P(Auto, AutoChoices,
                         testing::Values(AutoCase{"EditableShort", "caret", 10, "accessibility"},
                                         AutoCase{"EditableLong", "caret", 10'000, "accessibility"},
                                         AutoCase{"NotEditableShort", "plain",
                                                  AutomaticMethod::kTypedAtMost, "type"},
                                         AutoCase{"NotEditableLong", "plain",
                                                  AutomaticMethod::kTypedAtMost + 1, "paste"},
                                         AutoCase{"TerminalShort", "terminal", 10, "type"},
                                         AutoCase{"TerminalLong", "terminal", 1'000, "paste"},
                                         AutoCase{"NothingFocusedShort", nullptr, 10, "type"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InsertionMethods, TypedKeysCarryNoneOfTheHeldModifiersAndTheHelpersMark) {
  sim::opSet(sim::Desktop::shared(),
             {{"heldFlags", platform::eventFlagMaskCommand | platform::eventFlagMaskShift}});
  const json data = insertText({{"text", "v\nw"}, {"method", "type"}});
  EXPECT_EQ(data["inserted"], true);
  EXPECT_EQ(valueOf("caret"), "Hellov\nw world");
  const auto keys = sim::opState(sim::Desktop::shared(), {})["receivedKeys"]["812"];
  ASSERT_EQ(keys.size(), 6u);  // v, Return, w: each a press and a release
  for (const auto& key : keys) EXPECT_EQ(key["flags"], 0) << key;
  EXPECT_EQ(keys[0]["text"], "v");
  EXPECT_EQ(keys[2]["code"], 36);
  for (const auto& event : posted()) EXPECT_EQ(event["sourceUserData"], kPostedEventMark);
}

TEST_F(InsertionMethods, ARefusedKeyFailsTheTypingAndStopsIt) {
  sim::opFaults(sim::Desktop::shared(), {{"keyDown", true}});
  EXPECT_EQ(insertText({{"text", "abc"}, {"method", "type"}}), json({{"inserted", false},
                                                                     {"method", "type"},
                                                                     {"reason", "injection_failed"},
                                                                     {"precheckMs", 0}}));
  EXPECT_EQ(valueOf("caret"), "Hello world");
}

TEST_F(InsertionMethods, AnUnknownOrMistypedMethodPastes) {
  for (const json& method : {json("teleport"), json(3), json(nullptr), json("Type")}) {
    SCOPED_TRACE(method.dump());
    EXPECT_EQ(insertText({{"text", "!"}, {"method", method}})["method"], "paste");
  }
  EXPECT_EQ(valueOf("caret"), "Hello!!!! world");
}

struct KeysCase {
  const char* name;
  std::u16string text;
  std::size_t maxUnits;
  std::vector<std::u16string> keys;  // u"" is Return
};
void PrintTo(const KeysCase& value, std::ostream* out) { *out << value.name; }

class TypedKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(TypedKeys, SplitIntoWholeCharactersAndReturns) {
  std::vector<TypedInsertion::Key> expected;
  for (const auto& units : GetParam().keys) expected.push_back({units});
  EXPECT_EQ(TypedInsertion::keysFor(GetParam().text, GetParam().maxUnits), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Typing, TypedKeys,
    testing::Values(
        KeysCase{"Empty", u"", 20, {}}, KeysCase{"ExactlyOneKey", u"abcd", 4, {u"abcd"}},
        KeysCase{"Runs", u"abcdefghij", 4, {u"abcd", u"efgh", u"ij"}},
        KeysCase{"PairAtTheBoundaryMovesWhole", u"abc\U0001F600d", 4, {u"abc", u"\U0001F600d"}},
        KeysCase{"PairFillsTheKey", u"ab\U0001F600c", 4, {u"ab\U0001F600", u"c"}},
        KeysCase{"LineFeedsCrLfAndLoneCr",
                 u"a\nb\r\nc\rd\n\n",
                 20,
                 {u"a", u"", u"b", u"", u"c", u"", u"d", u"", u""}},
        KeysCase{"LoneSurrogateStaysAUnit", u"ab\xD800", 2, {u"ab", u"\xD800"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutomaticChoice, ThresholdsAreInclusive) {
  using AutomaticMethod::choose;
  const AutomaticMethod::Target editable{true, false};
  const AutomaticMethod::Target other{false, false};
  const AutomaticMethod::Target terminal{false, true};
  EXPECT_EQ(choose(editable, AutomaticMethod::kAccessibilityAtMost), Method::accessibility);
  EXPECT_EQ(choose(editable, AutomaticMethod::kAccessibilityAtMost + 1), Method::paste);
  EXPECT_EQ(choose(other, AutomaticMethod::kTypedAtMost), Method::type);
  EXPECT_EQ(choose(other, AutomaticMethod::kTypedAtMost + 1), Method::paste);
  EXPECT_EQ(choose(terminal, 1), Method::type);
  EXPECT_EQ(choose({true, true}, 1), Method::type);
}

TEST(AutomaticChoice, TerminalsByBundleIdentifierOrWindowClass) {
  for (const char* name : {"com.apple.Terminal", "com.googlecode.iterm2", "xterm", "XTerm",
                           "xfce4-terminal", "org.wezfurlong.wezterm"}) {
    EXPECT_TRUE(AutomaticMethod::isTerminal(name)) << name;
  }
  for (const char* name : {"", "com.example.notes", "mousepad", "terminal"}) {
    EXPECT_FALSE(AutomaticMethod::isTerminal(name)) << name;
  }
}

}  // namespace
}  // namespace insertion_test
