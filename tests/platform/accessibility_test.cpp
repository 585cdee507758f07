// Behaviour of the accessibility seam as a client of platform/accessibility.h sees it.
#include "platform/accessibility.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/sim/ax_handles.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/desktop.h"
#include "platform/sim/manual_time.h"

namespace {

using nlohmann::json;
using namespace platform::ax;

const char* const kDesktop = R"({
  "dock": [0, 1000, 1440, 80],
  "apps": [
    {"pid": 10, "bundleId": "a.one", "name": "One", "frontmost": true,
     "menuBar": {"id": "bar", "role": "AXMenuBar", "children": [
       {"id": "paste", "role": "AXMenuItem",
        "menuCmd": {"char": "v", "modifiers": 1, "enabled": false}}]},
     "windows": [{"id": "w", "role": "AXWindow", "subrole": "AXStandardWindow", "title": "Doc",
       "frame": [0, 0, 500, 400], "children": [
         {"id": "group", "role": "AXGroup", "frame": [0, 0, 500, 400], "children": [
           {"id": "field", "role": "AXTextField", "subrole": "AXSearchField",
            "value": "hello world", "selection": [6, 5], "visibleRange": [0, 8],
            "frame": [10, 10, 200, 20], "enabled": false, "settable": ["AXValue"]},
           {"id": "over", "role": "AXButton", "frame": [100, 10, 50, 20]},
           {"id": "hidden", "role": "AXButton", "frame": [300, 10, 50, 20], "hidden": true},
           {"id": "page", "role": "AXWebArea", "url": "file:///tmp/a.html",
            "markerText": "marked", "frame": [0, 100, 500, 300], "hash": 77,
            "attributes": {"AXTitle": {"error": -25212}, "AXValue": {"utf16": [55357]},
                           "AXDescription": {"array": [1, true, {"range": [1, 2]}]},
                           "AXLinkedUIElements": {"elements": ["field", "w"]},
                           "AXNothing": null, "AXStringForRange": {"error": -25205}}}]}]}]},
    {"pid": 20, "bundleId": "a.two", "name": "Two", "hung": true,
     "windows": [{"id": "w2", "role": "AXWindow", "frame": [600, 0, 300, 300], "hash": 77,
       "children": [{"id": "t2", "role": "AXTextArea", "value": "x",
                     "frame": [600, 0, 300, 300]}]}]}
  ],
  "focused": "field"
})";

Element el(const std::string& id) {
  auto element = sim::axElement(id);
  if (!element) throw std::runtime_error("no element " + id);
  return *element;
}

std::u16string text(const Read& read) {
  if (!read.ok() || !read.value || !read.value->get<std::u16string>()) return u"<none>";
  return *read.value->get<std::u16string>();
}

Element element(const Read& read) {
  if (!read.ok() || !read.value || !read.value->get<Element>())
    throw std::runtime_error("no element");
  return *read.value->get<Element>();
}

class AccessibilitySeam : public testing::Test {
 protected:
  void SetUp() override {
    sim::Desktop::shared().load(json::parse(kDesktop));
    sim::ManualTime::enable(100.0);
  }
  void TearDown() override {
    sim::ManualTime::disable();
    sim::Desktop::shared().withState([](sim::DesktopState& s) {
      s.afterAccessibilityRead = nullptr;
      s.defaultMessagingTimeout = 6.0;
    });
  }
};

