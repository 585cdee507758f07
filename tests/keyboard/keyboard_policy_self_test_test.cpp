// The self-test passes on the real policy, stays silent, and fails on broken variants of it.
#include "keyboard/keyboard_policy_self_test.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "key_test_support.h"

namespace {

using nlohmann::json;

// The real monitor's operations, with swallowIfComplete replaced by a faulty rule.
class BrokenPolicy {
 public:
  enum class Fault { noInertExemption, ignoresHeldUnboundKeys };
  BrokenPolicy(KeyMonitor& monitor, Fault fault) : monitor_(monitor), fault_(fault) {}

  void setBindings(const std::vector<std::vector<std::string>>& b) { monitor_.setBindings(b); }
  void resetPressedKeys() { monitor_.resetPressedKeys(); }
  void recordKey(std::optional<std::string_view> name, std::int64_t code, bool isDown) {
    monitor_.recordKey(name, code, isDown);
  }
  KeyMonitor::KeySet broadcastSnapshot() { return monitor_.broadcastSnapshot(); }
  template <class F>
  decltype(auto) withPolicyState(F&& body) {
    return monitor_.withPolicyState(std::forward<F>(body));
  }

  bool swallowIfComplete(std::int64_t keyCode) {
    return monitor_.withPolicyState([&](KeyMonitor::PolicyState& s) {
      if (s.captureMode) return false;
      if (fault_ != Fault::ignoresHeldUnboundKeys && !s.otherPressedKeyCodes.empty()) return false;
      const bool complete =
          std::any_of(s.capturedBindings.begin(), s.capturedBindings.end(),
                      [&](const auto& binding) { return binding == s.pressedKeys; });
      if (!complete) return false;
      if (fault_ != Fault::noInertExemption && KeyCodeTable::isInertModifier(keyCode)) return false;
      s.swallowedKeyCodes.insert(keyCode);
      return true;
    });
  }

 private:
  KeyMonitor& monitor_;
  Fault fault_;
};

const std::vector<std::string> checks = {"bareOptionPassedThrough",
                                         "rightOptionTranslationMatches",
                                         "rightOptionSpaceSwallowed",
                                         "rightOptionTypingPassedThrough",
                                         "leftOptionNotBound",
                                         "bareCommandPassedThrough",
                                         "standaloneFnSwallowed",
                                         "globeFollowUpSwallowed",
                                         "secondGlobePassesThrough",
                                         "unswallowedFnGlobePassesThrough",
                                         "extraKeyRejects",
                                         "extraKeyOpaque",
                                         "escapeVisible",
                                         "returnReleaseAcrossObservationChanges",
                                         "keypadEnterReleaseAcrossObservationChanges"};

// The entries of `result` that are false.
std::vector<std::string> failures(const json& result) {
  std::vector<std::string> failed;
  for (const auto& [key, value] : result.items()) {
    if (value != true) failed.push_back(key);
  }
  return failed;
}

TEST(KeyboardPolicySelfTest, PassesSilentlyAndLeavesTheLastScenariosBindings) {
  OutputRecorder output;
  const auto monitor = KeyMonitor::create();
  const json result = selfTestKeyboardPolicy(*monitor);
  EXPECT_EQ(result.size(), 16u);
  for (const auto& check : checks) EXPECT_EQ(result.value(check, json()), true) << check;
  EXPECT_EQ(result["passed"], true);
  EXPECT_TRUE(output.messages().empty());
  monitor->withPolicyState([](KeyMonitor::PolicyState& s) {
    EXPECT_EQ(s.capturedBindings, std::vector<KeyMonitor::KeySet>{{"LeftCommand"}});
    EXPECT_FALSE(s.observeReturn);
    EXPECT_TRUE(s.pressedKeys.empty());
    EXPECT_TRUE(s.otherPressedKeyCodes.empty());
  });
}

TEST(KeyboardPolicySelfTest, CatchesABrokenSwallowRule) {
  const std::vector<std::pair<BrokenPolicy::Fault, std::vector<std::string>>> cases = {
      {BrokenPolicy::Fault::noInertExemption,
       {"bareCommandPassedThrough", "bareOptionPassedThrough", "passed",
        "rightOptionTranslationMatches"}},
      {BrokenPolicy::Fault::ignoresHeldUnboundKeys,
       {"extraKeyRejects", "passed", "rightOptionTypingPassedThrough"}},
  };
  for (const auto& [fault, expected] : cases) {
    const auto monitor = KeyMonitor::create();
    BrokenPolicy broken(*monitor, fault);
    EXPECT_EQ(failures(selfTestKeyboardPolicy(broken)), expected);
  }
}

}  // namespace
