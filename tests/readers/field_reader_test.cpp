#include "readers/field_reader.h"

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

constexpr char16_t H = 0xD83D;
constexpr char16_t L = 0xDE00;

// "0123456789" repeated: unit i is the digit i % 10.
std::u16string digits(std::size_t length) {
  std::u16string text(length, u'0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>(u'0' + i % 10);
  return text;
}

json utf16(const std::u16string& text) {
  return {{"utf16", std::vector<int>(text.begin(), text.end())}};
}

class FieldReaderTest : public small_desktop::Test {
 protected:
  static json read(json fields, json desktopExtra = json::object(), json app = json::object()) {
    fields["id"] = "f";
    if (!fields.contains("role")) fields["role"] = "AXTextArea";
    json d = small_desktop::desktop(window(json::array({fields})), "f", app);
    d.update(desktopExtra);
    load(d);
    return FieldReader::snapshot();
  }
  static json owner() {
    return {{"appName", "Notes"}, {"appBundleId", "com.example.notes"}, {"appPid", 812}};
  }
  static json with(json base, const json& extra) {
    base.update(extra);
    return base;
  }
};

TEST_F(FieldReaderTest, ContentWindowAndCursorOffset) {
  struct Case {
    const char* what;
    std::u16string value;
    std::pair<int, int> selection;
    std::u16string content;
    int cursorOffset;
  };
  std::u16string pairAt7000 = digits(20000);
  pairAt7000[6999] = H;
  pairAt7000[7000] = L;
  std::u16string pairAtTheEnd = digits(20000);
  pairAtTheEnd[12999] = H;  // the tail ends at 13000, inside this pair
  pairAtTheEnd[13000] = L;
  const Case cases[] = {
      {"caret at 3 of 10", digits(10), {3, 0}, digits(10), 3},
      {"caret at 12000 of 20000",
       digits(20000),
       {12000, 0},
       digits(20000).substr(7000, 10000),
       5000},
      {"a selection of units 100 to 150", digits(1000), {100, 50}, digits(1000), 150},
      {"a selection of 5000 units",
       digits(20000),
       {8000, 5000},
       digits(20000).substr(3000, 15000),
       10000},
      {"the head starts inside a pair",
       pairAt7000,
       {12000, 0},
       pairAt7000.substr(7001, 9999),
       4999},
      {"the tail ends inside a pair",
       pairAtTheEnd,
       {8000, 0},
       pairAtTheEnd.substr(3000, 9999),
       5000},
      {"lone surrogates and NULs", {L, 0, u'a', H}, {1, 1}, {0, u'a'}, 1},
  };
  for (const auto& c : cases) {
    const json answer =
        read({{"value", utf16(c.value)}, {"selection", {c.selection.first, c.selection.second}}});
    EXPECT_EQ(answer, with(owner(), {{"readable", true},
                                     {"focusTargetId", identity("f")},
                                     {"secure", false},
                                     {"editable", true},
                                     {"fullFieldContent", platform::utf8FromUtf16(c.content)},
                                     {"cursorOffset", c.cursorOffset}}))
        << c.what;
  }
}

TEST_F(FieldReaderTest, Reasons) {
  const json field = {{"value", "hello"}, {"selection", {1, 0}}};
  const json secureField = {{"role", "AXTextField"}, {"subrole", "AXSecureTextField"}};
  struct Case {
    const char* what;
    json fields;
    json desktopExtra;
    json expected;  // besides "readable": false and the owner keys
  };
  const json ident = "f";  // replaced by the identity after loading
  const Case cases[] = {
      {"no trust", field, {{"trusted", false}}, {{"reason", "accessibility_denied"}}},
      {"secure input", field, {{"secureInput", true}}, {{"reason", "secure"}, {"secure", true}}},
      {"no focus", field, {{"focused", nullptr}}, {{"reason", "no_focus"}}},
      {"a password field",
       secureField,
       json::object(),
       {{"reason", "secure"}, {"secure", true}, {"focusTargetId", ident}}},
      {"a button",
       {{"role", "AXButton"}},
       json::object(),
       {{"reason", "not_editable"},
        {"secure", false},
        {"editable", false},
        {"focusTargetId", ident}}},
      {"a group",
       {{"role", "AXGroup"}},
       json::object(),
       {{"reason", "not_editable"},
        {"secure", false},
        {"editable", false},
        {"focusTargetId", ident}}},
      {"no selection range",
       {{"value", "hello"}},
       json::object(),
       {{"reason", "selection_unavailable"},
        {"secure", false},
        {"editable", true},
        {"focusTargetId", ident}}},
      {"a negative range",
       {{"value", "hello"}, {"attributes", {{"AXSelectedTextRange", {{"range", {-2, 1}}}}}}},
       json::object(),
       {{"reason", "selection_unavailable"},
        {"secure", false},
        {"editable", true},
        {"focusTargetId", ident}}},
      {"a range past the value",
       {{"value", "hello"}, {"selection", {3, 3}}},
       json::object(),
       {{"reason", "selection_unavailable"},
        {"secure", false},
        {"editable", true},
        {"focusTargetId", ident}}},
      {"a selection of 5001 units",
       {{"value", std::string(6000, 'x')}, {"selection", {0, 5001}}},
       json::object(),
       {{"reason", "selection_too_long"},
        {"secure", false},
        {"editable", true},
        {"focusTargetId", ident}}},
      {"a value that is not text",
       {{"selection", {0, 0}}, {"attributes", {{"AXValue", 12}}}},
       json::object(),
       {{"reason", "value_unavailable"},
        {"secure", false},
        {"editable", true},
        {"focusTargetId", ident}}},
      {"an unreadable value",
       {{"selection", {0, 0}}, {"attributes", {{"AXValue", {{"error", -25212}}}}}},
       json::object(),
       {{"reason", "value_unavailable"},
        {"secure", false},
        {"editable", true},
        {"focusTargetId", ident}}},
  };
  for (const auto& c : cases) {
    const json answer = read(c.fields, c.desktopExtra);
    json expected = with(owner(), c.expected);
    expected["readable"] = false;
    if (expected.contains("focusTargetId")) expected["focusTargetId"] = identity("f");
    EXPECT_EQ(answer, expected) << c.what;
  }

  // Without a frontmost application nothing has the system-wide focus, and no owner is named.
  const json answer = read(field, json::object(), {{"frontmost", false}});
  EXPECT_EQ(answer, (json{{"readable", false}, {"reason", "no_focus"}}));
}

TEST_F(FieldReaderTest, LocalContentRefusesWhatDoesNotFit) {
  const std::u16string text = u"abcdef";
  EXPECT_EQ(FieldReader::localContent(text, {6, 0}), u"abcdef");
  EXPECT_EQ(FieldReader::localContent(text, {2, 4}), u"abcdef");
  EXPECT_FALSE(FieldReader::localContent(text, {7, 0}));
  EXPECT_FALSE(FieldReader::localContent(text, {2, 5}));
  EXPECT_FALSE(FieldReader::localContent(text, {-1, 1}));
  EXPECT_FALSE(FieldReader::localContent(text, {0, -1}));
  EXPECT_FALSE(FieldReader::localContent(digits(6000), {0, 5001}));
  EXPECT_EQ(FieldReader::localContent(digits(6000), {0, 5000})->size(), 6000u);
}

TEST_F(FieldReaderTest, FieldContextCommandAfterAnEdit) {
  load(sim::demoDesktop());
  sim::applyControlLine(
      R"({"op":"set-attribute","element":"notes-text","name":"AXValue","value":"Buy eggs."})");
  CapturedOutput output;
  dispatch(R"({"cmd":"field-context","id":"f"})");
  const auto messages = output.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["data"]["readable"], false);  // the old caret at 19 no longer fits
  EXPECT_EQ(messages[0]["data"]["reason"], "selection_unavailable");
  sim::applyControlLine(
      R"({"op":"set-attribute","element":"notes-text","name":"AXSelectedTextRange","value":{"range":[9,0]}})");
  output.clear();
  dispatch(R"({"cmd":"field-context","id":"g"})");
  EXPECT_EQ(output.messages().at(0)["data"]["fullFieldContent"], "Buy eggs.");
  EXPECT_EQ(output.messages().at(0)["data"]["cursorOffset"], 9);
}

}  // namespace