TEST_F(AccessibilitySeam, AttributesDerivedFromTheDescription) {
  const Element field = el("field");
  EXPECT_EQ(text(copyAttributeValue(field, "AXRole")), u"AXTextField");
  EXPECT_EQ(text(copyAttributeValue(field, "AXSubrole")), u"AXSearchField");
  EXPECT_EQ(text(copyAttributeValue(field, "AXValue")), u"hello world");
  EXPECT_EQ(text(copyAttributeValue(field, "AXSelectedText")), u"world");
  EXPECT_EQ(*copyAttributeValue(field, "AXSelectedTextRange").value->get<Range>(), (Range{6, 5}));
  EXPECT_EQ(copyAttributeValue(field, "AXNumberOfCharacters").value->get<Number>()->value, 11);
  EXPECT_EQ(*copyAttributeValue(field, "AXVisibleCharacterRange").value->get<Range>(),
            (Range{0, 8}));
  EXPECT_EQ(copyAttributeValue(field, "AXPosition").value->get<Point>()->x, 10);
  EXPECT_EQ(copyAttributeValue(field, "AXSize").value->get<Size>()->height, 20);
  EXPECT_EQ(*copyAttributeValue(field, "AXEnabled").value->get<bool>(), false);
  EXPECT_EQ(*copyAttributeValue(el("over"), "AXEnabled").value->get<bool>(), true);
  EXPECT_EQ(*copyAttributeValue(el("hidden"), "AXHidden").value->get<bool>(), true);
  EXPECT_EQ(copyAttributeValue(field, "AXTitle").error, AXError::attributeUnsupported);
  EXPECT_EQ(copyAttributeValue(field, "AXMadeUp").error, AXError::attributeUnsupported);

  // The tree: parents up to the application, the window from anywhere inside it, children.
  EXPECT_TRUE(element(copyAttributeValue(field, "AXParent")) == el("group"));
  EXPECT_TRUE(element(copyAttributeValue(field, "AXWindow")) == el("w"));
  EXPECT_TRUE(element(copyAttributeValue(el("w"), "AXWindow")) == el("w"));
  EXPECT_TRUE(element(copyAttributeValue(el("w"), "AXParent")) == applicationElement(10));
  EXPECT_EQ(copyAttributeValue(el("paste"), "AXWindow").error, AXError::attributeUnsupported);
  const Read children = copyAttributeValue(el("group"), "AXChildren");
  ASSERT_TRUE(children.ok());
  ASSERT_EQ(children.value->get<Array>()->size(), 4u);
  EXPECT_TRUE(*(*children.value->get<Array>())[1].get<Element>() == el("over"));

  // Menu items and URLs.
  EXPECT_EQ(text(copyAttributeValue(el("paste"), "AXMenuItemCmdChar")), u"v");
  EXPECT_EQ(copyAttributeValue(el("paste"), "AXMenuItemCmdModifiers").value->get<Number>()->value,
            1);
  EXPECT_EQ(*copyAttributeValue(el("paste"), "AXEnabled").value->get<bool>(), false);
  const Read url = copyAttributeValue(el("page"), "AXURL");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url.value->get<Url>()->string, "file:///tmp/a.html");
  EXPECT_TRUE(url.value->get<Url>()->isFileUrl);

  // The application and system-wide elements.
  const Element app = applicationElement(10);
  EXPECT_EQ(text(copyAttributeValue(app, "AXRole")), u"AXApplication");
  EXPECT_TRUE(element(copyAttributeValue(app, "AXMenuBar")) == el("bar"));
  EXPECT_TRUE(element(copyAttributeValue(app, "AXFocusedUIElement")) == field);
  EXPECT_TRUE(element(copyAttributeValue(app, "AXFocusedWindow")) == el("w"));
  EXPECT_TRUE(element(copyAttributeValue(systemWideElement(), "AXFocusedUIElement")) == field);
  EXPECT_EQ(copyAttributeValue(applicationElement(999), "AXRole").error, AXError::cannotComplete);
}

