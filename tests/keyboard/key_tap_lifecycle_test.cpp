// The key tap's life on the simulated desktop: start and its failures, listen-only versus
// active taps, the disable notifications and the watchdog (manual time), a tap the system
// invalidated, stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "key_test_support.h"
#include "keyboard/key_monitor.h"
#include "platform/posix/run_loop_testing.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/desktop.h"
#include "platform/sim/manual_time.h"
#include "platform/thread.h"
#include "tap_thread.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using States = std::vector<std::string>;
using Names = std::vector<std::string>;

constexpr std::int64_t space = 49, rightOption = 61, capsLock = 57;

class KeyTapLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ManualTime::enable();
    sim::Desktop::shared().load(json::parse(R"({"apps": [{"pid": 77, "frontmost": true}]})"));
  }
  void TearDown() override {
    posix::RunLoopTesting::setBeforeRun(nullptr);
    posix::RunLoopTesting::setMainTracking(false);
    if (monitor) monitor->stop();
    sim::ManualTime::disable();
  }

  std::shared_ptr<KeyMonitor> makeMonitor(KeyMonitor::Options options = {}) {
    monitor = KeyMonitor::create(options);
    return monitor;
  }

  static bool key(std::int64_t code, sim::KeyKind kind, platform::EventFlags flags = 0) {
    return sim::postKeyEvent(code, kind, flags, false);
  }
  // Returns once the tap thread is in its run loop: a Caps Lock change goes through the tap
  // and is ignored by the policy.
  static void syncWithTapThread() { key(capsLock, sim::KeyKind::flags, 0x10000); }

  static json taps() {
    return sim::Desktop::shared().withState(
        [](sim::DesktopState& s) { return sim::tapsToJson(s); });
  }

  static void set(const json& fields) {
    json op = fields;
    op["op"] = "set";
    ASSERT_EQ(sim::applyControlLine(op.dump())["ok"], true);
  }

  OutputRecorder output;
  std::shared_ptr<KeyMonitor> monitor;
};

TEST_F(KeyTapLifecycleTest, StartsAnActiveTapThatSwallowsAHotkeyOnAUserInteractiveThread) {
  makeMonitor()->setBindings({{"RightOption", "Space"}});
  ASSERT_TRUE(monitor->start());
  EXPECT_TRUE(monitor->isRunning());
  syncWithTapThread();
  EXPECT_EQ(output.states(), States{"started"});
  EXPECT_EQ(taps(), json::parse(R"([{"location": "hid", "placement": "head", "options": "default",
                                     "mask": 7168, "enabled": true}])"));

  EXPECT_TRUE(key(rightOption, sim::KeyKind::flags, 0x40));
  EXPECT_FALSE(key(space, sim::KeyKind::down));
  EXPECT_FALSE(key(space, sim::KeyKind::up));
  EXPECT_TRUE(key(rightOption, sim::KeyKind::flags, 0));
  EXPECT_TRUE(key(0, sim::KeyKind::down));
  EXPECT_EQ(output.keys(), (std::vector<Names>{{"RightOption"},
                                               {"RightOption", "Space"},
                                               {"RightOption"},
                                               {},
                                               {"__KestrioOtherKey__"}}));

  EXPECT_EQ(tapThreadOf(0), std::make_pair(std::string(KESTRIO_LABEL_PREFIX ".helper.keytap"),
                                           platform::QualityOfService::userInteractive));
}

// Where keys can only be withheld when asked for beforehand, the tap must hear every binding,
// from the start and after each change, by the codes of each binding's keys.
TEST_F(KeyTapLifecycleTest, TheTapLearnsTheBindingsItMayDropAtStartAndOnChange) {
  using Bindings = std::vector<std::vector<std::int64_t>>;
  const auto swallowable = [] {
    const auto infos = sim::tapInfos();
    return infos.empty() ? Bindings{{-1}} : infos.front().swallowableBindings;
  };
  makeMonitor()->setBindings({{"Option", "Space"}, {"F5"}});
  ASSERT_TRUE(monitor->start());
  // LeftOption, RightOption, Space in name order.
  EXPECT_EQ(swallowable(), (Bindings{{58, 61, 49}, {96}}));
  monitor->setBindings({{"Fn"}});
  EXPECT_EQ(swallowable(), (Bindings{{63}}));
  monitor->setBindings({});
  EXPECT_EQ(swallowable(), Bindings{});
}

