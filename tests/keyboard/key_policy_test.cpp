// The binding policy, driven event by event through handle on a monitor of its own: which
// events are swallowed and which "keys" events the host gets.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "key_test_support.h"
#include "keyboard/key_monitor.h"
#include "keyboard/posted_event_mark.h"
#include "platform/sim/manual_time.h"

namespace {

using platform::EventType;
using Names = std::vector<std::string>;
using Bindings = std::vector<std::vector<std::string>>;

constexpr std::int64_t v = 9, space = 49, a = 0, escape = 53, returnKey = 36, keypadEnter = 76;
constexpr std::int64_t rightOption = 61, rightShift = 60, leftOption = 58, leftCommand = 55,
                       rightCommand = 54, fn = 63, globe = 179, capsLock = 57;
const std::string other = "__KestrioOtherKey__";

// One step of a sequence: an event with the swallow decision expected of it, or an action.
struct Step {
  platform::EventRecord event;
  bool swallowed = false;
  std::function<void(KeyMonitor&)> action;
};

Step down(std::int64_t code, bool swallowed = false) {
  return {keyEvent(EventType::keyDown, code), swallowed, {}};
}
Step repeat(std::int64_t code, bool swallowed = false) {
  return {keyEvent(EventType::keyDown, code, 0, true), swallowed, {}};
}
Step up(std::int64_t code, bool swallowed = false) {
  return {keyEvent(EventType::keyUp, code), swallowed, {}};
}
Step press(std::int64_t modifier, bool swallowed = false) {
  return {keyEvent(EventType::flagsChanged, modifier, flagOf(modifier)), swallowed, {}};
}
Step release(std::int64_t modifier, bool swallowed = false) {
  return {keyEvent(EventType::flagsChanged, modifier, 0), swallowed, {}};
}
Step act(std::function<void(KeyMonitor&)> action) { return {{}, false, std::move(action)}; }
// An event the helper posted itself, with its mark.
Step own(EventType type, std::int64_t code, platform::EventFlags flags = 0) {
  auto event = keyEvent(type, code, flags);
  event.sourceUserData = kPostedEventMark;
  return {event, false, {}};
}

void setCaptureMode(KeyMonitor& monitor, bool enabled) {
  monitor.withPolicyState([&](KeyMonitor::PolicyState& s) { s.captureMode = enabled; });
  monitor.resetPressedKeys();
}
void setReturnObservation(KeyMonitor& monitor, bool enabled) {
  monitor.withPolicyState([&](KeyMonitor::PolicyState& s) { s.observeReturn = enabled; });
}

struct Case {
  std::string name;
  Bindings bindings;
  std::vector<Step> steps;
  std::vector<Names> keys;  // the "pressed" list of each "keys" event, in order
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Bindings rightOptionFamily = {
    {"RightOption"}, {"RightOption", "RightShift"}, {"RightOption", "Space"}};

std::vector<Case> cases() {
  return {
      {"a side modifier alone is reported and passes although it completes a binding",
       rightOptionFamily,
       {press(rightOption), release(rightOption)},
       {{"RightOption"}, {}}},
      {"two side modifiers pass",
       rightOptionFamily,
       {press(rightOption), press(rightShift), release(rightShift), release(rightOption)},
       {{"RightOption"}, {"RightOption", "RightShift"}, {"RightOption"}, {}}},
      {"the completing key is swallowed with its repeats and release; the modifier passes",
       rightOptionFamily,
       {press(rightOption), down(space, true), repeat(space, true), repeat(space, true),
        up(space, true), release(rightOption)},
       {{"RightOption"}, {"RightOption", "Space"}, {"RightOption"}, {}}},
      {"an unbound key shows only as the other-key name and blocks completion",
       rightOptionFamily,
       {press(rightOption), down(a), down(space), up(space), up(a), release(rightOption)},
       {{"RightOption"},
        {"RightOption", other},
        {"RightOption", "Space", other},
        {"RightOption", other},
        {"RightOption"},
        {}}},
      {"an unbound side modifier is an other key",
       rightOptionFamily,
       {press(leftOption), release(leftOption)},
       {{other}, {}}},
      {"Escape is always named, and held it keeps a binding from completing",
       rightOptionFamily,
       {down(escape), press(rightOption), down(space), up(space), up(escape), release(rightOption)},
       {{"Escape"},
        {"Escape", "RightOption"},
        {"Escape", "RightOption", "Space"},
        {"Escape", "RightOption"},
        {"RightOption"},
        {}}},
      {"a generic modifier needs both of its sides",
       {{"Command", "Space"}},
       {press(leftCommand), down(space), up(space), press(rightCommand), down(space, true),
        up(space, true), release(rightCommand), release(leftCommand)},
       {{"LeftCommand"},
        {"LeftCommand", "Space"},
        {"LeftCommand"},
        {"LeftCommand", "RightCommand"},
        {"LeftCommand", "RightCommand", "Space"},
        {"LeftCommand", "RightCommand"},
        {"LeftCommand"},
        {}}},
      {"Fn alone: press and release swallowed, then the Globe pair once, silently",
       {{"Fn"}},
       {press(fn, true), release(fn, true), down(globe, true), up(globe, true), down(globe),
        up(globe)},
       {{"Fn"}, {}, {other}, {}}},
      {"Fn that completed nothing leaves the Globe pair alone",
       {{"Fn", "Space"}},
       {press(fn), down(space, true), up(space, true), release(fn), down(globe), up(globe)},
       {{"Fn"}, {"Fn", "Space"}, {"Fn"}, {}, {other}, {}}},
      {"a reset drops a pending Globe follow-up",
       {{"Fn"}},
       {press(fn, true), release(fn, true), act([](KeyMonitor& m) { m.resetPressedKeys(); }),
        down(globe), up(globe)},
       {{"Fn"}, {}, {other}, {}}},
      {"capture mode names every key and swallows nothing",
       {{"RightOption", "Space"}},
       {act([](KeyMonitor& m) { setCaptureMode(m, true); }), press(rightOption), down(a),
        down(space), press(leftOption), act([](KeyMonitor& m) { setCaptureMode(m, false); }),
        up(space), up(a), release(rightOption), release(leftOption)},
       {{"RightOption"},
        {"A", "RightOption"},
        {"A", "RightOption", "Space"},
        {"A", "LeftOption", "RightOption", "Space"},
        {}}},
      {"the helper's own keys pass untouched, even those completing a binding or in capture mode",
       {{"V"}, {"LeftCommand", "V"}},
       {own(EventType::flagsChanged, leftCommand, flagOf(leftCommand)),
        own(EventType::keyDown, v, flagOf(leftCommand)), own(EventType::keyUp, v),
        own(EventType::flagsChanged, leftCommand), down(v, true), up(v, true),
        act([](KeyMonitor& m) { setCaptureMode(m, true); }), own(EventType::keyDown, v),
        own(EventType::keyUp, v), down(a), up(a)},
       {{"V"}, {}, {"A"}, {}}},
      {"Return observed at press, released after observation went off",
       {{"LeftCommand"}},
       {act([](KeyMonitor& m) { setReturnObservation(m, true); }), down(returnKey),
        act([](KeyMonitor& m) { setReturnObservation(m, false); }), up(returnKey), down(a), up(a)},
       {{"Return"}, {}, {other}, {}}},
      {"KeypadEnter pressed unobserved, repeated observed, released once",
       {{"LeftCommand"}},
       {down(keypadEnter), act([](KeyMonitor& m) { setReturnObservation(m, true); }),
        repeat(keypadEnter), up(keypadEnter), press(leftCommand), release(leftCommand)},
       {{other}, {"KeypadEnter", other}, {}, {"LeftCommand"}, {}}},
      {"names that are no key, an empty binding and the other-key name never complete",
       {{"Banana"}, {}, {"__KestrioOtherKey__"}, {"option", "Space"}, {"Space", "Banana"}},
       {down(space), up(space), down(a), up(a)},
       {{"Space"}, {}, {other}, {}}},
      {"releases without presses, unknown and huge codes, Caps Lock, other event types",
       {{"RightOption", "Space"}},
       {up(space),
        release(rightOption),
        release(fn),
        up(globe),
        down(10),
        down(INT64_MAX),
        down(INT64_MIN),
        down(-1),
        up(10),
        up(INT64_MAX),
        up(INT64_MIN),
        up(-1),
        {keyEvent(EventType::flagsChanged, capsLock, 0x10000), false, {}},
        {keyEvent(EventType::leftMouseDown, space), false, {}}},
       {{other}, {}}},
      {"a press whose release is lost stays until a reset, and nothing stale remains",
       {{"RightOption", "Space"}},
       {press(rightOption), down(space, true), down(a),
        act([](KeyMonitor& m) { m.resetPressedKeys(); }), up(space), down(space), up(space),
        release(rightOption)},
       {{"RightOption"},
        {"RightOption", "Space"},
        {"RightOption", "Space", other},
        {},
        {"Space"},
        {}}},
  };
}

class KeyPolicyTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeyPolicyTest, SwallowsAndReports) {
  const Case& c = GetParam();
  OutputRecorder output;
  const auto monitor = KeyMonitor::create();
  monitor->setBindings(c.bindings);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    if (step.action) {
      step.action(*monitor);
      continue;
    }
    EXPECT_EQ(monitor->handle(step.event.type, platform::Event(step.event)), step.swallowed)
        << "step " << i;
  }
  EXPECT_EQ(output.keys(), c.keys);
}

