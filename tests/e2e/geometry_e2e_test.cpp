// The geometry commands in a real helper driven over the control descriptor, as the host runs it.
#include <gtest/gtest.h>

#include "helper_process.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json nextSystemBarEvent(HelperProcess& helper) {
  for (;;) {
    auto message = helper.readMessage();
    if (!message) return nullptr;
    if (message->value("type", "") == "system-bar") return *message;
  }
}

json dataOf(HelperProcess& helper, json command) {
  const std::string id = command["id"];
  helper.send(command);
  return helper.resultFor(id)["data"];
}

TEST(GeometryE2E, WatchingTheDockAndAnchoringToAWindow) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());  // hello
  ASSERT_EQ(helper.control({{"op", "load"}, {"desktop", json::parse(R"({
    "pointer": [700, 1000], "dock": [0, 1012, 1440, 68],
    "apps": [{"pid": 812, "bundleId": "com.example.notes", "frontmost": true,
              "windows": [{"id": "w", "frame": [100, 80, 800, 600]}]}]})")}})["ok"],
            true);

  EXPECT_EQ(dataOf(helper, {{"cmd", "watch-system-bar"}, {"id", "empty"}}),
            json({{"occupied", false}}));
  EXPECT_EQ(dataOf(helper, {{"cmd", "watch-system-bar"},
                            {"id", "w"},
                            {"x", 0},
                            {"y", 800},
                            {"width", 1440},
                            {"height", 250}}),
            json({{"occupied", true}, {"top", 1012}}));

  ASSERT_EQ(helper.control({{"op", "set"}, {"dock", nullptr}})["ok"], true);
  EXPECT_EQ(nextSystemBarEvent(helper), json({{"type", "system-bar"}, {"occupied", true}}));
  ASSERT_EQ(helper.control({{"op", "set"}, {"dock", {0, 1030, 1440, 50}}})["ok"], true);
  EXPECT_EQ(nextSystemBarEvent(helper),
            json({{"type", "system-bar"}, {"occupied", true}, {"top", 1030}}));

  EXPECT_EQ(dataOf(helper, {{"cmd", "anchor-bounds"}, {"id", "a"}}),
            json({{"found", true}, {"x", 100}, {"y", 80}, {"width", 800}, {"height", 600}}));
  EXPECT_EQ(dataOf(helper, {{"cmd", "anchor-bounds"}, {"id", "s"}, {"excludePid", 812}}),
            json({{"found", false}, {"reason", "self"}}));

  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
}

}  // namespace
