#include "focus/focus_context.h"

#include <gtest/gtest.h>

#include <map>

#include "captured_output.h"
#include "platform/sim/control_channel.h"
#include "protocol/dispatcher.h"
#include "small_desktop.h"

namespace {

using nlohmann::json;
using small_desktop::element;
using small_desktop::kPid;
using E = EditableFocusEvidence;

const char* name(E evidence) {
  switch (evidence) {
    case E::editable:
      return "editable";
    case E::secure:
      return "secure";
    case E::nonEditable:
      return "nonEditable";
    case E::unknown:
      return "unknown";
  }
  return "?";
}

// A window whose chain of nested elements is `length` long: position 1 is the element "p1",
// position `length` the window; every position is an "AXGroup" unless `at` says otherwise.
json chainDesktop(int length, const std::map<int, json>& at) {
  json inner = json::array();
  for (int position = 1; position < length; ++position) {
    json element = {{"id", "p" + std::to_string(position)},
                    {"role", "AXGroup"},
                    {"frame", {0, 0, 100, 100}},
                    {"children", inner}};
    if (const auto it = at.find(position); it != at.end()) element.update(it->second);
    inner = json::array({element});
  }
  json win = small_desktop::window(inner, {{"id", "p" + std::to_string(length)}});
  if (const auto it = at.find(length); it != at.end()) win.update(it->second);
  return small_desktop::desktop(win, "p1");
}

json with(json base, const json& extra) {
  base.update(extra, true);
  return base;
}

class FocusContextTest : public small_desktop::Test {};

TEST_F(FocusContextTest, EvidenceOfTheFocusedElementAndItsAncestors) {
  const json staticText = {{"role", "AXStaticText"}};
  const json textArea = {{"role", "AXTextArea"}};
  const json secure = {{"subrole", "AXSecureTextField"}};
  struct Case {
    const char* what;
    int length;
    std::map<int, json> at;
    E expected;
  };
  const Case cases[] = {
      {"secure text field",
       2,
       {{1, {{"role", "AXTextField"}, {"subrole", "AXSecureTextField"}}}},
       E::secure},
      {"static text inside a text area", 3, {{1, staticText}, {2, textArea}}, E::editable},
      {"disabled field inside an editable area",
       3,
       {{1, {{"role", "AXTextField"}, {"enabled", false}}}, {2, textArea}},
       E::editable},
      {"disabled field alone",
       2,
       {{1, {{"role", "AXTextField"}, {"enabled", false}}}},
       E::nonEditable},
      {"secure subrole on the 12th element", 14, {{1, textArea}, {12, secure}}, E::secure},
      {"secure subrole on the 13th element", 14, {{1, textArea}, {13, secure}}, E::editable},
      {"editable 12th element", 14, {{1, staticText}, {12, textArea}}, E::editable},
      {"editable only at 13, container role", 14, {{13, textArea}}, E::unknown},
      {"editable only at 13, static text", 14, {{1, staticText}, {13, textArea}}, E::nonEditable},
      {"button", 2, {{1, {{"role", "AXButton"}}}}, E::nonEditable},
      {"web area", 3, {{1, {{"role", "AXWebArea"}}}}, E::unknown},
      {"no role", 2, {{1, {{"role", ""}}}}, E::unknown},
      {"settable selected text range",
       2,
       {{1, {{"role", "AXStaticText"}, {"settable", {"AXSelectedTextRange"}}}}},
       E::editable},
      {"AXEnabled answered as the number 0",
       2,
       {{1, {{"role", "AXTextField"}, {"attributes", {{"AXEnabled", 0}}}}}},
       E::nonEditable},
      {"AXEnabled answered as a number other than 0 or 1 decides nothing",
       2,
       {{1, {{"role", "AXTextField"}, {"attributes", {{"AXEnabled", 0.5}}}}}},
       E::editable},
      {"unreadable AXEnabled decides nothing",
       2,
       {{1, {{"role", "AXTextField"}, {"attributes", {{"AXEnabled", {{"error", -25205}}}}}}}},
       E::editable},
      {"parent that is not an element ends the walk",
       3,
       {{1, {{"role", "AXStaticText"}, {"attributes", {{"AXParent", "p2"}}}}}, {2, textArea}},
       E::nonEditable},
      {"parent cycle",
       3,
       {{1, {{"role", "AXStaticText"}, {"attributes", {{"AXParent", {{"element", "p1"}}}}}}},
        {2, textArea}},
       E::nonEditable},
  };
  for (const auto& c : cases) {
    load(chainDesktop(c.length, c.at));
    const auto focused = FocusContext::focusedElement();
    ASSERT_TRUE(focused) << c.what;
    EXPECT_STREQ(name(FocusContext::evidence(*focused)), name(c.expected)) << c.what;
  }
}

TEST_F(FocusContextTest, WalksStopAfterTwelveElements) {
  // A self-parenting element is read exactly twelve times, however long it could go on.
  load(chainDesktop(
      3, {{1, {{"role", "AXStaticText"}, {"attributes", {{"AXParent", {{"element", "p1"}}}}}}}}));
  int parentReads = 0;
  sim::Desktop::shared().withState([&](sim::DesktopState& s) {
    s.afterAccessibilityRead = [&](std::string_view attribute) {
      parentReads += attribute == "AXParent";
    };
  });
  FocusContext::evidence(element("p1"));
  EXPECT_EQ(parentReads, 11);
  parentReads = 0;
  EXPECT_FALSE(FocusContext::snapshot().contains("windowId"));
  EXPECT_EQ(parentReads, 11);

  // The window lookup finds a window at 12, not at 13.
  load(chainDesktop(12, {}));
  EXPECT_EQ(FocusContext::snapshot()["windowId"], small_desktop::identity("p12"));
  load(chainDesktop(13, {}));
  EXPECT_FALSE(FocusContext::snapshot().contains("windowId"));
}

json item(const char* key, int modifiers = 0, bool enabled = true) {
  return {{"role", "AXMenuItem"},
          {"menuCmd", {{"char", key}, {"modifiers", modifiers}, {"enabled", enabled}}}};
}
json menu(json items) {
  return {{"role", "AXMenuBarItem"}, {"children", {{{"role", "AXMenu"}, {"children", items}}}}};
}
json fillers(int count) {
  json items = json::array();
  for (int i = 0; i < count; ++i) items.push_back({{"role", "AXMenuItem"}, {"title", "x"}});
  return items;
}
json concat(json a, const json& b) {
  for (const auto& x : b) a.push_back(x);
  return a;
}

TEST_F(FocusContextTest, MenuSearchForPasteAndSelectAll) {
  const json submenu = {{"role", "AXMenuItem"},
                        {"children", {{{"role", "AXMenu"}, {"children", {item("V"), item("A")}}}}}};
  struct Case {
    const char* what;
    json menus;
    E expected;
    json windowFields = json::object();
  };
  const Case cases[] = {
      {"Command-V alone", json::array({menu(json::array({item("V")}))}), E::unknown},
      {"Command-V then Command-A", json::array({menu({item("V"), item("A")})}), E::editable},
      {"Command-A in an earlier menu",
       {menu(json::array({item("A")})), menu({item("X"), item("V")})},
       E::editable},
      {"lower-case keys", json::array({menu({item("v"), item("a")})}), E::editable},
      {"Command-Shift-V does not count", json::array({menu({item("V", 1), item("A")})}),
       E::unknown},
      {"a disabled Paste does not count", json::array({menu({item("V", 0, false), item("A")})}),
       E::unknown},
      {"within 160 elements", json::array({menu(concat(fillers(150), {item("V"), item("A")}))}),
       E::editable},
      {"beyond 160 elements", json::array({menu(concat(fillers(160), {item("V"), item("A")}))}),
       E::unknown},
      {"below the expansion depth", json::array({menu(json::array({submenu}))}), E::unknown},
      {"not a standard window",
       json::array({menu({item("V"), item("A")})}),
       E::unknown,
       {{"subrole", "AXDialog"}}},
  };
  for (const auto& c : cases) {
    load(small_desktop::desktop(small_desktop::window(json::array(), c.windowFields), nullptr,
                                {{"menuBar", {{"role", "AXMenuBar"}, {"children", c.menus}}}}));
    EXPECT_STREQ(name(FocusContext::opaqueWindowEditCommandEvidence(element("win"), kPid)),
                 name(c.expected))
        << c.what;
  }
  load(small_desktop::desktop(small_desktop::window(json::array()), nullptr));
  EXPECT_EQ(FocusContext::opaqueWindowEditCommandEvidence(element("win"), kPid), E::unknown);
}

TEST_F(FocusContextTest, HitTests) {
  json d = small_desktop::desktop(
      small_desktop::window(
          {{{"id", "field"}, {"role", "AXTextField"}, {"frame", {10, 10, 200, 20}}},
           {{"id", "button"}, {"role", "AXButton"}, {"frame", {10, 50, 50, 20}}}}),
      "field",
      {{"menuBar",
        {{"role", "AXMenuBar"}, {"children", json::array({menu({item("V"), item("A")})})}}}});
  d["apps"].push_back(
      {{"pid", 913},
       {"windows",
        {{{"id", "other"},
          {"role", "AXWindow"},
          {"subrole", "AXStandardWindow"},
          {"frame", {1200, 0, 300, 300}},
          {"children", {{{"role", "AXTextField"}, {"frame", {1210, 10, 200, 20}}}}}}}}});
  struct Case {
    const char* what;
    json set;
    platform::ax::Point point;
    E expected;
  };
  const Case cases[] = {
      {"own text field", json::object(), {20, 15}, E::editable},
      {"own button", json::object(), {20, 55}, E::nonEditable},
      {"window background with Paste and Select All", json::object(), {500, 500}, E::editable},
      {"another process's text field", json::object(), {1220, 15}, E::nonEditable},
      {"nothing there", json::object(), {1100, 900}, E::unknown},
      {"secure input, anywhere", {{"secureInput", true}}, {1100, 900}, E::secure},
      {"no trust", {{"trusted", false}}, {20, 15}, E::unknown},
  };
  for (const auto& c : cases) {
    load(d);
    if (!c.set.empty()) sim::applyControlLine(with(c.set, {{"op", "set"}}).dump());
    EXPECT_STREQ(name(FocusContext::hitTestEvidence(c.point, kPid)), name(c.expected)) << c.what;
  }
}

TEST_F(FocusContextTest, TargetIdentityNamesTheFocusedElement) {
  load(small_desktop::desktop(
      small_desktop::window({{{"id", "a"}, {"role", "AXTextField"}, {"hash", 4096}},
                             {{"id", "b"}, {"role", "AXTextField"}}}),
      "a"));
  EXPECT_EQ(FocusContext::focusedTargetIdentity(), "812:4096");
  EXPECT_EQ(FocusContext::focusedTargetIdentity(), FocusContext::focusedTargetIdentity());
  sim::applyControlLine(R"({"op":"focus","element":"b"})");
  const auto moved = FocusContext::focusedTargetIdentity();
  ASSERT_TRUE(moved);
  EXPECT_NE(*moved, "812:4096");
  EXPECT_EQ(*moved, small_desktop::identity("b"));
  sim::applyControlLine(R"({"op":"set","trusted":false})");
  EXPECT_FALSE(FocusContext::focusedTargetIdentity());
}

TEST_F(FocusContextTest, ContextSnapshots) {
  const json secureField = small_desktop::desktop(
      small_desktop::window(
          {{{"id", "pw"}, {"role", "AXTextField"}, {"subrole", "AXSecureTextField"}}}),
      "pw");
  const json app = {{"appName", "Notes"}, {"appBundleId", "com.example.notes"}, {"appPid", kPid}};
  load(secureField);
  json expected = app;
  expected.update({{"accessibility", true},
                   {"focusTargetId", small_desktop::identity("pw")},
                   {"windowId", small_desktop::identity("win")},
                   {"secure", true},
                   {"editable", true}});
  EXPECT_EQ(FocusContext::snapshot(), expected);

  load(with(secureField, {{"trusted", false}}));
  EXPECT_EQ(FocusContext::snapshot(), with(app, {{"accessibility", false}}));

  load(small_desktop::desktop(small_desktop::window(json::array()), nullptr, {{"bundleId", ""}}));
  EXPECT_EQ(FocusContext::snapshot(), with(app, {{"appBundleId", ""}, {"accessibility", true}}));

  // A focused button outside any window: no window identity.
  const json button = {{"pid", 5}, {"menuBar", {{"id", "b"}, {"role", "AXButton"}}}};
  load({{"apps", {with(button, {{"frontmost", true}})}}, {"focused", "b"}});
  EXPECT_EQ(FocusContext::snapshot(),
            (json{{"appName", ""},
                  {"appBundleId", ""},
                  {"appPid", 5},
                  {"accessibility", true},
                  {"focusTargetId", "5:" + std::to_string(element("b").hash())},
                  {"secure", false},
                  {"editable", false}}));

  // Without a frontmost application nothing has the system-wide focus.
  load({{"apps", {button}}, {"focused", "b"}});
  EXPECT_EQ(FocusContext::snapshot(), (json{{"accessibility", true}}));
}

TEST_F(FocusContextTest, AHungApplicationCostsTwoTimeOutsOfAQuarterSecond) {
  load(small_desktop::desktop(
      small_desktop::window({{{"id", "t"}, {"role", "AXTextArea"}, {"value", "x"}}}), "t",
      {{"hung", true}}));
  json snapshot;
  EXPECT_NEAR(cost([&] { snapshot = FocusContext::snapshot(); }), 2 * 0.25, 1e-9);
  EXPECT_EQ(snapshot["accessibility"], true);
  EXPECT_FALSE(snapshot.contains("focusTargetId"));
  // Role, subrole, enabled, role again, parent: each waits out its quarter second.
  EXPECT_NEAR(cost([] { FocusContext::evidence(element("t")); }), 5 * 0.25, 1e-9);
}

TEST_F(FocusContextTest, ContextCommandRepliesWithTheSnapshot) {
  load(sim::demoDesktop());
  CapturedOutput output;
  dispatch(R"({"cmd":"context","id":"7"})");
  const auto messages = output.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["id"], "7");
  EXPECT_EQ(messages[0]["data"], FocusContext::snapshot());
  EXPECT_EQ(messages[0]["data"]["editable"], true);
}

}  // namespace
