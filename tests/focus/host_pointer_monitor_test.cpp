// The pointer monitor's tap thread on the simulated window server: one thread and one tap however
// often it is started, each button's press reported with its location, stop in every state,
// quick stop-start cycles that leave exactly one tap, and a tap the system invalidated.
#include "focus/host_pointer_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/sim/desktop.h"
#include "platform/sim/event_taps.h"
#include "platform/sim/manual_time.h"
#include "platform/thread.h"
#include "tap_thread.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct Press {
  double x, y;
  bool operator==(const Press&) const = default;
};

class PointerMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Desktop::shared().load(json::parse(R"({"apps": [{"pid": 77, "frontmost": true}]})"));
    monitor = HostPointerMonitor::create([this](platform::EventLocation location) {
      const std::lock_guard lock(mutex);
      presses.push_back({location.x, location.y});
    });
  }
  void TearDown() override {
    monitor->stop();
    EXPECT_TRUE(monitor->waitUntilSettled(10s));
    EXPECT_TRUE(taps().empty());
  }

  static json taps() {
    return sim::Desktop::shared().withState(
        [](sim::DesktopState& s) { return sim::tapsToJson(s); });
  }
  static void setTaps(const json& settings) {
    sim::Desktop::shared().withState([&](sim::DesktopState& s) {
      s.scene.eventTaps = sim::eventTapSettingsFromJson(settings, s.scene.eventTaps);
    });
  }
  std::vector<Press> recorded() {
    const std::lock_guard lock(mutex);
    return presses;
  }
  // Settled with one running tap thread whose listen-only tail tap is enabled.
  void expectOneRunningTap() {
    ASSERT_TRUE(monitor->waitUntilSettled(10s));
    EXPECT_EQ(monitor->liveThreads(), 1);
    EXPECT_TRUE(monitor->isRunning());
    EXPECT_EQ(taps(), json::parse(R"([{"location": "session", "placement": "tail",
                                      "options": "listen-only", "mask": 33554442,
                                      "enabled": true}])"));
  }

  std::shared_ptr<HostPointerMonitor> monitor;
  std::mutex mutex;
  std::vector<Press> presses;
};

TEST_F(PointerMonitorTest, TwoStartsMakeOneThreadAndOneTapOnAUserInteractiveThread) {
  monitor->start();
  monitor->start();
  expectOneRunningTap();

  EXPECT_EQ(tapThreadOf(0), std::make_pair(std::string(KESTRIO_LABEL_PREFIX ".helper.pointertap"),
                                           platform::QualityOfService::userInteractive));
}

TEST_F(PointerMonitorTest, EachButtonPressIsReportedWithItsLocationAndNothingElse) {
  monitor->start();
  expectOneRunningTap();
  sim::postClick(10, 20, sim::MouseButton::left);
  sim::postClick(30.5, 40, sim::MouseButton::right);
  sim::postClick(50, 60, sim::MouseButton::other);
  for (const auto type : {platform::EventType::mouseMoved, platform::EventType::leftMouseUp,
                          platform::EventType::keyDown}) {
    platform::EventRecord event;
    event.type = type;
    event.location = {1, 2};
    EXPECT_TRUE(sim::postThroughTaps(event));
  }
  // Each press's callback has run when postClick returns.
  EXPECT_EQ(recorded(), (std::vector<Press>{{10, 20}, {30.5, 40}, {50, 60}}));
}

TEST_F(PointerMonitorTest, StopWhileIdleDoesNothingAndStopWhileRunningEndsTheThread) {
  monitor->stop();
  EXPECT_EQ(monitor->liveThreads(), 0);
  monitor->start();
  expectOneRunningTap();
  monitor->stop();
  ASSERT_TRUE(monitor->waitUntilSettled(10s));
  EXPECT_EQ(monitor->liveThreads(), 0);
  EXPECT_FALSE(monitor->isRunning());
  EXPECT_TRUE(taps().empty());
  sim::postClick(1, 1, sim::MouseButton::left);
  EXPECT_TRUE(recorded().empty());
}

TEST_F(PointerMonitorTest, StopWhileTheTapIsBeingCreatedLeavesNothingBehind) {
  setTaps({{"installDelayMs", 50}});
  monitor->start();
  monitor->stop();
  ASSERT_TRUE(monitor->waitUntilSettled(10s));
  EXPECT_EQ(monitor->liveThreads(), 0);
  EXPECT_FALSE(monitor->isRunning());
  EXPECT_TRUE(taps().empty());
  setTaps({{"installDelayMs", 0}});
  monitor->start();  // wantsRunning went back to false: a new start works
  expectOneRunningTap();
}

TEST_F(PointerMonitorTest, WithoutTrustStartLeavesItIdle) {
  sim::Desktop::shared().withState([](sim::DesktopState& s) { s.scene.trusted = false; });
  monitor->start();
  EXPECT_EQ(monitor->liveThreads(), 0);
  EXPECT_FALSE(monitor->isRunning());
  EXPECT_TRUE(taps().empty());
}

