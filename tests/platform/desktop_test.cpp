#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include "platform/accessibility.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/manual_time.h"
#include "platform/workspace.h"

namespace {

using nlohmann::json;

json control(const json& op) { return sim::applyControlLine(op.dump()); }

class DesktopControl : public testing::Test {
 protected:
  void SetUp() override { sim::Desktop::shared().load(sim::demoDesktop()); }
};

TEST_F(DesktopControl, MalformedAndUnknownOpsAnswerAnError) {
  for (const std::string line :
       {"not json", "[1]", R"({"no":"op"})", R"({"op":3})", R"({"op":"fly"})", R"({"op":"load"})",
        R"({"op":"load","desktop":{"apps":[{"name":"no pid"}]}})",
        R"({"op":"set","trusted":"yes"})", R"({"op":"activate","pid":4})",
        R"({"op":"focus","element":"missing"})", R"({"op":"set","pointer":[1]})"}) {
    const json answer = sim::applyControlLine(line);
    EXPECT_EQ(answer["ok"], false) << line;
    EXPECT_TRUE(answer["error"].is_string()) << line;
  }
  // A rejected op leaves the desktop as it was.
  EXPECT_EQ(platform::workspace::frontmostApplication()->pid, 812);
  EXPECT_TRUE(platform::ax::isProcessTrusted());
}

TEST_F(DesktopControl, SetActivateFocusAndStateWorkTogether) {
  EXPECT_EQ(control({{"op", "set"}, {"trusted", false}, {"secureInput", true}})["ok"], true);
  EXPECT_FALSE(platform::ax::isProcessTrusted());
  EXPECT_TRUE(platform::ax::isSecureEventInputEnabled());

  EXPECT_EQ(control({{"op", "activate"}, {"pid", 913}})["ok"], true);
  const auto front = platform::workspace::frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->bundleIdentifier, "com.example.browser");

  EXPECT_EQ(control({{"op", "focus"}, {"element", "browser-address"}})["ok"], true);
  EXPECT_EQ(control({{"op", "state"}})["focusedValue"], "https://example.com/");
  EXPECT_EQ(control({{"op", "focus"}, {"element", nullptr}})["ok"], true);
  EXPECT_TRUE(control({{"op", "state"}})["focusedValue"].is_null());
}

// Every application keeps its own focused element; the system-wide one is the frontmost's.
TEST_F(DesktopControl, EachApplicationKeepsItsOwnFocusedElement) {
  using platform::ax::Element;
  const auto systemFocus = [] {
    return platform::ax::copyAttributeValue(platform::ax::systemWideElement(), "AXFocusedUIElement")
        .valueAs<Element>();
  };
  const auto focusOf = [](std::int32_t pid) {
    return platform::ax::copyAttributeValue(platform::ax::applicationElement(pid),
                                            "AXFocusedUIElement")
        .valueAs<Element>();
  };
  const auto value = [] { return control({{"op", "state"}})["focusedValue"]; };
  const auto notes = systemFocus();
  ASSERT_TRUE(notes);
  const json notesValue = value();
  ASSERT_TRUE(notesValue.is_string());

  // Focus given to a background application's element stays with that application.
  ASSERT_EQ(control({{"op", "focus"}, {"element", "browser-address"}})["ok"], true);
  EXPECT_EQ(systemFocus(), notes);
  EXPECT_EQ(value(), notesValue);
  const auto address = focusOf(913);
  ASSERT_TRUE(address);
  EXPECT_EQ(focusOf(812), notes);

  ASSERT_EQ(control({{"op", "activate"}, {"pid", 913}})["ok"], true);
  EXPECT_EQ(systemFocus(), address);
  EXPECT_EQ(value(), "https://example.com/");
  ASSERT_EQ(control({{"op", "focus"}, {"element", nullptr}})["ok"], true);  // the frontmost's
  EXPECT_FALSE(systemFocus());
  EXPECT_EQ(focusOf(812), notes);

  ASSERT_EQ(control({{"op", "activate"}, {"pid", 812}})["ok"], true);
  EXPECT_EQ(systemFocus(), notes);  // its own focus comes back
  EXPECT_FALSE(focusOf(913));
}

TEST_F(DesktopControl, ALoadThatChangesTheFrontmostApplicationPostsItsActivation) {
  std::vector<std::int32_t> activated;
  const auto token = platform::workspace::observeDidActivateApplication(
      [&](const platform::workspace::RunningApplication& app) { activated.push_back(app.pid); });
  json desktop = sim::demoDesktop();
  sim::Desktop::shared().load(desktop);  // the same frontmost application: no switch
  for (auto& app : desktop["apps"]) app["frontmost"] = app["pid"] == 913;
  sim::Desktop::shared().load(desktop);
  sim::Desktop::shared().load(desktop);
  sim::ManualTime::runPending();
  EXPECT_EQ(activated, std::vector<std::int32_t>{913});
}

TEST_F(DesktopControl, LoadReplacesTheSceneAndKeepsLoneSurrogates) {
  const json answer = control(json::parse(R"({"op":"load","desktop":{
    "trusted": false,
    "apps": [{"pid": 5, "bundleId": "a.b", "windows": [{"id": "w", "role": "AXWindow",
      "children": [{"id": "t", "role": "AXTextArea", "value": {"utf16": [104, 55357]}}]}]}],
    "focused": "t"}})"));
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_FALSE(platform::ax::isProcessTrusted());
  EXPECT_FALSE(platform::workspace::frontmostApplication());          // nothing said frontmost
  EXPECT_TRUE(control({{"op", "state"}})["focusedValue"].is_null());  // so nothing has focus
  sim::Desktop::shared().withState([](sim::DesktopState& s) {
    const auto focused = s.scene.focusedElementOf(5);  // what application 5 keeps
    ASSERT_TRUE(focused);
    EXPECT_EQ(*focused->value, (std::u16string{u'h', 0xD83D}));
    EXPECT_EQ(focused->parent.lock()->id, "w");
  });
  ASSERT_EQ(control({{"op", "activate"}, {"pid", 5}})["ok"], true);
  EXPECT_EQ(control({{"op", "state"}})["focusedValue"], "h\xef\xbf\xbd");
}

TEST_F(DesktopControl, RunningApplicationsByBundleIdentifier) {
  const auto found = platform::workspace::runningApplications("com.example.notes");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, 812);
  EXPECT_TRUE(platform::workspace::runningApplications("com.example.none").empty());
}

}  // namespace
