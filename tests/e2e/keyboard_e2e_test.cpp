// The keyboard as the host sees it: the real helper, keys typed through the control
// descriptor, and the one-shot self-test mode.
#include <gtest/gtest.h>

#include "helper_process.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const json notesDesktop = json::parse(R"({"apps": [{"pid": 812, "frontmost": true}]})");

// Reads messages until one satisfies `match`; the ones passed over are returned through `seen`.
std::optional<json> readUntil(HelperProcess& helper, const std::function<bool(const json&)>& match,
                              std::vector<json>* seen = nullptr) {
  while (auto message = helper.readMessage()) {
    if (match(*message)) return message;
    if (seen) seen->push_back(*message);
  }
  return std::nullopt;
}

// The keyboard's taps (at the HID location) among those of the desktop.
json keyTaps(HelperProcess& helper) {
  const json state = helper.control({{"op", "state"}});
  json found = json::array();
  for (const auto& tap : state["taps"]) {
    if (tap["location"] == "hid") found.push_back(tap);
  }
  return found;
}

bool isState(const json& m, const std::string& state) {
  return m.value("type", "") == "key-monitor" && m.value("state", "") == state;
}

json key(std::int64_t code, const std::string& kind, std::int64_t flags = 0) {
  return {{"op", "key"}, {"code", code}, {"kind", kind}, {"flags", flags}};
}

TEST(KeyboardE2E, AHotkeyIsReportedAndKeptFromTheFrontmostApplicationAnUnboundKeyIsNot) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());  // hello
  ASSERT_EQ(helper.control({{"op", "load"}, {"desktop", notesDesktop}})["ok"], true);
  helper.send(json::parse(
      R"({"cmd": "configure-key-monitor", "id": "bind", "capturedBindings": [["RightOption", "Space"]]})"));
  helper.send({{"cmd", "watch-keys"}, {"id", "watch"}});
  EXPECT_EQ(helper.resultFor("watch")["data"], (json{{"running", true}}));
  EXPECT_EQ(keyTaps(helper),
            json::parse(R"([{"location": "hid", "placement": "head", "options": "default",
                                   "mask": 7168, "enabled": true}])"));

  EXPECT_EQ(helper.control(key(61, "flags", 0x40))["delivered"], true);
  EXPECT_EQ(helper.control(key(49, "down"))["delivered"], false);
  EXPECT_EQ(helper.control(key(49, "up"))["delivered"], false);
  EXPECT_EQ(helper.control(key(61, "flags"))["delivered"], true);
  EXPECT_EQ(helper.control(key(0, "down"))["delivered"], true);
  EXPECT_EQ(helper.control(key(0, "up"))["delivered"], true);

  std::vector<json> keys;
  const std::vector<json> expected = {{"RightOption"}, {"RightOption", "Space"}, {"RightOption"},
                                      json::array(),   {"__KestrioOtherKey__"},  json::array()};
  while (keys.size() < expected.size()) {
    const auto next = readUntil(helper, [](const json& m) { return m["type"] == "keys"; });
    ASSERT_TRUE(next);
    EXPECT_EQ(next->value("clockId", ""), "darwin-system-uptime");
    keys.push_back((*next)["pressed"]);
  }
  EXPECT_EQ(keys, expected);

  const json received = helper.control({{"op", "state"}})["receivedKeys"]["812"];
  std::vector<std::int64_t> codes;
  for (const auto& k : received) codes.push_back(k["code"]);
  EXPECT_EQ(codes, (std::vector<std::int64_t>{61, 61, 0, 0}));

  helper.send({{"cmd", "stop-keys"}, {"id", "stop"}});
  EXPECT_EQ(helper.resultFor("stop")["data"], (json{{"running", false}}));
  EXPECT_EQ(keyTaps(helper), json::array());
}

TEST(KeyboardE2E, WithoutAccessibilityWatchKeysSaysNoAndEmitsNothing) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());
  ASSERT_EQ(helper.control({{"op", "set"}, {"trusted", false}})["ok"], true);
  helper.send({{"cmd", "watch-keys"}, {"id", "watch"}});
  helper.send({{"cmd", "ping"}, {"id", "after"}});
  EXPECT_EQ(
      helper.readMessage(),
      json::parse(R"({"type": "result", "id": "watch", "ok": true, "data": {"running": false}})"));
  EXPECT_EQ((*helper.readMessage())["id"], "after");
}

TEST(KeyboardE2E, StopWhenIdleAndTheTwoSecondStartTimeOut) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());
  helper.send({{"cmd", "stop-keys"}, {"id", "idle"}});
  EXPECT_TRUE(isState(*helper.readMessage(), "stopped"));
  EXPECT_EQ(helper.resultFor("idle")["data"], (json{{"running", false}}));

  ASSERT_EQ(helper.control({{"op", "set"}, {"eventTaps", {{"installDelayMs", 2600}}}})["ok"], true);
  helper.send({{"cmd", "watch-keys"}, {"id", "slow"}});
  std::vector<json> before;
  const auto reply = readUntil(
      helper, [](const json& m) { return m.value("id", "") == "slow"; }, &before);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["data"], (json{{"running", false}}));
  ASSERT_EQ(before.size(), 1u);
  EXPECT_TRUE(isState(before[0], "stopped"));
}