TEST_F(KeyTapLifecycleTest, AListenOnlyTapKeepsItsModeUntilRestarted) {
  ASSERT_TRUE(makeMonitor()->start());
  EXPECT_EQ(taps()[0]["options"], "listen-only");
  monitor->setBindings({{"Space"}});
  EXPECT_TRUE(key(space, sim::KeyKind::down));  // reported, not removed
  EXPECT_TRUE(key(space, sim::KeyKind::up));
  EXPECT_TRUE(monitor->start());  // already running: nothing changes
  EXPECT_EQ(taps().size(), 1u);
  EXPECT_EQ(taps()[0]["options"], "listen-only");

  monitor->stop();
  EXPECT_EQ(taps(), json::array());
  ASSERT_TRUE(monitor->start());
  EXPECT_EQ(taps()[0]["options"], "default");
  EXPECT_FALSE(key(space, sim::KeyKind::down));
  syncWithTapThread();
  EXPECT_EQ(output.states(), (States{"started", "stopped", "started"}));
  EXPECT_EQ(output.keys(), (std::vector<Names>{{"Space"}, {}, {"Space"}}));
}

TEST_F(KeyTapLifecycleTest, StartWithoutTrustFailsSilently) {
  set({{"trusted", false}});
  EXPECT_FALSE(makeMonitor()->start());
  EXPECT_FALSE(monitor->isRunning());
  EXPECT_TRUE(output.messages().empty());
  EXPECT_EQ(taps(), json::array());
}

TEST_F(KeyTapLifecycleTest, RefusedTapReportsTheFailureAndStops) {
  set({{"eventTaps", {{"createFails", true}}}});
  EXPECT_FALSE(makeMonitor()->start());
  EXPECT_FALSE(monitor->isRunning());
  // The tap thread says so after waking the caller, so the two can come in either order.
  ASSERT_TRUE(output.waitFor([](const auto& m) { return hasState(m, "tap-create-failed"); }));
  auto states = output.states();
  std::sort(states.begin(), states.end());
  EXPECT_EQ(states, (States{"stopped", "tap-create-failed"}));
}

TEST_F(KeyTapLifecycleTest, AnInstallThatTakesTooLongIsAbandonedAndNeverClobbersALaterStart) {
  const auto created =
      sim::Desktop::shared().withState([](sim::DesktopState& s) { return s.nextTapSequence; });
  makeMonitor({std::chrono::milliseconds(500)})->setBindings({{"Space"}});
  set({{"eventTaps", {{"installDelayMs", 1500}}}});
  EXPECT_FALSE(monitor->start());
  EXPECT_EQ(output.states(), States{"stopped"});

  set({{"eventTaps", {{"installDelayMs", 0}}}});
  ASSERT_TRUE(monitor->start());
  syncWithTapThread();
  // The abandoned thread creates its tap late, finds itself superseded and removes it again.
  ASSERT_TRUE(sim::waitForTaps(
      [&](const sim::DesktopState& s) {
        return s.nextTapSequence == created + 2 && s.eventTaps.size() == 1;
      },
      10s));
  EXPECT_TRUE(monitor->isRunning());
  EXPECT_FALSE(key(space, sim::KeyKind::down));
  EXPECT_EQ(output.states(), (States{"stopped", "started"}));
}

TEST_F(KeyTapLifecycleTest, ADisableNotificationReEnablesAfterReportingTheForgottenKeys) {
  makeMonitor()->setBindings({{"Space"}});
  ASSERT_TRUE(monitor->start());
  EXPECT_TRUE(key(rightOption, sim::KeyKind::flags, 0x40));
  output.clear();

  ASSERT_EQ(sim::applyControlLine(R"({"op": "disable-taps", "reason": "user-input"})")["ok"], true);
  const auto messages = output.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["pressed"], json::array());
  EXPECT_EQ(messages[1], (json{{"type", "key-monitor"}, {"state", "re-enabled"}}));
  EXPECT_EQ(taps()[0]["enabled"], true);

  output.clear();  // nothing held now: no "keys" event this time
  ASSERT_EQ(sim::applyControlLine(R"({"op": "disable-taps", "reason": "timeout"})")["ok"], true);
  EXPECT_EQ(output.states(), States{"re-enabled"});
  EXPECT_EQ(output.keys(), std::vector<Names>{});
}

