#include "readers/dictation_context_reader.h"

#include <gtest/gtest.h>

#include "captured_output.h"
#include "platform/sim/control_channel.h"
#include "platform/text.h"
#include "protocol/dispatcher.h"
#include "small_desktop.h"

namespace {

using nlohmann::json;
using small_desktop::identity;
using small_desktop::window;

const std::u16string kSmile{0xD83D, 0xDE00};

std::u16string units(const json& text) { return platform::utf16FromUtf8(text.get<std::string>()); }

std::u16string repeat(std::u16string_view unit, std::size_t times) {
  std::u16string text;
  text.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

json utf16(const std::u16string& text) {
  return {{"utf16", std::vector<int>(text.begin(), text.end())}};
}

json staticText(const std::string& value, json frame = {0, 0, 100, 20}) {
  return {{"role", "AXStaticText"}, {"value", value}, {"frame", frame}};
}

class DictationContextTest : public small_desktop::Test {
 protected:
  // Focuses "f", built from `fields`, alone in a window, and reads in caret mode.
  static json caret(json fields, json app = json::object()) {
    fields["id"] = "f";
    if (!fields.contains("role")) fields["role"] = "AXTextArea";
    load(small_desktop::desktop(window(json::array({fields})), "f", app));
    return DictationContextReader::snapshot("input", identity("f"));
  }
  static void onRead(std::function<void(std::string_view)> hook) {
    sim::Desktop::shared().withState(
        [&](sim::DesktopState& s) { s.afterAccessibilityRead = std::move(hook); });
  }
};

TEST_F(DictationContextTest, CaretMode) {
  const json app = {{"appId", "com.example.notes"}, {"appName", "Notes"}};
  struct Case {
    const char* what;
    json fields;
    json input;  // null: no "input"
  };
  const Case cases[] = {
      {"caret inside",
       {{"value", "hello world"}, {"selection", {5, 0}}},
       {{"before", "hello"}, {"selected", ""}, {"after", " world"}}},
      {"caret at the start",
       {{"value", "hello"}, {"selection", {0, 0}}},
       {{"before", ""}, {"selected", ""}, {"after", "hello"}}},
      {"a selection",
       {{"value", "abcdef"}, {"selection", {1, 2}}},
       {{"before", "a"}, {"selected", "bc"}, {"after", "def"}}},
      {"ranges unsupported: the whole value instead",
       {{"value", "hello world"},
        {"selection", {5, 0}},
        {"attributes", {{"AXStringForRange", {{"error", -25205}}}}}},
       {{"before", "hello"}, {"selected", ""}, {"after", " world"}}},
      {"ranges unsupported and the field too long to read whole",
       {{"value", std::string(20001, 'x')},
        {"selection", {5, 0}},
        {"attributes", {{"AXStringForRange", {{"error", -25205}}}}}},
       nullptr},
      {"the selection ends past the characters",
       {{"value", "hello"}, {"selection", {1, 2}}, {"attributes", {{"AXNumberOfCharacters", 2}}}},
       nullptr},
      {"no selection range", {{"value", "hello"}}, nullptr},
      {"a negative range",
       {{"value", "hello"}, {"attributes", {{"AXSelectedTextRange", {{"range", {-1, 0}}}}}}},
       nullptr},
      {"an unreadable count",
       {{"value", "hello"}, {"selection", {1, 0}}, {"attributes", {{"AXNumberOfCharacters", "5"}}}},
       nullptr},
  };
  for (const auto& c : cases) {
    json expected = app;
    if (!c.input.is_null()) expected["input"] = c.input;
    const json answer = caret(c.fields);
    EXPECT_EQ(answer, json({{"focusTargetId", identity("f")}, {"context", expected}})) << c.what;
  }
}

TEST_F(DictationContextTest, CaretModeLimitsAndEmojiAtTheClipBoundaries) {
  // 40000 units selected: the first 30000. 20000 before the caret: the last 10000.
  json answer = caret({{"value", std::string(20000, 'b') + std::string(40000, 's')},
                       {"selection", {20000, 40000}}});
  EXPECT_EQ(units(answer["context"]["input"]["selected"]), std::u16string(30000, u's'));
  EXPECT_EQ(units(answer["context"]["input"]["before"]), std::u16string(10000, u'b'));
  EXPECT_EQ(answer["context"]["input"]["after"], "");

  // A pair cut by a limit is dropped whole: one unit short, never half a pair.
  const std::u16string x = u"x";
  answer = caret({{"value", utf16(repeat(kSmile, 6000) + x)}, {"selection", {12001, 0}}});
  EXPECT_EQ(units(answer["context"]["input"]["before"]), repeat(kSmile, 4999) + x);
  answer = caret({{"value", utf16(x + repeat(kSmile, 20000))}, {"selection", {0, 40001}}});
  EXPECT_EQ(units(answer["context"]["input"]["selected"]), x + repeat(kSmile, 14999));
  answer = caret({{"value", utf16(x + repeat(kSmile, 6000))}, {"selection", {0, 0}}});
  EXPECT_EQ(units(answer["context"]["input"]["after"]), x + repeat(kSmile, 4999));

  // The application's name and identifier are clipped too.
  answer = caret({{"value", "v"}, {"selection", {0, 0}}},
                 {{"bundleId", std::string(600, 'i')}, {"name", std::string(300, 'n')}});
  EXPECT_EQ(answer["context"]["appId"], std::string(512, 'i'));
  EXPECT_EQ(answer["context"]["appName"], std::string(256, 'n'));
}

TEST_F(DictationContextTest, GatesAnswerEmptyWithoutReadingText) {
  // A forced hash keeps the identity across the loads below.
  const json field = {{"id", "f"},
                      {"role", "AXTextArea"},
                      {"value", "text"},
                      {"hash", 1234},
                      {"selection", {0, 0}}};
  const std::string id = "812:1234";
  int textReads = 0;
  const auto read = [&](const json& description, const std::string& expected) {
    load(description);
    onRead([&](std::string_view attribute) {
      textReads += attribute == "AXStringForRange" || attribute == "AXValue" ||
                   attribute == "AXChildren" || attribute == "AXSelectedTextRange";
    });
    return DictationContextReader::snapshot("input", expected);
  };
  const json d = small_desktop::desktop(window(json::array({field})), "f");
  json untrusted = d;
  untrusted["trusted"] = false;
  json secureInput = d;
  secureInput["secureInput"] = true;
  json password = small_desktop::desktop(
      window(
          {{{"id", "f"}, {"role", "AXTextField"}, {"subrole", "AXSecureTextField"}, {"hash", 5}}}),
      "f");
  json noFrontmost =
      small_desktop::desktop(window(json::array({field})), "f", {{"frontmost", false}});

  EXPECT_EQ(read(d, ""), json::object());
  EXPECT_EQ(read(d, "812:1"), json::object());
  EXPECT_EQ(read(untrusted, id), json::object());
  EXPECT_EQ(read(secureInput, id), json::object());
  EXPECT_EQ(read(password, "812:5"), json::object());
  EXPECT_EQ(read(noFrontmost, id), json::object());
  EXPECT_EQ(textReads, 0);
  EXPECT_EQ(read(d, id)["focusTargetId"], id);  // the same desktop with the right identity
}

TEST_F(DictationContextTest, FocusMovingDuringTheReadGivesAnEmptyAnswer) {
  for (const std::string phase : {"input", "visible", "related"}) {
    load(small_desktop::desktop(window({{{"id", "f"},
                                         {"role", "AXTextArea"},
                                         {"value", "hello"},
                                         {"selection", {1, 0}},
                                         {"frame", {0, 0, 100, 100}}},
                                        {{"id", "g"}, {"role", "AXTextField"}}}),
                                "f"));
    const std::string expected = identity("f");
    bool moved = false;
    onRead([&](std::string_view attribute) {
      if (!moved && (attribute == "AXStringForRange" || attribute == "AXChildren")) {
        moved = true;
        sim::applyControlLine(R"({"op":"focus","element":"g"})");
      }
    });
    EXPECT_EQ(DictationContextReader::snapshot(phase, expected), json::object()) << phase;
    EXPECT_TRUE(moved) << phase;
  }
}

TEST_F(DictationContextTest, VisibleTextOfTheWindow) {
  const json children = {
      staticText("Heading"),
      {{"role", "AXGroup"},
       {"hidden", true},
       {"frame", {0, 0, 100, 100}},
       {"children", json::array({staticText("hidden text")})}},
      {{"role", "AXGroup"},
       {"attributes", {{"AXHidden", 1}}},  // a number, as some applications answer
       {"frame", {0, 0, 100, 100}},
       {"children", json::array({staticText("hidden by a number")})}},
      {{"role", "AXTextField"},
       {"subrole", "AXSecureTextField"},
       {"value", "password"},
       {"frame", {0, 0, 100, 20}}},
      {{"role", "AXWindow"},
       {"frame", {0, 0, 100, 100}},
       {"children", json::array({staticText("inner window")})}},
      {{"role", "AXGroup"},
       {"frame", {2000, 2000, 10, 10}},
       {"children", json::array({staticText("child of outside")})}},
      staticText("outside", {2000, 0, 10, 10}),
      {{"role", "AXStaticText"}, {"value", "no frame"}},
      staticText("flat", {10, 10, 0, 10}),
      {{"role", "AXWebArea"},
       {"title", "Page one"},
       {"url", "https://example.com/one"},
       {"frame", {0, 100, 500, 500}},
       {"children", json::array({staticText("web text")})}},
      {{"id", "f"},
       {"role", "AXTextArea"},
       {"value", "abcdefgh"},
       {"visibleRange", {2, 3}},
       {"frame", {0, 600, 500, 100}}},
      {{"role", "AXStaticText"}, {"value", "same hash one"}, {"hash", 99}, {"frame", {0, 0, 9, 9}}},
      {{"role", "AXStaticText"}, {"value", "same hash two"}, {"hash", 99}, {"frame", {0, 0, 9, 9}}},
      {{"role", "AXWebArea"}, {"url", "file:///tmp/x.html"}, {"frame", {0, 100, 500, 500}}},
      staticText("Footer"),
  };
  load(small_desktop::desktop(window(children), "f"));
  const json answer = DictationContextReader::snapshot("visible", identity("f"));
  EXPECT_EQ(answer,
            json({{"focusTargetId", identity("f")},
                  {"context",
                   {{"windowTitle", "Window"},
                    {"pageUrl", "https://example.com/one"},
                    {"visibleText",
                     "Heading\nchild of outside\nweb text\ncde\nsame hash one\nFooter\n"}}}}));

  // A "file" page keeps its title but gives no address; "Input" is not caret mode.
  load(small_desktop::desktop(window({{{"id", "f"},
                                       {"role", "AXWebArea"},
                                       {"title", "Local"},
                                       {"url", "file:///a.html"},
                                       {"frame", {0, 0, 10, 10}}}}),
                              "f"));
  EXPECT_EQ(DictationContextReader::snapshot("Input", identity("f"))["context"],
            json({{"windowTitle", "Window"}, {"pageTitle", "Local"}}));
}

TEST_F(DictationContextTest, RelatedTextAroundTheFocusedElement) {
  const json group = {
      {"role", "AXGroup"},
      {"frame", {0, 0, 500, 500}},
      {"children",
       {staticText("before it"),
        {{"id", "f"}, {"role", "AXTextArea"}, {"value", "own text"}, {"frame", {0, 30, 100, 20}}},
        staticText("after it")}}};
  load(small_desktop::desktop(window({staticText("far before"), group, staticText("far after")}),
                              "f"));
  EXPECT_EQ(DictationContextReader::snapshot("related", identity("f"))["context"],
            json({{"windowTitle", "Window"},
                  {"relatedBefore", "before it\n"},
                  {"relatedAfter", "after it\n"}}));

  // With the window itself focused the walk starts there, and everything follows the focus.
  sim::applyControlLine(R"({"op":"focus","element":"win"})");
  EXPECT_EQ(DictationContextReader::snapshot("related", identity("win"))["context"]["relatedAfter"],
            "far before\nbefore it\nown text\nafter it\nfar after\n");

  // Related text keeps the 1000 units nearest the focus on either side.
  json many = json::array();
  for (int i = 0; i < 30; ++i) many.push_back(staticText(std::string(99, char('a' + i % 26))));
  many.push_back({{"id", "f"}, {"role", "AXTextArea"}, {"frame", {0, 0, 9, 9}}});
  for (int i = 0; i < 30; ++i) many.push_back(staticText(std::string(99, char('A' + i % 26))));
  load(small_desktop::desktop(
      window({{{"role", "AXGroup"}, {"frame", {0, 0, 9, 9}}, {"children", many}}}), "f"));
  const json context = DictationContextReader::snapshot("related", identity("f"))["context"];
  std::string before, after;
  for (int i = 0; i < 30; ++i) before += std::string(99, char('a' + i % 26)) + "\n";
  for (int i = 0; i < 30; ++i) after += std::string(99, char('A' + i % 26)) + "\n";
  EXPECT_EQ(context["relatedBefore"], before.substr(before.size() - 1000));
  EXPECT_EQ(context["relatedAfter"], after.substr(0, 1000));
}

TEST_F(DictationContextTest, WalkBounds) {
  // 1000 elements at most, the window included; children are asked for no more than that.
  json many = json::array();
  for (int i = 0; i < 1500; ++i) many.push_back(staticText("x"));
  many.push_back({{"id", "f"}, {"role", "AXTextArea"}});
  load(small_desktop::desktop(window(many), "f"));
  std::string expected;
  for (int i = 0; i < 999; ++i) expected += "x\n";
  EXPECT_EQ(DictationContextReader::snapshot("visible", identity("f"))["context"]["visibleText"],
            expected);

  // Enough text ends the walk: 34 pieces of 301 units fill 10000.
  many = json::array();
  for (int i = 0; i < 100; ++i) many.push_back(staticText(std::string(300, 'y')));
  many.push_back({{"id", "f"}, {"role", "AXTextArea"}});
  load(small_desktop::desktop(window(many), "f"));
  int valueReads = 0;
  onRead([&](std::string_view attribute) { valueReads += attribute == "AXValue"; });
  const json text =
      DictationContextReader::snapshot("visible", identity("f"))["context"]["visibleText"];
  EXPECT_EQ(units(text).size(), 10000u);
  EXPECT_EQ(valueReads, 34);
}

TEST_F(DictationContextTest, HostileTreesStayBoundedAndOutputValid) {
  // Children that include themselves, a parent cycle, a deep chain, a 1 MB value with lone
  // surrogates and NULs.
  std::u16string huge(1 << 20, u'z');
  huge[0] = 0xDC00;
  huge[5] = 0;
  huge[9998] = 0xD83D;
  const json loop = {{"id", "loop"},
                     {"role", "AXGroup"},
                     {"frame", {0, 0, 9, 9}},
                     {"attributes", {{"AXChildren", {{"elements", {"loop", "loop"}}}}}}};
  const json focused = {{"id", "f"},
                        {"role", "AXStaticText"},
                        {"value", utf16(huge)},
                        {"frame", {0, 0, 9, 9}},
                        {"attributes", {{"AXParent", {{"element", "f"}}}}}};
  // The deep chain is built and loaded as text: copying a tree this deep would recurse as deep.
  std::string deep = staticText("bottom").dump();
  for (int i = 0; i < 190; ++i) deep = R"({"role":"AXGroup","children":[)" + deep + "]}";
  std::string text = small_desktop::desktop(window(json::array()), "f").dump();
  const std::string empty = R"("children":[])";
  text.replace(text.find(empty), empty.size(),
               R"("children":[)" + loop.dump() + "," + focused.dump() + "," + deep + "]");
  load(json::parse(text));
  for (const std::string phase : {"input", "visible", "related"}) {
    const json answer = DictationContextReader::snapshot(phase, identity("f"));
    ASSERT_TRUE(answer.contains("context")) << phase;
    const std::string line = answer.dump();  // throws on invalid UTF-8
    EXPECT_LT(line.size(), 40000u) << phase;
  }
  const json visible =
      DictationContextReader::snapshot("visible", identity("f"))["context"]["visibleText"];
  EXPECT_EQ(visible.get<std::string>().substr(0, 3), "\xEF\xBF\xBD");
  EXPECT_EQ(units(visible).size(), 10000u);
}

TEST_F(DictationContextTest, AHungApplicationCostsOnlyItsTimeOuts) {
  load(small_desktop::desktop(window({{{"id", "f"}, {"role", "AXTextArea"}, {"value", "x"}}}), "f",
                              {{"hung", true}}));
  const std::string expected = identity("f");
  json answer;
  // The focus lookup's two reads of a quarter second each, and nothing more.
  EXPECT_NEAR(cost([&] { answer = DictationContextReader::snapshot("visible", expected); }), 0.5,
              1e-9);
  EXPECT_EQ(answer, json::object());

  // A field that stops answering after the identity check costs 0.025 s per read.
  load(small_desktop::desktop(
      window({{{"id", "f"},
               {"role", "AXTextArea"},
               {"value", "x"},
               {"attributes", {{"AXSelectedTextRange", {{"error", -25204}}}}}}}),
      "f"));
  EXPECT_NEAR(cost([&] { answer = DictationContextReader::snapshot("input", identity("f")); }),
              0.025, 1e-6);
  EXPECT_FALSE(answer["context"].contains("input"));

  // A stalled subrole, of an element met in the walk or of the focused element (checked before
  // the walk and again in it), costs 0.025 s per check like any other read; the element is
  // taken as not secure.
  const struct {
    const char* what;
    const char* stalled;
    double cost;
  } stalls[] = {{"an element in the window", "t", 0.025}, {"the focused element", "f", 0.05}};
  for (const auto& stall : stalls) {
    json text = staticText("text");
    text["id"] = "t";
    json field = {{"id", "f"}, {"role", "AXTextArea"}};
    for (json* e : {&text, &field}) {
      if ((*e)["id"] == stall.stalled) (*e)["attributes"] = {{"AXSubrole", {{"error", -25204}}}};
    }
    load(small_desktop::desktop(window({text, field}), "f"));
    EXPECT_NEAR(cost([&] { answer = DictationContextReader::snapshot("visible", identity("f")); }),
                stall.cost, 1e-6)
        << stall.what;
    EXPECT_EQ(answer["context"]["visibleText"], "text\n") << stall.what;
  }

  // A window of slow elements: the walk stops at its 0.5 s deadline, with the element in hand
  // finished.
  json slow = json::array();
  for (int i = 0; i < 999; ++i) {
    json text = staticText("t");
    text["attributes"] = {{"AXHidden", {{"error", -25204}}}};
    slow.push_back(text);
  }
  slow.push_back({{"id", "f"}, {"role", "AXTextArea"}});
  load(small_desktop::desktop(window(slow), "f"));
  double spent = cost([&] { answer = DictationContextReader::snapshot("visible", identity("f")); });
  EXPECT_GE(spent, DictationContextReader::kWalkSeconds);
  EXPECT_LE(spent, DictationContextReader::kWalkSeconds + 0.025 + 1e-6);
  const std::string visible = answer["context"]["visibleText"];
  EXPECT_EQ(std::count(visible.begin(), visible.end(), 't'), 20);
}

TEST_F(DictationContextTest, CommandTakesItsArgumentsWithDefaults) {
  load(sim::demoDesktop());
  const std::string id = FocusContext::focusedTargetIdentity().value();
  CapturedOutput output;
  dispatch(R"({"cmd":"dictation-context","id":"1","expectedTargetId":")" + id + R"("})");
  dispatch(R"({"cmd":"dictation-context","id":"2","expectedTargetId":")" + id +
           R"(","phase":"visible"})");
  dispatch(R"({"cmd":"dictation-context","id":"3","phase":"input"})");
  dispatch(R"({"cmd":"dictation-context","id":"4","expectedTargetId":")" + id + R"(","phase":7})");
  const auto messages = output.messages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0]["data"]["context"]["input"]["before"], "Buy milk and bread.");
  EXPECT_EQ(messages[1]["data"]["context"]["windowTitle"], "Shopping list");
  EXPECT_EQ(messages[2]["data"], json::object());
  EXPECT_TRUE(messages[3]["data"]["context"].contains("input"));  // not a string: "input"
}

}  // namespace