TEST(KeyboardE2E, ADisabledTapIsReEnabledAndHeldKeysAreForgotten) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());
  ASSERT_EQ(helper.control({{"op", "load"}, {"desktop", notesDesktop}})["ok"], true);
  helper.send({{"cmd", "watch-keys"}, {"id", "watch"}});
  ASSERT_TRUE(readUntil(helper, [](const json& m) { return isState(m, "started"); }));
  EXPECT_EQ(helper.control(key(53, "down"))["delivered"], true);  // listen-only tap
  ASSERT_EQ(helper.control({{"op", "disable-taps"}, {"reason", "user-input"}})["ok"], true);
  std::vector<json> before;
  ASSERT_TRUE(readUntil(
      helper, [](const json& m) { return isState(m, "re-enabled"); }, &before));
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.back()["pressed"], json::array());
  EXPECT_EQ(keyTaps(helper)[0]["enabled"], true);
}

// Accessibility switched off under an active tap: the system would hold the user's keys until
// its time-out, but the helper notices on its own, ends the tap and lets the keys through.
TEST(KeyboardE2E, AWithdrawalOfTrustEndsTheActiveTapBeforeTheSystemTimesItOut) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());
  ASSERT_EQ(helper.control({{"op", "load"}, {"desktop", notesDesktop}})["ok"], true);
  helper.send(json::parse(
      R"({"cmd": "configure-key-monitor", "id": "bind", "capturedBindings": [["Space"]]})"));
  helper.send({{"cmd", "watch-keys"}, {"id", "watch"}});
  ASSERT_TRUE(readUntil(helper, [](const json& m) { return isState(m, "started"); }));
  EXPECT_EQ(helper.control(key(49, "down"))["delivered"], false);

  ASSERT_EQ(helper.control({{"op", "set"}, {"trusted", false}})["ok"], true);
  std::vector<json> before;
  ASSERT_TRUE(readUntil(
      helper, [](const json& m) { return isState(m, "stopped"); }, &before));
  for (const auto& m : before) EXPECT_NE(m.value("type", ""), "key-monitor") << m.dump();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.back()["pressed"], json::array());
  EXPECT_EQ(keyTaps(helper), json::array());
  EXPECT_EQ(helper.control(key(49, "up"))["delivered"], true);
  EXPECT_EQ(helper.control({{"op", "state"}})["receivedKeys"]["812"],
            json::parse(R"([{"code": 49, "kind": "up", "flags": 0, "autorepeat": false}])"));
}

// The system invalidates the key tap's port: within the watchdog's 2 s a new tap of the same
// mode takes its place, and the host hears only "re-enabled" after the forgotten keys.
TEST(KeyboardE2E, AnInvalidatedTapIsReplacedAndTheHostHearsAReEnable) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());
  ASSERT_EQ(helper.control({{"op", "load"}, {"desktop", notesDesktop}})["ok"], true);
  helper.send(json::parse(
      R"({"cmd": "configure-key-monitor", "id": "bind", "capturedBindings": [["Space"]]})"));
  helper.send({{"cmd", "watch-keys"}, {"id", "watch"}});
  ASSERT_TRUE(readUntil(helper, [](const json& m) { return isState(m, "started"); }));
  EXPECT_EQ(helper.control(key(53, "down"))["delivered"], true);

  EXPECT_EQ(helper.control({{"op", "invalidate-taps"}, {"location", "hid"}}),
            (json{{"ok", true}, {"invalidated", 1}}));
  EXPECT_EQ(keyTaps(helper), json::array());
  std::vector<json> before;
  ASSERT_TRUE(readUntil(
      helper, [](const json& m) { return isState(m, "re-enabled"); }, &before));
  for (const auto& m : before) EXPECT_NE(m.value("type", ""), "key-monitor") << m.dump();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.back()["pressed"], json::array());
  EXPECT_EQ(keyTaps(helper),
            json::parse(R"([{"location": "hid", "placement": "head", "options": "default",
                                   "mask": 7168, "enabled": true}])"));
  EXPECT_EQ(helper.control(key(49, "down"))["delivered"], false);

  helper.send({{"cmd", "permissions"}, {"id", "perm"}});
  EXPECT_EQ(helper.resultFor("perm")["data"]["keyMonitorRunning"], true);
}

TEST(KeyboardE2E, SelfTestModePrintsOneLineAndExitsZero) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--self-test-keyboard"}, {"unrelated", "--self-test-keyboard"}}) {
    HelperProcess::Options options = HelperProcess::onDemoDesktop();
    options.arguments = arguments;
    HelperProcess helper(options);
    const auto line = helper.readLine();
    ASSERT_TRUE(line);
    const json message = json::parse(*line);
    EXPECT_EQ(message["type"], "self-test");
    EXPECT_EQ(message["name"], "keyboard");
    EXPECT_EQ(message["result"].size(), 16u);
    EXPECT_EQ(message["result"]["passed"], true);
    EXPECT_FALSE(helper.readLine(2s));
    EXPECT_EQ(helper.waitExit(), 0);
  }
}

}  // namespace