TEST_F(AccessibilitySeam, AttributesOverriddenByTheDescriptionAndByControl) {
  const Element page = el("page");
  EXPECT_EQ(copyAttributeValue(page, "AXTitle").error, AXError::noValue);
  EXPECT_EQ(text(copyAttributeValue(page, "AXValue")), std::u16string(1, char16_t(0xD83D)));
  const Read nothing = copyAttributeValue(page, "AXNothing");
  EXPECT_TRUE(nothing.ok());
  EXPECT_FALSE(nothing.value);
  const Read mixed = copyAttributeValue(page, "AXDescription");
  ASSERT_TRUE(mixed.ok());
  const Array& items = *mixed.value->get<Array>();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].get<Number>()->value, 1);
  EXPECT_EQ(*items[1].get<bool>(), true);
  EXPECT_EQ(*items[2].get<Range>(), (Range{1, 2}));

  // A text changes the value behind every attribute derived from it; anything else overrides.
  const auto set = [](json op) {
    op["op"] = "set-attribute";
    return sim::applyControlLine(op.dump());
  };
  EXPECT_EQ(set({{"element", "field"}, {"name", "AXValue"}, {"value", "bye"}})["ok"], true);
  EXPECT_EQ(copyAttributeValue(el("field"), "AXNumberOfCharacters").value->get<Number>()->value, 3);
  EXPECT_EQ(set({{"element", "field"},
                 {"name", "AXSelectedTextRange"},
                 {"value", {{"range", {0, 2}}}}})["ok"],
            true);
  EXPECT_EQ(text(copyAttributeValue(el("field"), "AXSelectedText")), u"by");
  EXPECT_EQ(set({{"element", "field"}, {"name", "AXRole"}, {"value", {{"error", -25204}}}})["ok"],
            true);
  EXPECT_EQ(
      set({{"element", "field"}, {"name", "AXParent"}, {"value", {{"element", "field"}}}})["ok"],
      true);
  EXPECT_TRUE(element(copyAttributeValue(el("field"), "AXParent")) == el("field"));
  for (const json& bad :
       {json{{"element", "nope"}, {"name", "AXRole"}, {"value", "x"}},
        json{{"element", "field"}, {"value", "x"}}, json{{"element", "field"}, {"name", "AXRole"}},
        json{{"element", "field"}, {"name", "AXRole"}, {"value", {{"bogus", 1}}}},
        json{{"element", "field"}, {"name", "AXParent"}, {"value", {{"element", "missing"}}}}}) {
    EXPECT_EQ(set(bad)["ok"], false) << bad;
  }
  json nested = 1;
  for (int i = 0; i < 40; ++i) nested = {{"array", json::array({nested})}};
  EXPECT_EQ(set({{"element", "field"}, {"name", "AXDeep"}, {"value", nested}})["ok"], false);
  // A description with a malformed form is refused as a whole.
  EXPECT_THROW(
      sim::Desktop::shared().load(json::parse(
          R"({"apps":[{"pid":1,"windows":[{"id":"a","attributes":{"AXRole":{"x":1}}}]}]})")),
      std::invalid_argument);
}

TEST_F(AccessibilitySeam, HandlesCompareAndHashLikeTheirElements) {
  const Element a = el("field");
  const Element b =
      *copyAttributeValue(el("group"), "AXChildren").value->get<Array>()->front().get<Element>();
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_FALSE(a == el("over"));
  EXPECT_NE(a.hash(), el("over").hash());
  // Forced equal hashes do not make two elements equal.
  EXPECT_EQ(el("page").hash(), 77u);
  EXPECT_EQ(el("w2").hash(), 77u);
  EXPECT_FALSE(el("page") == el("w2"));
  EXPECT_TRUE(applicationElement(10) == applicationElement(10));
  EXPECT_FALSE(applicationElement(10) == applicationElement(20));
  EXPECT_EQ(pid(a), 10);
  EXPECT_EQ(pid(applicationElement(20)), 20);
  EXPECT_FALSE(pid(systemWideElement()));

  // A handle outlives its element: reads then fail, the hash stays.
  const std::uint64_t hash = a.hash();
  sim::Desktop::shared().load(json::parse(kDesktop));
  EXPECT_EQ(copyAttributeValue(a, "AXRole").error, AXError::invalidUIElement);
  EXPECT_EQ(a.hash(), hash);
  EXPECT_FALSE(a == el("field"));
}

TEST_F(AccessibilitySeam, ArraySlicesParameterizedReadsAndSettableQueries) {
  const Element group = el("group");
  const auto count = [&](std::int64_t index, std::int64_t max) -> std::int64_t {
    const Read read = copyAttributeValues(group, "AXChildren", index, max);
    return read.ok() ? static_cast<std::int64_t>(read.value->get<Array>()->size()) : -1;
  };
  EXPECT_EQ(count(0, 1000), 4);
  EXPECT_EQ(count(1, 2), 2);
  EXPECT_EQ(count(3, 5), 1);
  EXPECT_EQ(count(9, 5), 0);
  EXPECT_EQ(count(-1, 5), -1);
  EXPECT_EQ(copyAttributeValues(group, "AXRole", 0, 1).error, AXError::illegalArgument);

  const Element field = el("field");
  EXPECT_EQ(text(copyParameterizedAttributeValue(field, "AXStringForRange", Range{6, 5})),
            u"world");
  EXPECT_EQ(copyParameterizedAttributeValue(field, "AXStringForRange", Range{6, 6}).error,
            AXError::illegalArgument);
  EXPECT_EQ(copyParameterizedAttributeValue(field, "AXStringForRange", true).error,
            AXError::illegalArgument);
  EXPECT_EQ(copyParameterizedAttributeValue(el("page"), "AXStringForRange", Range{0, 0}).error,
            AXError::attributeUnsupported);

  // Text markers: only the web area offers them, and its range reads back as its text.
  EXPECT_EQ(copyAttributeValue(field, "AXSelectedTextMarkerRange").error,
            AXError::attributeUnsupported);
  const Read markers = copyAttributeValue(el("page"), "AXSelectedTextMarkerRange");
  ASSERT_TRUE(markers.ok());
  EXPECT_EQ(text(copyParameterizedAttributeValue(el("page"), "AXStringForTextMarkerRange",
                                                 *markers.value)),
            u"marked");

  EXPECT_EQ(isAttributeSettable(field, "AXValue"), true);
  EXPECT_EQ(isAttributeSettable(field, "AXSelectedTextRange"), false);
}

