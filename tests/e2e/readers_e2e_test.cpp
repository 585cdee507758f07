// The focus and reader commands through the real binary, as the host runs it.
#include <gtest/gtest.h>

#include "helper_process.h"

namespace {

using nlohmann::json;

json command(HelperProcess& helper, json line) {
  static int next = 0;
  const std::string id = "r" + std::to_string(++next);
  line["id"] = id;
  helper.send(line);
  const json reply = helper.resultFor(id);
  EXPECT_EQ(reply["ok"], true) << reply;
  return reply["data"];
}

TEST(ReadersE2E, DemoDesktop) {
  HelperProcess helper(HelperProcess::onDemoDesktop());
  ASSERT_TRUE(helper.readMessage());  // hello

  const json context = command(helper, {{"cmd", "context"}});
  EXPECT_EQ(context["appName"], "Notes");
  EXPECT_EQ(context["appBundleId"], "com.example.notes");
  EXPECT_EQ(context["appPid"], 812);
  EXPECT_EQ(context["accessibility"], true);
  EXPECT_EQ(context["editable"], true);
  EXPECT_EQ(context["secure"], false);
  const std::string target = context["focusTargetId"];
  EXPECT_EQ(target.rfind("812:", 0), 0u);
  EXPECT_EQ(context["windowId"].get<std::string>().rfind("812:", 0), 0u);
  EXPECT_NE(context["windowId"], target);

  EXPECT_EQ(command(helper, {{"cmd", "selection"}}),
            json({{"reason", "empty"}, {"role", "AXTextArea"}}));

  const json field = command(helper, {{"cmd", "field-context"}});
  EXPECT_EQ(field["readable"], true);
  EXPECT_EQ(field["fullFieldContent"], "Buy milk and bread. Call the bakery about Saturday.");
  EXPECT_EQ(field["cursorOffset"], 19);
  EXPECT_EQ(field["focusTargetId"], target);

  EXPECT_EQ(command(helper, {{"cmd", "dictation-context"}, {"expectedTargetId", target}}),
            json({{"focusTargetId", target},
                  {"context",
                   {{"appId", "com.example.notes"},
                    {"appName", "Notes"},
                    {"input",
                     {{"before", "Buy milk and bread."},
                      {"selected", ""},
                      {"after", " Call the bakery about Saturday."}}}}}}));
  const json visible = command(
      helper, {{"cmd", "dictation-context"}, {"expectedTargetId", target}, {"phase", "visible"}});
  EXPECT_EQ(visible["context"]["windowTitle"], "Shopping list");
  EXPECT_EQ(visible["context"]["visibleText"],
            "Shopping list\nBuy milk and bread. Call the bakery about Saturday.\n");
  EXPECT_EQ(command(helper, {{"cmd", "dictation-context"}, {"expectedTargetId", "812:0"}}),
            json::object());

  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
}

TEST(ReadersE2E, LoadedDesktopDrivenByControl) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());
  const json desktop = json::parse(R"({
    "apps": [{"pid": 913, "bundleId": "com.example.browser", "name": "Browser", "frontmost": true,
      "windows": [{"id": "w", "role": "AXWindow", "title": "Start", "frame": [0, 0, 800, 600],
        "children": [
          {"id": "page", "role": "AXWebArea", "title": "Welcome", "url": "https://example.com/",
           "markerText": "selected on the page", "frame": [0, 40, 800, 560], "children": [
             {"id": "odd", "role": "AXStaticText", "value": {"utf16": [104, 55357, 0, 105]},
              "frame": [10, 50, 100, 20]}]},
          {"id": "box", "role": "AXTextField", "value": "query", "selection": [5, 0],
           "frame": [0, 0, 800, 30]}]}]}],
    "focused": "page"})");
  ASSERT_EQ(helper.control({{"op", "load"}, {"desktop", desktop}})["ok"], true);

  EXPECT_EQ(command(helper, {{"cmd", "selection"}}),
            json({{"selectedText", "selected on the page"}}));
  const std::string page = command(helper, {{"cmd", "context"}})["focusTargetId"];
  const json visible = command(
      helper, {{"cmd", "dictation-context"}, {"expectedTargetId", page}, {"phase", "visible"}});
  EXPECT_EQ(visible["context"],
            json({{"windowTitle", "Start"},
                  {"pageTitle", "Welcome"},
                  {"pageUrl", "https://example.com/"},
                  {"visibleText", std::string("h\xEF\xBF\xBD\0i\nquery\n", 13)}}));

  // Focus moves: the old identity no longer reads; edits show in the field's content.
  ASSERT_EQ(helper.control({{"op", "focus"}, {"element", "box"}})["ok"], true);
  EXPECT_EQ(command(helper, {{"cmd", "dictation-context"}, {"expectedTargetId", page}}),
            json::object());
  ASSERT_EQ(helper.control({{"op", "set-attribute"},
                            {"element", "box"},
                            {"name", "AXValue"},
                            {"value", "query more"}})["ok"],
            true);
  ASSERT_EQ(helper.control({{"op", "set-attribute"},
                            {"element", "box"},
                            {"name", "AXSelectedTextRange"},
                            {"value", {{"range", {6, 4}}}}})["ok"],
            true);
  const json field = command(helper, {{"cmd", "field-context"}});
  EXPECT_EQ(field["fullFieldContent"], "query more");
  EXPECT_EQ(field["cursorOffset"], 10);
  EXPECT_EQ(command(helper, {{"cmd", "selection"}}), json({{"selectedText", "more"}}));
  EXPECT_EQ(helper.control({{"op", "set-attribute"},
                            {"element", "nope"},
                            {"name", "AXValue"},
                            {"value", "x"}})["ok"],
            false);

  // A hung application: every command still answers, without its text.
  ASSERT_EQ(helper.control({{"op", "load"},
                            {"desktop",
                             [&] {
                               json hung = desktop;
                               hung["apps"][0]["hung"] = true;
                               return hung;
                             }()}})["ok"],
            true);
  const json context = command(helper, {{"cmd", "context"}});
  EXPECT_EQ(context["accessibility"], true);
  EXPECT_FALSE(context.contains("focusTargetId"));
  EXPECT_EQ(command(helper, {{"cmd", "field-context"}})["reason"], "no_focus");
  EXPECT_EQ(command(helper, {{"cmd", "selection"}}), json({{"reason", "no_focus"}}));

  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
}

}  // namespace
