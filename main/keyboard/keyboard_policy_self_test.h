// The keyboard policy self-test: fixed scenarios played against a monitor's own policy
// operations, without a keyboard, a tap or any permission. Main thread, before anything else
// uses the monitor; it emits nothing and leaves the bindings [["LeftCommand"]].
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard/key_code_table.h"
#include "keyboard/key_monitor.h"

// The checks against KeyMonitor::shared(), as the one-shot mode runs them.
nlohmann::json selfTestKeyboardPolicy();

// `Policy` offers KeyMonitor's setBindings, resetPressedKeys, recordKey, swallowIfComplete,
// broadcastSnapshot and withPolicyState; a KeyMonitor is one, and so is any variant of its
// rules that has to be shown failing.
template <class Policy>
nlohmann::json selfTestKeyboardPolicy(Policy& policy) {
  using KeySet = KeyMonitor::KeySet;
  using State = KeyMonitor::PolicyState;
  const std::string other(KeyCodeTable::otherKeyName);

  const auto snapshot = [&] { return policy.broadcastSnapshot(); };
  const auto press = [&](std::string_view name, std::int64_t code) {
    policy.recordKey(name, code, true);
  };
  // What a release does to the held sets, done here so only the press rules are under test.
  const auto release = [&](std::string_view name, std::int64_t code) {
    policy.withPolicyState([&](State& s) {
      eraseKeyName(s.pressedKeys, name);
      s.otherPressedKeyCodes.erase(code);
    });
  };
  // A Globe key-down and its key-up as the event handler does them; true when both passed.
  const auto globePassesThrough = [&] {
    return policy.withPolicyState([&](State& s) {
      if (s.globeFollowUpPending) {
        s.globeFollowUpPending = false;
        s.swallowedKeyCodes.insert(KeyCodeTable::globeKeyCode);
        return false;
      }
      return s.swallowedKeyCodes.erase(KeyCodeTable::globeKeyCode) == 0;
    });
  };
  // A Fn release as the event handler does it.
  const auto releaseFn = [&] {
    const bool wasSwallowed = policy.withPolicyState(
        [&](State& s) { return s.swallowedKeyCodes.erase(KeyCodeTable::fnKeyCode) > 0; });
    policy.withPolicyState([&](State& s) { s.globeFollowUpPending = wasSwallowed; });
  };

  nlohmann::json result = nlohmann::json::object();
  policy.resetPressedKeys();

  // A binding of one side modifier alone never swallows that modifier.
  policy.setBindings({{"LeftCommand"}});
  policy.withPolicyState([](State& s) { s.pressedKeys.insert("LeftCommand"); });
  result["bareCommandPassedThrough"] = !policy.swallowIfComplete(55);
  policy.withPolicyState([](State& s) { eraseKeyName(s.pressedKeys, "LeftCommand"); });

  policy.setBindings({{"RightOption"}, {"RightOption", "RightShift"}, {"RightOption", "Space"}});
  press("RightOption", 61);
  result["bareOptionPassedThrough"] = !policy.swallowIfComplete(61);

  press("RightShift", 60);
  result["rightOptionTranslationMatches"] =
      snapshot() == KeySet{"RightOption", "RightShift"} && !policy.swallowIfComplete(60);
  release("RightShift", 60);

  press("Space", 49);
  bool spaceSwallowed = false;
  if (policy.swallowIfComplete(49)) {
    spaceSwallowed =
        policy.withPolicyState([](State& s) { return s.swallowedKeyCodes.erase(49) > 0; });
  }
  result["rightOptionSpaceSwallowed"] = spaceSwallowed;
  release("Space", 49);

  press("A", 0);
  result["rightOptionTypingPassedThrough"] =
      !policy.swallowIfComplete(0) && snapshot().contains(other);
  release("A", 0);
  release("RightOption", 61);

  press("LeftOption", 58);
  result["leftOptionNotBound"] = snapshot() == KeySet{other} && !policy.swallowIfComplete(58);
  policy.resetPressedKeys();

  // Fn completing its binding, and the Globe key-down that follows its release.
  policy.setBindings({{"Fn"}});
  policy.withPolicyState([](State& s) { s.pressedKeys.insert("Fn"); });
  result["standaloneFnSwallowed"] = policy.swallowIfComplete(KeyCodeTable::fnKeyCode);
  releaseFn();
  policy.withPolicyState([](State& s) { eraseKeyName(s.pressedKeys, "Fn"); });
  result["globeFollowUpSwallowed"] = policy.withPolicyState([](State& s) {
    if (!s.globeFollowUpPending) return false;
    s.globeFollowUpPending = false;
    s.swallowedKeyCodes.insert(KeyCodeTable::globeKeyCode);
    return s.swallowedKeyCodes.erase(KeyCodeTable::globeKeyCode) > 0;  // its key-up
  });
  result["secondGlobePassesThrough"] = globePassesThrough();

  policy.setBindings({{"Fn", "Space"}});
  policy.withPolicyState([](State& s) { s.globeFollowUpPending = false; });
  releaseFn();  // of a press that was not swallowed
  result["unswallowedFnGlobePassesThrough"] = globePassesThrough();

  // An unbound key held with Fn: no completion, and only the other-key name shows it.
  policy.setBindings({{"Fn"}});
  policy.withPolicyState([](State& s) {
    s.pressedKeys.insert("Fn");
    s.otherPressedKeyCodes.insert(0);
  });
  const KeySet withExtraKey = snapshot();
  result["extraKeyRejects"] = !policy.swallowIfComplete(0);
  result["extraKeyOpaque"] = withExtraKey.contains(other) && !withExtraKey.contains("A");

  policy.withPolicyState([](State& s) {
    s.otherPressedKeyCodes.clear();
    s.pressedKeys.insert("Escape");
  });
  result["escapeVisible"] = snapshot().contains("Escape");
  policy.withPolicyState([](State& s) {
    s.pressedKeys.clear();
    s.otherPressedKeyCodes.clear();
    s.swallowedKeyCodes.clear();
  });

  // A key pressed under one Return observation and released under the other leaves nothing.
  const auto releasesCleanly = [&](std::string_view name, std::int64_t code) {
    for (const bool observingAtPress : {false, true}) {
      for (const bool repeated : {false, true}) {
        policy.setBindings({{"LeftCommand"}});
        policy.withPolicyState([&](State& s) { s.observeReturn = observingAtPress; });
        press(name, code);
        press("A", 0);
        policy.withPolicyState([&](State& s) { s.observeReturn = !observingAtPress; });
        if (repeated) press(name, code);
        release(name, code);
        bool clean = snapshot() == KeySet{other};
        release("A", 0);
        clean = clean && snapshot().empty();
        press("LeftCommand", 55);
        clean = clean && snapshot() == KeySet{"LeftCommand"};
        release("LeftCommand", 55);
        clean = clean && snapshot().empty();
        policy.withPolicyState([](State& s) { s.observeReturn = false; });
        policy.resetPressedKeys();
        if (!clean) return false;
      }
    }
    return true;
  };
  result["returnReleaseAcrossObservationChanges"] = releasesCleanly("Return", 36);
  result["keypadEnterReleaseAcrossObservationChanges"] = releasesCleanly("KeypadEnter", 76);

  bool passed = true;
  for (const auto& value : result) passed = passed && value == true;
  result["passed"] = passed;
  return result;
}
