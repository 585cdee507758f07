#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include "platform/accessibility.h"
#include "platform/sim/control_channel.h"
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
       {"not json", "[1]", R"({"no":"op"})", R"({"op":3})", R"({"op":"fly"})",
        R"({"op":"load"})", R"({"op":"load","desktop":{"apps":[{"name":"no pid"}]}})",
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

TEST_F(DesktopControl, LoadReplacesTheSceneAndKeepsLoneSurrogates) {
  const json answer = control(json::parse(R"({"op":"load","desktop":{
    "trusted": false,
    "apps": [{"pid": 5, "bundleId": "a.b", "windows": [{"id": "w", "role": "AXWindow",
      "children": [{"id": "t", "role": "AXTextArea", "value": {"utf16": [104, 55357]}}]}]}],
    "focused": "t"}})"));
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_FALSE(platform::ax::isProcessTrusted());
  EXPECT_FALSE(platform::workspace::frontmostApplication());  // nothing said frontmost
  sim::Desktop::shared().withState([](sim::DesktopState& s) {
    const auto focused = s.scene.focusedElement();
    ASSERT_TRUE(focused);
    EXPECT_EQ(*focused->value, (std::u16string{u'h', 0xD83D}));
    EXPECT_EQ(focused->parent.lock()->id, "w");
  });
  EXPECT_EQ(control({{"op", "state"}})["focusedValue"], "h\xef\xbf\xbd");
}

TEST_F(DesktopControl, RunningApplicationsByBundleIdentifier) {
  const auto found = platform::workspace::runningApplications("com.example.notes");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, 812);
  EXPECT_TRUE(platform::workspace::runningApplications("com.example.none").empty());
}

}  // namespace