INSTANTIATE_TEST_SUITE_P(Sequences, KeyPolicyTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // "a side modifier alone is..." -> "ASideModifierAloneIs..."
                           std::string name;
                           bool upper = true;
                           for (const char ch : info.param.name) {
                             if (std::isalnum(static_cast<unsigned char>(ch)) == 0) {
                               upper = true;
                             } else {
                               name += upper ? static_cast<char>(std::toupper(ch)) : ch;
                               upper = false;
                             }
                           }
                           return name;
                         });

TEST(KeyPolicy, KeysEventCarriesUptimeInMillisecondsAndTheClockName) {
  sim::ManualTime::enable(1234.5);
  {
    OutputRecorder output;
    const auto monitor = KeyMonitor::create();
    monitor->setBindings({{"Space"}});
    const auto press = keyEvent(EventType::keyDown, space);
    const auto lift = keyEvent(EventType::keyUp, space);
    monitor->handle(press.type, platform::Event(press));
    sim::ManualTime::advance(0.25);
    monitor->handle(lift.type, platform::Event(lift));
    const auto messages = output.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], (nlohmann::json{{"type", "keys"},
                                           {"pressed", {"Space"}},
                                           {"at", 1234500.0},
                                           {"clockId", "darwin-system-uptime"}}));
    EXPECT_DOUBLE_EQ(messages[1]["at"].get<double>(), 1234750.0);
    EXPECT_EQ(messages[1]["pressed"], nlohmann::json::array());
  }
  sim::ManualTime::disable();
}

TEST(KeyPolicy, BindingsExpandAndResetTheHeldKeys) {
  OutputRecorder output;
  const auto monitor = KeyMonitor::create();
  const auto held = keyEvent(EventType::keyDown, a);
  monitor->handle(held.type, platform::Event(held));
  monitor->setBindings({{"Option", "Space"}, {}, {"Space", "Space"}});
  monitor->withPolicyState([](KeyMonitor::PolicyState& s) {
    EXPECT_EQ(s.capturedBindings, (std::vector<KeyMonitor::KeySet>{
                                      {"LeftOption", "RightOption", "Space"}, {}, {"Space"}}));
    EXPECT_EQ(s.boundKeys, (KeyMonitor::KeySet{"LeftOption", "RightOption", "Space"}));
    EXPECT_TRUE(s.pressedKeys.empty());
    EXPECT_TRUE(s.otherPressedKeyCodes.empty());
  });
  EXPECT_EQ(output.keys(), (std::vector<Names>{{other}, {}}));
}

}  // namespace