TEST_F(AccessibilitySeam, ElementAtPosition) {
  const auto hit = [](float x, float y) -> std::string {
    const Read read = copyElementAtPosition(systemWideElement(), x, y);
    if (!read.ok()) return "error " + std::to_string(static_cast<int>(read.error));
    const Element found = *read.value->get<Element>();
    for (const char* id : {"w", "group", "field", "over", "hidden", "page", "t2", "w2"}) {
      if (found == el(id)) return id;
    }
    return text(copyAttributeValue(found, "AXRole")) == u"AXList" ? "dock" : "?";
  };
  EXPECT_EQ(hit(20, 15), "field");
  EXPECT_EQ(hit(120, 15), "over");   // a later sibling is drawn over an earlier one
  EXPECT_EQ(hit(320, 15), "group");  // hidden elements are not hit
  EXPECT_EQ(hit(50, 200), "page");
  EXPECT_EQ(hit(700, 50), "error " + std::to_string(static_cast<int>(AXError::cannotComplete)));
  EXPECT_EQ(hit(1000, 500), "error " + std::to_string(static_cast<int>(AXError::noValue)));
  EXPECT_EQ(hit(5, 1010), "dock");

  // The Dock's list, as read through its application element.
  const Read dock = copyAttributeValue(applicationElement(sim::kDockPid), "AXChildren");
  ASSERT_TRUE(dock.ok());
  const Element list = *dock.value->get<Array>()->front().get<Element>();
  EXPECT_EQ(copyAttributeValue(list, "AXPosition").value->get<Point>()->y, 1000);
  EXPECT_EQ(copyAttributeValue(list, "AXSize").value->get<Size>()->width, 1440);
}

TEST_F(AccessibilitySeam, UnansweredMessagesCostTheirTimeOutAndNoMore) {
  const auto cost = [](auto&& body) {
    const double start = platform::Clock::uptime();
    body();
    return platform::Clock::uptime() - start;
  };
  const Element hung = el("t2");
  EXPECT_DOUBLE_EQ(
      cost([&] { EXPECT_EQ(copyAttributeValue(hung, "AXRole").error, AXError::cannotComplete); }),
      6.0);  // no time-out of its own: the default
  EXPECT_EQ(setMessagingTimeout(hung, 0.025f), AXError::success);
  EXPECT_NEAR(cost([&] { copyAttributeValue(hung, "AXValue"); }), 0.025, 1e-6);
  EXPECT_NEAR(cost([&] { copyParameterizedAttributeValue(hung, "AXStringForRange", Range{}); }),
              0.025, 1e-6);
  EXPECT_NEAR(cost([&] { EXPECT_FALSE(isAttributeSettable(hung, "AXValue")); }), 0.025, 1e-6);
  EXPECT_EQ(setMessagingTimeout(hung, -1.0f), AXError::illegalArgument);

  // The system-wide element's time-out is the default of elements without one.
  const Element system = systemWideElement();
  setMessagingTimeout(system, 0.25f);
  EXPECT_NEAR(cost([&] { copyAttributeValue(el("w2"), "AXRole"); }), 0.25, 1e-6);
  EXPECT_NEAR(cost([&] { copyElementAtPosition(system, 700, 50); }), 0.25, 1e-6);

  // A read described as "cannot complete" is a time-out too; other failures are immediate.
  const Element field = el("field");
  sim::applyControlLine(
      R"({"op":"set-attribute","element":"field","name":"AXRole","value":{"error":-25204}})");
  setMessagingTimeout(field, 0.1f);
  EXPECT_NEAR(cost([&] { copyAttributeValue(field, "AXRole"); }), 0.1, 1e-6);
  EXPECT_EQ(cost([&] { copyAttributeValue(field, "AXMadeUp"); }), 0.0);
  EXPECT_EQ(cost([&] { copyAttributeValue(el("page"), "AXTitle"); }), 0.0);
}