TEST_F(KeyTapLifecycleTest, TheWatchdogFindsASilentDisableWithinTwoSeconds) {
  makeMonitor()->setBindings({{"Space"}});
  ASSERT_TRUE(monitor->start());
  EXPECT_TRUE(key(0, sim::KeyKind::down));
  output.clear();
  ASSERT_EQ(
      sim::applyControlLine(R"({"op": "disable-taps", "reason": "timeout", "silent": true})")["ok"],
      true);
  EXPECT_TRUE(key(space, sim::KeyKind::down));  // the disabled tap neither sees nor swallows it
  sim::ManualTime::advance(1.9);
  EXPECT_TRUE(output.messages().empty());
  sim::ManualTime::advance(0.1);
  EXPECT_EQ(output.keys(), std::vector<Names>{{}});
  EXPECT_EQ(output.states(), States{"re-enabled"});
  EXPECT_EQ(taps()[0]["enabled"], true);
  EXPECT_FALSE(key(space, sim::KeyKind::down));

  output.clear();
  sim::ManualTime::advance(4.0);  // enabled: the ticks stay quiet
  monitor->stop();
  sim::ManualTime::advance(4.0);  // stopped: no ticks at all
  EXPECT_EQ(output.states(), States{"stopped"});
}

// The run loop the first tap's callbacks run on; it lives as long as its thread (or a holder).
std::weak_ptr<platform::RunLoop> firstTapLoop() {
  return sim::Desktop::shared().withState(
      [](sim::DesktopState& s) { return s.eventTaps.at(0)->loop; });
}

bool expiresWithin(const std::weak_ptr<platform::RunLoop>& loop, std::chrono::seconds cap) {
  const auto deadline = std::chrono::steady_clock::now() + cap;
  while (!loop.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  return loop.expired();
}

// An invalidated tap cannot be switched back on: the watchdog replaces it with a new tap on a
// new thread, in the mode of the old one, and the host sees the same as for a disable.
TEST_F(KeyTapLifecycleTest, TheWatchdogReplacesATapTheSystemInvalidated) {
  makeMonitor()->setBindings({{"Space"}});
  ASSERT_TRUE(monitor->start());
  syncWithTapThread();
  const auto oldLoop = firstTapLoop();
  monitor->setBindings({});  // the mode stays the running tap's
  EXPECT_TRUE(key(0, sim::KeyKind::down));
  output.clear();

  EXPECT_EQ(sim::invalidateTaps(platform::TapLocation::hid), 1);
  EXPECT_TRUE(key(space, sim::KeyKind::down));  // no tap sees it
  sim::ManualTime::advance(1.9);
  EXPECT_TRUE(output.messages().empty());
  sim::ManualTime::advance(0.1);
  EXPECT_EQ(output.keys(), std::vector<Names>{{}});
  EXPECT_EQ(output.states(), States{"re-enabled"});
  EXPECT_TRUE(monitor->isRunning());
  EXPECT_EQ(taps(), json::parse(R"([{"location": "hid", "placement": "head", "options": "default",
                                     "mask": 7168, "enabled": true}])"));
  EXPECT_EQ(tapThreadOf(0), std::make_pair(std::string(KESTRIO_LABEL_PREFIX ".helper.keytap"),
                                           platform::QualityOfService::userInteractive));
  EXPECT_TRUE(expiresWithin(oldLoop, 10s)) << "the old tap thread is still in its run loop";

  monitor->setBindings({{"Space"}});
  EXPECT_FALSE(key(space, sim::KeyKind::down));
  output.clear();
  sim::ManualTime::advance(6.0);  // the new tap is valid and enabled: the ticks stay quiet
  EXPECT_EQ(output.states(), States{});

  // A second invalidation is handled like the first, and stop still ends everything.
  EXPECT_EQ(sim::invalidateTaps(std::nullopt), 1);
  sim::ManualTime::advance(2.0);
  EXPECT_EQ(output.states(), States{"re-enabled"});
  EXPECT_FALSE(key(space, sim::KeyKind::down));
  const auto lastLoop = firstTapLoop();
  monitor->stop();
  EXPECT_EQ(taps(), json::array());
  EXPECT_TRUE(expiresWithin(lastLoop, 10s));
}

