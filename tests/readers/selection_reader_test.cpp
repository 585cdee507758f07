#include "readers/selection_reader.h"

#include <gtest/gtest.h>

#include "captured_output.h"
#include "platform/sim/control_channel.h"
#include "protocol/dispatcher.h"
#include "small_desktop.h"

namespace {

using nlohmann::json;

class SelectionReaderTest : public small_desktop::Test {
 protected:
  static json readFocused(const json& focused, const json& desktopExtra = json::object()) {
    json d = small_desktop::desktop(small_desktop::window(json::array({focused})), focused["id"]);
    d.update(desktopExtra);
    load(d);
    return SelectionReader::snapshot();
  }
};

TEST_F(SelectionReaderTest, ShapesOfTheAnswer) {
  const std::string longText(40000, 'q');
  struct Case {
    const char* what;
    json focused;
    json expected;
  };
  const Case cases[] = {
      {"selected text",
       {{"role", "AXTextField"}, {"value", "hello world"}, {"selection", {6, 5}}},
       {{"selectedText", "world"}}},
      {"a caret",
       {{"role", "AXTextField"}, {"value", "hello"}, {"selection", {2, 0}}},
       {{"reason", "empty"}, {"role", "AXTextField"}}},
      {"a selected text read with no value",
       {{"role", "AXTextArea"}, {"attributes", {{"AXSelectedText", nullptr}}}},
       {{"reason", "empty"}, {"role", "AXTextArea"}}},
      {"a selected text that is not a string",
       {{"attributes", {{"AXSelectedText", 3}}}},
       {{"reason", "empty"}, {"role", "unknown"}}},
      {"text markers only",
       {{"role", "AXWebArea"}, {"markerText", "from the page"}},
       {{"selectedText", "from the page"}}},
      {"neither",
       {{"role", "AXGroup"}},
       {{"reason", "attribute_unavailable"}, {"axStatus", -25205}, {"role", "AXGroup"}}},
      {"markers that read empty",
       {{"role", "AXWebArea"}, {"markerText", ""}},
       {{"reason", "attribute_unavailable"}, {"axStatus", -25205}, {"role", "AXWebArea"}}},
      {"the failing status of the plain read",
       {{"role", "AXWebArea"},
        {"attributes",
         {{"AXSelectedText", {{"error", -25212}}},
          {"AXSelectedTextMarkerRange", {{"error", -25200}}}}}},
       {{"reason", "attribute_unavailable"}, {"axStatus", -25212}, {"role", "AXWebArea"}}},
      {"a password field",
       {{"role", "AXTextField"},
        {"subrole", "AXSecureTextField"},
        {"value", "pw"},
        {"selection", {0, 2}}},
       {{"reason", "secure_field"}}},
      {"a selection of any length",
       {{"role", "AXTextArea"}, {"value", longText}, {"selection", {0, 40000}}},
       {{"selectedText", longText}}},
      {"lone surrogates",
       {{"role", "AXTextArea"}, {"value", {{"utf16", {0xDC00, 0, 0xD83D}}}}, {"selection", {0, 3}}},
       {{"selectedText", std::string("\xEF\xBF\xBD\0\xEF\xBF\xBD", 7)}}},
  };
  for (const auto& c : cases) {
    json focused = c.focused;
    focused["id"] = "f";
    EXPECT_EQ(readFocused(focused), c.expected) << c.what;
  }
}

TEST_F(SelectionReaderTest, RefusalsComeBeforeAnyReadOfTheElement) {
  const json field = {
      {"id", "f"}, {"role", "AXTextField"}, {"value", "abc"}, {"selection", {0, 3}}};
  int selectedReads = 0;
  const auto count = [&] {
    sim::Desktop::shared().withState([&](sim::DesktopState& s) {
      s.afterAccessibilityRead = [&](std::string_view attribute) {
        selectedReads += attribute == "AXSelectedText";
      };
    });
  };
  EXPECT_EQ(readFocused(field, {{"trusted", false}}), json({{"reason", "accessibility_denied"}}));
  EXPECT_EQ(readFocused(field, {{"secureInput", true}}), json({{"reason", "secure_input"}}));
  load(small_desktop::desktop(small_desktop::window(json::array({field})), nullptr));
  count();
  EXPECT_EQ(SelectionReader::snapshot(), json({{"reason", "no_focus"}}));
  json password = field;
  password["subrole"] = "AXSecureTextField";
  load(small_desktop::desktop(small_desktop::window(json::array({password})), "f"));
  count();
  EXPECT_EQ(SelectionReader::snapshot(), json({{"reason", "secure_field"}}));
  EXPECT_EQ(selectedReads, 0);
}

TEST_F(SelectionReaderTest, SelectionCommandRepliesWithTheSnapshot) {
  load(sim::demoDesktop());
  sim::applyControlLine(
      R"({"op":"set-attribute","element":"notes-text","name":"AXSelectedTextRange","value":{"range":[4,4]}})");
  CapturedOutput output;
  dispatch(R"({"cmd":"selection","id":"s"})");
  const auto messages = output.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["data"], json({{"selectedText", "milk"}}));
}

}  // namespace
