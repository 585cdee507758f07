// The focus reports and permission commands as the host sees them: the real helper, the desktop
// driven through the control descriptor.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "helper_process.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The host application (its bundle identifier is the build's), an editor with a focused text
// area, and a browser whose page only tells "web area" but has a text box at (110, 110).
json desktop() {
  return json::parse(R"({
    "apps": [
      {"pid": 700, "bundleId": ")" KESTRIO_HOST_BUNDLE_ID R"(", "name": "Host", "frontmost": true,
       "windows": [{"id": "host-window", "role": "AXWindow", "frame": [0, 0, 400, 300],
                    "children": [{"id": "host-field", "role": "AXTextField", "value": "",
                                  "frame": [10, 10, 300, 30]}]}]},
      {"pid": 812, "bundleId": "com.example.notes", "name": "Notes",
       "windows": [{"id": "notes-window", "role": "AXWindow", "frame": [0, 0, 1000, 800],
                    "children": [{"id": "notes-text", "role": "AXTextArea", "value": "Hi",
                                  "frame": [10, 10, 600, 400]},
                                 {"id": "notes-button", "role": "AXButton",
                                  "frame": [700, 10, 100, 30]}]}]},
      {"pid": 913, "bundleId": "com.example.browser", "name": "Browser",
       "windows": [{"id": "browser-window", "role": "AXWindow", "frame": [0, 0, 1000, 800],
                    "children": [{"id": "page", "role": "AXWebArea", "frame": [0, 0, 1000, 800],
                                  "children": [{"id": "page-box", "role": "AXTextField",
                                                "frame": [100, 100, 300, 30]}]}]}]}
    ],
    "focused": "host-field"})");
}

// The next "host-input-focus" value; other messages are passed over.
std::optional<bool> nextFocus(HelperProcess& helper) {
  while (auto message = helper.readMessage()) {
    if (message->value("type", "") == "host-input-focus") return (*message)["hostInputFocused"];
  }
  return std::nullopt;
}

void ok(HelperProcess& helper, const json& op) {
  const json answer = helper.control(op);
  ASSERT_EQ(answer["ok"], true) << op << " -> " << answer;
}

TEST(FocusObserverE2E, SwitchingApplicationsClickingAndTabReportHostInputFocus) {
  HelperProcess helper;
  helper.showFocusEvents();
  const auto hello = helper.readMessage();
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["type"], "hello");
  EXPECT_EQ(nextFocus(helper), false);  // an empty desktop at launch
  ok(helper, {{"op", "load"}, {"desktop", desktop()}});

  ok(helper, {{"op", "focus"}, {"element", "notes-text"}});
  ok(helper, {{"op", "activate"}, {"pid", 812}});
  EXPECT_EQ(nextFocus(helper), true);

  ok(helper, {{"op", "focus"}, {"element", "notes-button"}});
  EXPECT_EQ(nextFocus(helper), false);
  ok(helper, {{"op", "focus"}, {"element", "notes-text"}});
  EXPECT_EQ(nextFocus(helper), true);

  ok(helper, {{"op", "focus"}, {"element", "host-field"}});
  ok(helper, {{"op", "activate"}, {"pid", 700}});
  EXPECT_EQ(nextFocus(helper), false);  // the host's own field does not count

  ok(helper, {{"op", "focus"}, {"element", "page"}});
  ok(helper, {{"op", "activate"}, {"pid", 913}});
  ok(helper, {{"op", "click"}, {"x", 110}, {"y", 110}});
  EXPECT_EQ(nextFocus(helper), true);  // the click's hit test decides for the web area

  helper.send({{"cmd", "watch-keys"}, {"id", "watch"}});
  EXPECT_EQ(helper.resultFor("watch")["data"]["running"], true);
  ok(helper, {{"op", "key"}, {"code", 48}, {"kind", "down"}});  // Tab
  ok(helper, {{"op", "key"}, {"code", 48}, {"kind", "up"}});
  EXPECT_EQ(nextFocus(helper), false);

  const json taps = helper.control({{"op", "state"}})["taps"];
  EXPECT_NE(std::find_if(taps.begin(), taps.end(),
                         [](const json& tap) {
                           return tap["location"] == "session" && tap["mask"] == 0x200000A &&
                                  tap["options"] == "listen-only";
                         }),
            taps.end())
      << taps;

  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
}

TEST(FocusObserverE2E, EndOfInputAfterTrueReportsFalseLast) {
  HelperProcess helper(HelperProcess::onDemoDesktop());
  helper.showFocusEvents();
  ASSERT_TRUE(helper.readMessage());   // hello
  EXPECT_EQ(nextFocus(helper), true);  // its notes text area has focus
  helper.closeInput();
  EXPECT_EQ(nextFocus(helper), false);
  EXPECT_FALSE(helper.readLine(1s));
  EXPECT_EQ(helper.waitExit(), 0);
}

TEST(FocusObserverE2E, PermissionCommands) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());
  ok(helper,
     {{"op", "set"}, {"microphone", {{"status", "not-determined"}, {"answer", "granted"}}}});
  helper.send({{"cmd", "permissions"}, {"id", "p"}});
  EXPECT_EQ(helper.resultFor("p")["data"], (json{{"accessibility", true},
                                                 {"microphone", "not-determined"},
                                                 {"keyMonitorRunning", false}}));
  helper.send({{"cmd", "request-microphone"}, {"id", "m1"}});
  helper.send({{"cmd", "request-microphone"}, {"id", "m2"}});
  // Each reply comes from the platform's thread: in either order.
  std::map<std::string, json> replies;
  while (replies.size() < 2) {
    const auto message = helper.readMessage();
    ASSERT_TRUE(message);
    if (message->value("type", "") == "result") replies[(*message)["id"]] = (*message)["data"];
  }
  EXPECT_EQ(replies, (std::map<std::string, json>{{"m1", {{"microphone", "granted"}}},
                                                  {"m2", {{"microphone", "granted"}}}}));

  helper.send(json::parse(R"({"cmd": "open-privacy-settings", "id": "o1", "pane": 1})"));
  helper.send(json::parse(
      R"({"cmd": "open-privacy-settings", "id": "o2", "pane": "Privacy_Microphone?x=1"})"));
  EXPECT_EQ(helper.resultFor("o1")["data"], json::object());
  EXPECT_EQ(helper.resultFor("o2")["data"], json::object());
  EXPECT_EQ(helper.control({{"op", "state"}})["openedUrls"],
            (json{"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
                  "x-apple.systempreferences:com.apple.preference.security?"
                  "Privacy_Microphone%3Fx%3D1"}));

  ok(helper, {{"op", "set"}, {"trusted", false}});
  helper.send({{"cmd", "request-accessibility"}, {"id", "a"}});
  EXPECT_EQ(helper.resultFor("a")["data"], (json{{"accessibility", false}}));
  EXPECT_EQ(helper.control({{"op", "state"}})["trustPrompts"], 1);
}

}  // namespace