// When no new tap can be made, the monitor is stopped until "watch-keys" comes again: without
// trust no new tap is tried, and a tap the system refuses is told as a refused start is.
TEST_F(KeyTapLifecycleTest, AnInvalidatedTapThatCannotBeReplacedStopsTheMonitor) {
  const std::vector<std::pair<json, States>> cases = {
      {json{{"trusted", false}}, States{"stopped"}},
      {json{{"eventTaps", {{"createFails", true}}}}, States{"stopped", "tap-create-failed"}}};
  for (const auto& c : cases) {
    const json& refusal = c.first;
    const States& expected = c.second;
    SCOPED_TRACE(refusal.dump());
    set({{"trusted", true}, {"eventTaps", {{"createFails", false}}}});
    makeMonitor()->setBindings({{"Space"}});
    ASSERT_TRUE(monitor->start());
    syncWithTapThread();
    output.clear();

    sim::invalidateTaps(std::nullopt);
    set(refusal);
    sim::ManualTime::advance(2.0);
    ASSERT_TRUE(output.waitFor([&](const auto& m) {
      return std::all_of(expected.begin(), expected.end(),
                         [&](const std::string& state) { return hasState(m, state); });
    }));
    auto states = output.states();
    std::sort(states.begin(), states.end());
    EXPECT_EQ(states, expected);
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(taps(), json::array());

    output.clear();
    sim::ManualTime::advance(6.0);  // stopped: no more ticks, no retries
    EXPECT_TRUE(output.messages().empty());

    set({{"trusted", true}, {"eventTaps", {{"createFails", false}}}});
    ASSERT_TRUE(monitor->start());
    EXPECT_FALSE(key(space, sim::KeyKind::down));
    monitor->stop();
    output.clear();
  }
}

TEST_F(KeyTapLifecycleTest, StopReleasesTheTapAndForgetsHeldKeys) {
  makeMonitor()->setBindings({{"RightOption", "Space"}});
  EXPECT_TRUE(monitor->start());
  EXPECT_TRUE(key(rightOption, sim::KeyKind::flags, 0x40));
  EXPECT_FALSE(key(space, sim::KeyKind::down));
  monitor->stop();
  EXPECT_FALSE(monitor->isRunning());
  EXPECT_EQ(taps(), json::array());
  EXPECT_TRUE(key(space, sim::KeyKind::up));  // no tap any more
  auto messages = output.messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2]["pressed"], json::array());
  EXPECT_EQ(messages.back(), (json{{"type", "key-monitor"}, {"state", "stopped"}}));

  output.clear();
  monitor->stop();  // idle: still says so
  EXPECT_EQ(output.messages(),
            std::vector<json>{(json{{"type", "key-monitor"}, {"state", "stopped"}})});
}

// A stop of a run loop that is not running is lost, as on the platform: a stop that lands
// between the tap thread's last check and its run() must still end the thread.
TEST_F(KeyTapLifecycleTest, AStopJustBeforeTheTapThreadRunsItsLoopStillEndsTheThread) {
  auto entering = std::make_shared<std::promise<std::weak_ptr<platform::RunLoop>>>();
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  auto once = std::make_shared<std::once_flag>();
  posix::RunLoopTesting::setBeforeRun([entering, released, once] {
    if (platform::Thread::currentName() != KESTRIO_LABEL_PREFIX ".helper.keytap") return;
    std::call_once(*once, [&] {
      entering->set_value(platform::RunLoop::current());
      released.wait();
    });
  });
  ASSERT_TRUE(makeMonitor()->start());
  const auto tapLoop = entering->get_future().get();
  monitor->stop();
  release->set_value();
  // The thread's own loop goes with the thread.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!tapLoop.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(tapLoop.expired()) << "the tap thread is still in its run loop";
  EXPECT_EQ(output.states(), (States{"started", "stopped"}));
}

// Without the user's trust the system gives the taps no events, and an active tap holds the
// user's keys until the system disables it for its time-out. Switching such a tap back on would
// freeze the keyboard again: the monitor ends it instead, and the keys reach the application.
TEST_F(KeyTapLifecycleTest, ADisabledTapIsSwitchedBackOnOnlyWhileTrusted) {
  struct Case {
    bool active;
    bool trustKept;
    const char* reason;
  };
  std::vector<Case> cases;
  for (const bool active : {true, false}) {
    for (const bool trustKept : {true, false}) {
      for (const char* reason : {"timeout", "user-input"})
        cases.push_back({active, trustKept, reason});
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.active ? "active" : "listen-only") + ", trust " +
                 (c.trustKept ? "kept" : "withdrawn") + ", " + c.reason);
    set({{"trusted", true}});
    makeMonitor()->setBindings(c.active ? std::vector<std::vector<std::string>>{{"Space"}}
                                        : std::vector<std::vector<std::string>>{});
    ASSERT_TRUE(monitor->start());
    syncWithTapThread();
    EXPECT_TRUE(key(rightOption, sim::KeyKind::flags, 0x40));
    output.clear();

    if (!c.trustKept) {
      set({{"trusted", false}});
      // The keyboard is frozen behind an active tap; a listen-only one holds nothing back.
      EXPECT_EQ(key(0, sim::KeyKind::down), !c.active);
    }
    ASSERT_EQ(
        sim::applyControlLine(json{{"op", "disable-taps"}, {"reason", c.reason}}.dump())["ok"],
        true);
    sim::ManualTime::runPending();

    EXPECT_EQ(output.keys(), std::vector<Names>{{}});  // the held keys are forgotten either way
    if (c.trustKept) {
      EXPECT_EQ(output.states(), States{"re-enabled"});
      EXPECT_TRUE(monitor->isRunning());
      EXPECT_EQ(taps()[0]["enabled"], true);
      EXPECT_EQ(key(space, sim::KeyKind::down), !c.active);  // the tap works as before
    } else {
      EXPECT_EQ(output.states(), States{"stopped"});
      EXPECT_FALSE(monitor->isRunning());
      EXPECT_EQ(taps(), json::array());
      EXPECT_TRUE(key(space, sim::KeyKind::down));
      EXPECT_TRUE(key(space, sim::KeyKind::up));
    }
    monitor->stop();
  }
}