TEST_F(PointerMonitorTest, AFailedTapReturnsToIdleSoTheNextStartTriesAgain) {
  setTaps({{"createFails", true}});
  monitor->start();
  ASSERT_TRUE(monitor->waitUntilSettled(10s));
  EXPECT_EQ(monitor->liveThreads(), 0);
  EXPECT_FALSE(monitor->isRunning());
  setTaps({{"createFails", false}});
  monitor->start();
  expectOneRunningTap();
}

TEST_F(PointerMonitorTest, ATapDisabledBySystemIsEnabledAgainByItsCallback) {
  monitor->start();
  expectOneRunningTap();
  for (const auto reason :
       {platform::EventType::tapDisabledByTimeout, platform::EventType::tapDisabledByUserInput}) {
    sim::disableTaps(reason, false);
    EXPECT_EQ(taps()[0]["enabled"], true);
  }
  sim::postClick(5, 6, sim::MouseButton::left);
  EXPECT_EQ(recorded(), (std::vector<Press>{{5, 6}}));
}

// The watchdog (main run loop, every 2 s) replaces a tap the system invalidated with a new tap
// on a new thread; when no tap can be made the monitor goes idle, so the next start tries again.
class PointerMonitorWatchdogTest : public PointerMonitorTest {
 protected:
  void SetUp() override {
    sim::ManualTime::enable();
    PointerMonitorTest::SetUp();
  }
  void TearDown() override {
    PointerMonitorTest::TearDown();
    setTaps({{"createFails", false}});
    sim::ManualTime::disable();
  }
};

TEST_F(PointerMonitorWatchdogTest, ATapTheSystemInvalidatedIsReplacedWithinTwoSeconds) {
  monitor->start();
  expectOneRunningTap();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(sim::invalidateTaps(platform::TapLocation::session), 1);
    sim::postClick(1, 2, sim::MouseButton::left);  // no tap sees it
    sim::ManualTime::advance(1.9);
    EXPECT_TRUE(taps().empty());
    sim::ManualTime::advance(0.1);
    expectOneRunningTap();
    sim::postClick(3, 4 + round, sim::MouseButton::left);
  }
  EXPECT_EQ(recorded(), (std::vector<Press>{{3, 4}, {3, 5}}));

  sim::ManualTime::advance(6.0);  // a valid tap: the ticks leave it alone
  expectOneRunningTap();
  monitor->stop();
  ASSERT_TRUE(monitor->waitUntilSettled(10s));
  sim::invalidateTaps(std::nullopt);
  sim::ManualTime::advance(4.0);  // stopped: nothing comes back
  ASSERT_TRUE(monitor->waitUntilSettled(10s));
  EXPECT_EQ(monitor->liveThreads(), 0);
  EXPECT_TRUE(taps().empty());
}

TEST_F(PointerMonitorWatchdogTest, AnInvalidatedTapThatCannotBeReplacedLeavesItIdle) {
  monitor->start();
  expectOneRunningTap();
  setTaps({{"createFails", true}});
  sim::invalidateTaps(std::nullopt);
  sim::ManualTime::advance(2.0);
  ASSERT_TRUE(monitor->waitUntilSettled(10s));
  EXPECT_EQ(monitor->liveThreads(), 0);
  EXPECT_FALSE(monitor->isRunning());
  sim::ManualTime::advance(4.0);  // no retries of its own
  EXPECT_EQ(monitor->liveThreads(), 0);

  setTaps({{"createFails", false}});
  monitor->start();
  expectOneRunningTap();
}

// A stop and a quick start while the previous thread is still cleaning up (or still creating its
// tap, with the slow window server): the old thread's clean-up must not clear the new thread's
// registration, and no old thread may keep a tap running.
class QuickRestart : public PointerMonitorTest, public ::testing::WithParamInterface<double> {};

TEST_P(QuickRestart, ManyStopStartCyclesLeaveExactlyOneRunningTap) {
  setTaps({{"installDelayMs", GetParam()}});
  for (int cycle = 0; cycle < 150; ++cycle) {
    monitor->start();
    monitor->stop();
    monitor->start();
  }
  expectOneRunningTap();
  sim::postClick(7, 8, sim::MouseButton::right);
  EXPECT_EQ(recorded(), (std::vector<Press>{{7, 8}}));

  monitor->stop();
  ASSERT_TRUE(monitor->waitUntilSettled(10s));
  EXPECT_EQ(monitor->liveThreads(), 0);
  EXPECT_TRUE(taps().empty());
}

INSTANTIATE_TEST_SUITE_P(InstallDelay, QuickRestart, ::testing::Values(0.0, 0.2));

}  // namespace
