// The keyboard commands through the dispatcher, on the shared monitor.
#include <gtest/gtest.h>

#include "key_test_support.h"
#include "keyboard/key_monitor.h"
#include "platform/sim/desktop.h"
#include "protocol/dispatcher.h"

namespace {

using nlohmann::json;

class KeyMonitorCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Desktop::shared().load(json::parse(R"({"apps": [{"pid": 5, "frontmost": true}]})"));
    resetSharedMonitor();
    output.clear();
  }
  void TearDown() override { resetSharedMonitor(); }

  static void resetSharedMonitor() {
    auto& monitor = KeyMonitor::shared();
    monitor.stop();
    monitor.setBindings({});
    monitor.withPolicyState([](KeyMonitor::PolicyState& s) {
      s.captureMode = false;
      s.observeReturn = false;
    });
  }

  // Runs one command line and returns its reply.
  json run(const json& command) {
    output.clear();
    dispatch(command.dump());
    for (const auto& m : output.messages()) {
      if (m["type"] == "result") return m;
    }
    return nullptr;
  }

  static KeyMonitor::PolicyState policy() {
    return KeyMonitor::shared().withPolicyState([](KeyMonitor::PolicyState& s) { return s; });
  }

  OutputRecorder output;
};

TEST_F(KeyMonitorCommandsTest, CaptureModeAndReturnObservationTakeOnlyRealBooleans) {
  const std::vector<std::tuple<json, bool>> cases = {
      {true, true}, {false, false}, {"true", false}, {1, false}, {nullptr, false}};
  for (const auto& [given, expected] : cases) {
    json capture = {{"cmd", "set-key-capture-mode"}, {"id", "c"}, {"enabled", given}};
    EXPECT_EQ(run(capture)["data"], (json{{"enabled", expected}})) << given;
    EXPECT_EQ(policy().captureMode, expected);
    json observe = {{"cmd", "set-return-observation"}, {"id", "r"}, {"enabled", given}};
    EXPECT_EQ(run(observe)["data"], (json{{"observing", expected}})) << given;
    EXPECT_EQ(policy().observeReturn, expected);
  }
  EXPECT_EQ(run({{"cmd", "set-key-capture-mode"}, {"id", "absent"}})["data"],
            (json{{"enabled", false}}));
}

TEST_F(KeyMonitorCommandsTest, CaptureModeChangeForgetsHeldKeysButObservationChangeDoesNot) {
  KeyMonitor::shared().recordKey("Escape", 53, true);
  KeyMonitor::shared().broadcast();
  run({{"cmd", "set-return-observation"}, {"id", "1"}, {"enabled", true}});
  EXPECT_EQ(policy().pressedKeys, KeyMonitor::KeySet{"Escape"});
  output.clear();
  dispatch(R"({"cmd": "set-key-capture-mode", "id": "2", "enabled": true})");
  const auto messages = output.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["type"], "keys");
  EXPECT_EQ(messages[0]["pressed"], json::array());
  EXPECT_EQ(messages[1]["id"], "2");
}

TEST_F(KeyMonitorCommandsTest, ConfigureKeyMonitorReadsAllOrNothing) {
  using Sets = std::vector<KeyMonitor::KeySet>;
  const std::vector<std::pair<json, Sets>> cases = {
      {json::parse(R"([["Option", "Space"], ["F5"]])"),
       Sets{{"LeftOption", "RightOption", "Space"}, {"F5"}}},
      {json::parse(R"([[]])"), Sets{{}}},
      {json::parse(R"([["Space"], ["F5", 5]])"), Sets{}},
      {json::parse(R"([["Space"], "F5"])"), Sets{}},
      {json::parse(R"("Space")"), Sets{}},
      {nullptr, Sets{}},
  };
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(
        run({{"cmd", "configure-key-monitor"}, {"id", "k"}, {"capturedBindings", given}})["data"],
        json::object());
    EXPECT_EQ(policy().capturedBindings, expected) << given;
  }
}

TEST_F(KeyMonitorCommandsTest, ResetKeysClearsAndReports) {
  KeyMonitor::shared().recordKey(std::nullopt, 10, true);
  KeyMonitor::shared().broadcast();
  output.clear();
  dispatch(R"({"cmd": "reset-keys", "id": "r"})");
  const auto messages = output.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["pressed"], json::array());
  EXPECT_EQ(messages[1], json::parse(R"({"type": "result", "id": "r", "ok": true, "data": {}})"));
}

TEST_F(KeyMonitorCommandsTest, WatchAndStopKeys) {
  EXPECT_EQ(run({{"cmd", "stop-keys"}, {"id", "idle"}})["data"], (json{{"running", false}}));
  EXPECT_EQ(output.states(), std::vector<std::string>{"stopped"});

  EXPECT_EQ(run({{"cmd", "watch-keys"}, {"id", "w1"}})["data"], (json{{"running", true}}));
  // The tap thread says "started" after it has woken the command, so it may come after the reply.
  ASSERT_TRUE(output.waitFor([](const auto& m) { return hasState(m, "started"); }));
  EXPECT_EQ(run({{"cmd", "watch-keys"}, {"id", "w2"}})["data"], (json{{"running", true}}));
  EXPECT_EQ(output.messages().size(), 1u);  // only the reply: the second start does nothing
  EXPECT_EQ(run({{"cmd", "stop-keys"}, {"id", "s"}})["data"], (json{{"running", false}}));
  EXPECT_FALSE(KeyMonitor::shared().isRunning());

  sim::Desktop::shared().withState([](sim::DesktopState& s) { s.scene.trusted = false; });
  EXPECT_EQ(run({{"cmd", "watch-keys"}, {"id", "untrusted"}})["data"], (json{{"running", false}}));
  EXPECT_EQ(output.states(), std::vector<std::string>{});
}

}  // namespace