// The withdrawal is looked for every 0.25 s while an active tap exists, long before the system
// would disable the tap; a withdrawal found by the watchdog ends the tap the same way.
TEST_F(KeyTapLifecycleTest, AWithdrawalOfTrustIsFoundWithoutWaitingForTheSystem) {
  makeMonitor()->setBindings({{"Space"}});
  ASSERT_TRUE(monitor->start());
  syncWithTapThread();
  sim::ManualTime::advance(1.0);  // trusted: the checks stay quiet
  EXPECT_EQ(output.states(), States{"started"});
  EXPECT_TRUE(key(rightOption, sim::KeyKind::flags, 0x40));
  output.clear();

  set({{"trusted", false}});
  EXPECT_FALSE(key(space, sim::KeyKind::down));  // held: the keyboard is frozen
  sim::ManualTime::advance(0.24);
  EXPECT_EQ(output.states(), States{});
  sim::ManualTime::advance(0.01);
  EXPECT_EQ(output.keys(), std::vector<Names>{{}});
  EXPECT_EQ(output.states(), States{"stopped"});
  EXPECT_EQ(taps(), json::array());
  EXPECT_TRUE(key(space, sim::KeyKind::down));

  // A listen-only tap holds nothing back and is not checked; a silent disable reaches the
  // watchdog, which asks for trust before it switches the tap back on.
  set({{"trusted", true}});
  makeMonitor();
  ASSERT_TRUE(monitor->start());
  syncWithTapThread();
  output.clear();
  set({{"trusted", false}});
  sim::ManualTime::advance(1.0);
  EXPECT_EQ(output.states(), States{});
  ASSERT_EQ(
      sim::applyControlLine(R"({"op": "disable-taps", "reason": "timeout", "silent": true})")["ok"],
      true);
  sim::ManualTime::advance(1.0);
  EXPECT_EQ(output.states(), States{"stopped"});
  EXPECT_EQ(taps(), json::array());
}

// The trust check is not held up by a menu the user keeps open: the frozen keyboard is what
// keeps the menu from closing.
TEST_F(KeyTapLifecycleTest, AWithdrawalOfTrustIsFoundWhileAMenuIsTracking) {
  makeMonitor()->setBindings({{"Space"}});
  ASSERT_TRUE(monitor->start());
  syncWithTapThread();
  output.clear();
  set({{"tracking", true}});
  set({{"trusted", false}});
  EXPECT_FALSE(key(space, sim::KeyKind::down));
  sim::ManualTime::advance(0.25);
  EXPECT_EQ(output.states(), States{"stopped"});
  EXPECT_TRUE(key(space, sim::KeyKind::down));
}

// The watchdog runs in the main loop's default mode: it waits while a menu is tracking, and
// catches up once the tracking ends.
TEST_F(KeyTapLifecycleTest, TheWatchdogWaitsWhileAMenuIsTracking) {
  makeMonitor()->setBindings({{"Space"}});
  ASSERT_TRUE(monitor->start());
  syncWithTapThread();
  output.clear();
  set({{"tracking", true}});
  ASSERT_EQ(
      sim::applyControlLine(R"({"op": "disable-taps", "reason": "timeout", "silent": true})")["ok"],
      true);
  sim::ManualTime::advance(6.0);
  EXPECT_EQ(output.states(), States{});
  EXPECT_EQ(taps()[0]["enabled"], false);
  set({{"tracking", false}});
  sim::ManualTime::runPending();
  EXPECT_EQ(output.states(), States{"re-enabled"});
  EXPECT_EQ(taps()[0]["enabled"], true);
}

}  // namespace