TEST_F(AccessibilitySeam, SettingAttributes) {
  // An element takes values for the attributes it lists as settable, and reads them back.
  const Element field = el("field");
  EXPECT_EQ(setAttributeValue(field, "AXValue", std::u16string(u"typed")), AXError::success);
  EXPECT_EQ(text(copyAttributeValue(field, "AXValue")), u"typed");
  EXPECT_EQ(setAttributeValue(field, "AXValue", Point{}), AXError::illegalArgument);
  EXPECT_EQ(setAttributeValue(field, "AXSelectedTextRange", Range{0, 1}),
            AXError::attributeUnsupported);
  // Most applications do not know AXManualAccessibility.
  EXPECT_EQ(setAttributeValue(applicationElement(10), "AXManualAccessibility", true),
            AXError::attributeUnsupported);

  // An application that builds its tree on request hides its focus until asked, once.
  auto desktop = json::parse(kDesktop);
  desktop["apps"][0]["manualAccessibility"] = true;
  sim::Desktop::shared().load(desktop);
  const auto manualSets = [] {
    return sim::applyControlLine(R"({"op":"state"})")["manualAccessibility"];
  };
  const json before = manualSets();
  const Element app = applicationElement(10);
  EXPECT_EQ(copyAttributeValue(systemWideElement(), "AXFocusedUIElement").error, AXError::noValue);
  EXPECT_EQ(copyAttributeValue(app, "AXFocusedUIElement").error, AXError::noValue);
  EXPECT_EQ(setAttributeValue(app, "AXEnhancedUserInterface", true), AXError::attributeUnsupported);
  EXPECT_EQ(setAttributeValue(app, "AXManualAccessibility", Number{1}), AXError::illegalArgument);
  EXPECT_EQ(setAttributeValue(app, "AXManualAccessibility", true), AXError::success);
  EXPECT_TRUE(element(copyAttributeValue(systemWideElement(), "AXFocusedUIElement")) ==
              el("field"));
  EXPECT_TRUE(element(copyAttributeValue(app, "AXFocusedUIElement")) == el("field"));
  json expected = before;
  expected.push_back(10);
  EXPECT_EQ(manualSets(), expected);

  // A hung application does not answer, and nothing is set without trust.
  const Element hung = applicationElement(20);
  setMessagingTimeout(hung, 0.01f);
  EXPECT_EQ(setAttributeValue(hung, "AXManualAccessibility", true), AXError::cannotComplete);
  sim::applyControlLine(R"({"op":"set","trusted":false})");
  EXPECT_EQ(setAttributeValue(app, "AXManualAccessibility", true), AXError::apiDisabled);
  EXPECT_EQ(manualSets(), expected);
}

TEST_F(AccessibilitySeam, WithoutTrustEveryReadFails) {
  sim::applyControlLine(R"({"op":"set","trusted":false})");
  EXPECT_EQ(copyAttributeValue(el("field"), "AXRole").error, AXError::apiDisabled);
  EXPECT_EQ(copyAttributeValue(systemWideElement(), "AXFocusedUIElement").error,
            AXError::apiDisabled);
  EXPECT_EQ(copyElementAtPosition(systemWideElement(), 20, 15).error, AXError::apiDisabled);
  EXPECT_FALSE(isAttributeSettable(el("field"), "AXValue"));
  EXPECT_EQ(pid(el("field")), 10);  // answered by the handle, not the application
}

TEST_F(AccessibilitySeam, TheReadHookSeesEveryRead) {
  std::vector<std::string> seen;
  sim::Desktop::shared().withState([&](sim::DesktopState& s) {
    s.afterAccessibilityRead = [&](std::string_view attribute) { seen.emplace_back(attribute); };
  });
  copyAttributeValue(el("field"), "AXRole");
  copyParameterizedAttributeValue(el("field"), "AXStringForRange", Range{0, 1});
  EXPECT_EQ(seen, (std::vector<std::string>{"AXRole", "AXStringForRange"}));
}

}  // namespace
