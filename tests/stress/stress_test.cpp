// Bounded stress in process: event emitters on four threads while commands run, and a storm of
// key events through the tap while the main thread changes the policy. Sanitizer builds run
// fewer rounds: the checks are the same, the rounds only widen the window for a race.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "captured_output.h"
#include "keyboard/key_code_table.h"
#include "keyboard/key_monitor.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/desktop.h"
#include "platform/sim/event_taps.h"
#include "protocol/dispatcher.h"

namespace {

using nlohmann::json;

#ifdef KESTRIO_SANITIZED
constexpr int kScale = 5;
#else
constexpr int kScale = 1;
#endif

void resetSharedMonitor() {
  auto& monitor = KeyMonitor::shared();
  monitor.stop();
  monitor.setBindings({});
  monitor.withPolicyState([](KeyMonitor::PolicyState& s) {
    s.captureMode = false;
    s.observeReturn = false;
  });
  monitor.resetPressedKeys();
}

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Desktop::shared().load(sim::demoDesktop());
    resetSharedMonitor();
  }
  void TearDown() override { resetSharedMonitor(); }
};

TEST_F(StressTest, FourEmittersWhileCommandsRunLoseAndTearNothing) {
  CapturedOutput out;
  constexpr int kThreads = 4;
  constexpr int eventsEach = 5000 / kScale;
  const int commands = 5000 / kScale;
  std::vector<std::thread> emitters;
  for (int t = 0; t < kThreads; ++t) {
    emitters.emplace_back([t] {
      for (int i = 0; i < eventsEach; ++i) {
        HelperProtocol::emit({{"type", "keys"}, {"thread", t}, {"seq", i}, {"pad", "x\ny\"z"}});
      }
    });
  }
  const std::vector<std::string> names = {
      "ping",           "context",           "selection",
      "field-context",  "dictation-context", "check-key-binding",
      "no-such-command"};
  for (int i = 0; i < commands; ++i) {
    const json command = {{"cmd", names[static_cast<std::size_t>(i) % names.size()]},
                          {"id", std::to_string(i)}};
    dispatch(command.dump());
  }
  for (auto& emitter : emitters) emitter.join();

  std::vector<int> next(kThreads, 0);
  std::vector<int> replies(static_cast<std::size_t>(commands), 0);
  for (const auto& line : out.lines()) {
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    const auto message = json::parse(line);  // throws on a torn line
    if (message["type"] == "result") {
      ++replies.at(std::stoul(message["id"].get<std::string>()));
    } else if (message.contains("thread")) {  // not the "stopped" of the set-up's reset
      const int t = message["thread"];
      EXPECT_EQ(message["seq"], next[static_cast<std::size_t>(t)]++);
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[static_cast<std::size_t>(t)], eventsEach);
  for (int i = 0; i < commands; ++i) EXPECT_EQ(replies[static_cast<std::size_t>(i)], 1) << i;
}

TEST_F(StressTest, KeyStormWhilePolicyChangesLeavesNoStaleNamesAfterReset) {
  CapturedOutput out;
  dispatch(R"({"cmd":"configure-key-monitor","capturedBindings":[["RightOption","Space"]]})");
  dispatch(R"({"cmd":"watch-keys","id":"w"})");
  ASSERT_TRUE(KeyMonitor::shared().isRunning());

  // Letters, Space, Escape, modifiers (as flag changes) and an unnamed key.
  struct Key {
    std::int64_t code;
    bool modifier;
  };
  const std::vector<Key> keys = {{0, false},  {1, false}, {49, false}, {53, false},
                                 {10, false}, {55, true}, {56, true},  {58, true},
                                 {61, true},  {59, true}, {36, false}};
  const int events = 100000 / kScale;
  std::atomic<bool> stormDone{false};
  std::thread storm([&] {
    std::mt19937 random(9);
    std::map<std::int64_t, bool> down;
    platform::EventFlags flags = 0;
    for (int i = 0; i < events; ++i) {
      const auto& key = keys[random() % keys.size()];
      const bool press = !down[key.code];
      down[key.code] = press;
      if (key.modifier) {
        const auto modifier = KeyCodeTable::modifier(key.code);
        const platform::EventFlags bit = modifier ? modifier->flagBit : 0;
        flags = press ? (flags | bit) : (flags & ~bit);
        sim::postKeyEvent(key.code, sim::KeyKind::flags, flags, false);
      } else {
        sim::postKeyEvent(key.code, press ? sim::KeyKind::down : sim::KeyKind::up, flags,
                          random() % 8 == 0);
      }
    }
    stormDone = true;
  });
  const std::vector<std::string> bindings = {R"([["RightOption","Space"]])",
                                             R"([["Command","A"],["Escape"]])", R"([])",
                                             R"([["Shift","Control","B"]])"};
  for (int round = 0; !stormDone; ++round) {
    const auto& binding = bindings[static_cast<std::size_t>(round) % bindings.size()];
    dispatch(R"({"cmd":"configure-key-monitor","capturedBindings":)" + binding + "}");
    dispatch(std::string(R"({"cmd":"set-key-capture-mode","enabled":)") +
             (round % 3 == 0 ? "true" : "false") + "}");
    if (round % 5 == 0) dispatch(R"({"cmd":"reset-keys"})");
  }
  storm.join();

  // Every report of the storm is a sorted set of known names.
  std::set<std::string> known = {"__KestrioOtherKey__"};
  for (std::int64_t code = 0; code < 256; ++code) {
    if (const auto name = KeyCodeTable::name(code)) known.emplace(*name);
  }
  for (const auto& modifier : KeyCodeTable::modifiers) known.emplace(modifier.name);
  for (const auto& m : out.messages()) {
    if (m["type"] != "keys") continue;
    const std::vector<std::string> names = m["pressed"];
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const auto& name : names) EXPECT_TRUE(known.contains(name)) << name;
  }

  // The storm left keys held; a reset forgets them, and the next key is reported alone.
  dispatch(R"({"cmd":"set-key-capture-mode","enabled":true})");
  const auto policy =
      KeyMonitor::shared().withPolicyState([](KeyMonitor::PolicyState& s) { return s; });
  EXPECT_TRUE(policy.pressedKeys.empty());
  EXPECT_TRUE(policy.otherPressedKeyCodes.empty());
  EXPECT_TRUE(policy.swallowedKeyCodes.empty());
  out.clear();
  sim::postKeyEvent(11, sim::KeyKind::down, 0, false);  // B
  sim::postKeyEvent(11, sim::KeyKind::up, 0, false);
  dispatch(R"({"cmd":"stop-keys","id":"s"})");

  std::vector<json> pressed;
  for (const auto& m : out.messages()) {
    if (m["type"] == "keys") pressed.push_back(m["pressed"]);
  }
  EXPECT_EQ(pressed, (std::vector<json>{json::array({"B"}), json::array()}));
}

}  // namespace
