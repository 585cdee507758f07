// SystemBar on the simulated desktop with manual time: classification, hot and cold sampling,
// the Dock stopping, restarting and hanging, and one timer across watches.
#include "geometry/system_bar.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "captured_output.h"
#include "insertion/text_injector.h"
#include "platform/clock.h"
#include "platform/posix/run_loop_testing.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/desktop.h"
#include "platform/sim/manual_time.h"
#include "platform/sim/pasteboard_model.h"

using nlohmann::json;

namespace {

// The host's window at the bottom of a 1440 × 1080 display; its bottom 200 points are y 850..1050.
constexpr ScreenRect kRegion{0, 800, 1440, 250};
const json kDock = {0, 1012, 1440, 68};
const json kHotPointer = {700, 1000};
const json kColdPointer = {700, 100};

void control(const json& op) {
  const json answer = sim::applyControlLine(op.dump());
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
}

class SystemBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ManualTime::enable();
    sim::Desktop::shared().load({{"dock", kDock}, {"pointer", kColdPointer}});
    bar_ = std::make_unique<SystemBar>();
  }
  void TearDown() override {
    posix::RunLoopTesting::setMainTracking(false);
    bar_.reset();  // stops its timer before the clock goes back to real time
    sim::Desktop::shared().withState([](sim::DesktopState& s) { s.emptyEventFails = false; });
    sim::ManualTime::disable();
  }

  static void ticks(int count) {
    for (int i = 0; i < count; ++i) sim::ManualTime::advance(SystemBar::kTimerInterval);
  }

  std::vector<json> events() {
    std::vector<json> found;
    for (auto& message : output_.messages()) {
      if (message.value("type", "") == "system-bar") found.push_back(std::move(message));
    }
    output_.clear();
    return found;
  }

  CapturedOutput output_;
  std::unique_ptr<SystemBar> bar_;
};

const json kOccupied = {{"occupied", true}, {"top", 1012}};
const json kClear = {{"occupied", false}};
const json kAssumed = {{"occupied", true}};
json event(json payload) {
  payload["type"] = "system-bar";
  return payload;
}

struct Classification {
  const char* name;
  ScreenRect region;
  json set;  // a "set" control op's fields applied before watching
  json expected;
};
void PrintTo(const Classification& c, std::ostream* os) { *os << c.name; }

class Classify : public SystemBarTest, public ::testing::WithParamInterface<Classification> {};

TEST_P(Classify, WatchRepliesWithTheOccupancy) {
  if (!GetParam().set.empty()) {
    json op = GetParam().set;
    op["op"] = "set";
    control(op);
  }
  EXPECT_EQ(bar_->watch(GetParam().region), GetParam().expected);
  EXPECT_EQ(events(), std::vector<json>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Classify,
    ::testing::Values(
        Classification{"DockOverlapsTheRegion", kRegion, {}, kOccupied},
        Classification{"RegionAboveTheDock", {0, 100, 1440, 500}, {}, kClear},
        // The region is inset by one point first: half a point of overlap is no overlap.
        Classification{"HalfAPointOfOverlap", {0, 800, 1440, 212.5}, {}, kClear},
        Classification{"OneAndAHalfPointsOfOverlap", {0, 800, 1440, 213.5}, {}, kOccupied},
        Classification{"SideOverlapUnderOnePoint", {1439.5, 1012, 100, 50}, {}, kClear},
        Classification{"DockOnePointHigh", kRegion, {{"dock", {0, 1020, 1440, 1}}}, kClear},
        Classification{"DockOnePointWide", kRegion, {{"dock", {700, 900, 1, 180}}}, kClear},
        Classification{"DockOfOneAndAHalfPoints",
                       kRegion,
                       {{"dock", {700, 900, 1.5, 1.5}}},
                       {{"occupied", true}, {"top", 900}}},
        Classification{"DockAtTheSide",
                       kRegion,
                       {{"dock", {0, 300, 60, 600}}},
                       {{"occupied", true}, {"top", 300}}},
        Classification{"NoDock", kRegion, {{"dock", nullptr}}, kAssumed},
        Classification{"NoAccessibility", kRegion, {{"trusted", false}}, kAssumed},
        Classification{"EmptyRegionAtTheOrigin", {}, {}, kClear},
        Classification{"EmptyRegionOnTheDock", {100, 1040, 0, 0}, {}, kClear}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemBarTest, NothingIsEmittedUntilTheOccupancyChanges) {
  control({{"op", "set"}, {"pointer", kHotPointer}});
  EXPECT_EQ(bar_->watch(kRegion), kOccupied);
  ticks(60);
  control({{"op", "set"}, {"dock", {100, 1012, 1240, 68}}});  // moved along, same top
  ticks(60);
  EXPECT_EQ(events(), std::vector<json>{});

  control({{"op", "set"}, {"dock", {0, 1000, 1440, 80}}});  // grown: a new top
  ticks(1);
  EXPECT_EQ(events(), std::vector<json>{event({{"occupied", true}, {"top", 1000}})});
  ticks(60);
  EXPECT_EQ(events(), std::vector<json>{});
}

// The timer runs in the common modes: a menu or a drag tracking on the main loop does not
// hold it back.
TEST_F(SystemBarTest, KeepsSamplingWhileAMenuIsTracking) {
  control({{"op", "set"}, {"pointer", kHotPointer}});
  bar_->watch(kRegion);
  control({{"op", "set"}, {"tracking", true}});
  control({{"op", "set"}, {"dock", nullptr}});
  ticks(1);
  EXPECT_EQ(events(), std::vector<json>{event(kAssumed)});
  control({{"op", "set"}, {"dock", kDock}});
  ticks(1);
  EXPECT_EQ(events(), std::vector<json>{event(kOccupied)});
  control({{"op", "set"}, {"tracking", false}});
}

TEST_F(SystemBarTest, ColdChangesWaitForEveryFifteenthTickAndAChangeKeepsItHotHalfASecond) {
  bar_->watch(kRegion);
  control({{"op", "set"}, {"dock", {0, 1079, 1440, 1}}});  // hidden: clear
  ticks(14);
  EXPECT_EQ(events(), std::vector<json>{});
  ticks(1);
  EXPECT_EQ(events(), std::vector<json>{event(kClear)});

  // Within half a second of a change every tick samples, wherever the pointer is.
  control({{"op", "set"}, {"dock", kDock}});
  ticks(1);
  EXPECT_EQ(events(), std::vector<json>{event(kOccupied)});

  ticks(16);  // 0.528 s since the last change: cold again
  control({{"op", "set"}, {"dock", {0, 1079, 1440, 1}}});
  ticks(12);  // tick 44
  EXPECT_EQ(events(), std::vector<json>{});
  ticks(1);  // tick 45
  EXPECT_EQ(events(), std::vector<json>{event(kClear)});
}

struct Pointer {
  const char* name;
  json at;  // null: the empty event cannot be created
  bool hot;
};
void PrintTo(const Pointer& p, std::ostream* os) { *os << p.name; }

class PointerBand : public SystemBarTest, public ::testing::WithParamInterface<Pointer> {};

TEST_P(PointerBand, AChangeIsSeenAtTheNextTickOnlyWhileHot) {
  if (GetParam().at.is_null()) {
    sim::Desktop::shared().withState([](sim::DesktopState& s) { s.emptyEventFails = true; });
  } else {
    control({{"op", "set"}, {"pointer", GetParam().at}});
  }
  bar_->watch(kRegion);
  control({{"op", "set"}, {"dock", nullptr}});
  ticks(1);
  EXPECT_EQ(events().size(), GetParam().hot ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Positions, PointerBand,
                         ::testing::Values(Pointer{"BottomLeftCorner", {0, 1050}, true},
                                           Pointer{"TopOfTheBandAtTheRightEdge", {1440, 850}, true},
                                           Pointer{"InTheBand", kHotPointer, true},
                                           Pointer{"JustAboveTheBand", {700, 849.5}, false},
                                           Pointer{"JustBelowTheRegion", {700, 1050.5}, false},
                                           Pointer{"JustLeftOfTheRegion", {-0.5, 1000}, false},
                                           Pointer{"JustRightOfTheRegion", {1440.5, 1000}, false},
                                           Pointer{"FarAway", kColdPointer, false},
                                           Pointer{"NoEvent", nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemBarTest, TheDockStoppingIsAssumedOccupiedUntilItIsBack) {
  control({{"op", "set"}, {"pointer", kHotPointer}});
  bar_->watch(kRegion);
  control({{"op", "set"}, {"dock", nullptr}});
  ticks(1);
  const auto stopped = events();
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0], event(kAssumed));
  EXPECT_FALSE(stopped[0].contains("top"));
  ticks(30);
  EXPECT_EQ(events(), std::vector<json>{});

  control({{"op", "set"}, {"dock", kDock}});
  ticks(1);
  EXPECT_EQ(events(), std::vector<json>{event(kOccupied)});
}

TEST_F(SystemBarTest, ADockRestartedUnderANewProcessIsFoundAgain) {
  control({{"op", "set"}, {"pointer", kHotPointer}});
  EXPECT_EQ(bar_->watch(kRegion), kOccupied);
  // The old Dock process is gone; a new one answers for its bar at a new height.
  sim::Desktop::shared().load(json::parse(R"({
    "pointer": [700, 1000],
    "apps": [{"pid": 4711, "bundleId": "com.apple.dock", "name": "Dock",
              "windows": [{"role": "AXList", "frame": [0, 1030, 1440, 50], "layer": 20}]}]})"));
  ticks(1);
  EXPECT_EQ(events(), std::vector<json>{event(kAssumed)});  // the cached Dock no longer answers
  ticks(1);
  EXPECT_EQ(events(), std::vector<json>{event({{"occupied", true}, {"top", 1030}})});
}

TEST_F(SystemBarTest, AHungDockCostsAtMostItsMessagingTimeOut) {
  sim::Desktop::shared().load(json::parse(R"({
    "apps": [{"pid": 4711, "bundleId": "com.apple.dock", "hung": true,
              "windows": [{"role": "AXList", "frame": [0, 1012, 1440, 68]}]}]})"));
  const double before = platform::Clock::uptime();
  EXPECT_EQ(bar_->watch(kRegion), kAssumed);
  EXPECT_NEAR(platform::Clock::uptime() - before, SystemBar::kDockMessagingTimeout, 1e-6);
}

// The paste's target reads its data through the helper's main run loop, where the Dock is
// polled: a hung Dock must not hold the read back.
TEST_F(SystemBarTest, APasteIsReadOnTimeWhileTheDockHangs) {
  sim::Desktop::shared().load(json::parse(R"({
    "pointer": [700, 100],
    "pasteboard": [{"public.utf8-plain-text": "earlier"}],
    "apps": [{"pid": 812, "bundleId": "com.example.notes", "frontmost": true,
              "paste": {"mode": "insert", "delayMs": 100},
              "windows": [{"role": "AXWindow", "children": [
                {"id": "notes", "role": "AXTextArea", "value": "", "selection": [0, 0]}]}]},
             {"pid": 4711, "bundleId": "com.apple.dock", "hung": true,
              "windows": [{"role": "AXList", "frame": [0, 1012, 1440, 68]}]}],
    "focused": "notes"})"));
  bar_->watch(kRegion);
  ticks(14);  // the next tick samples the Dock, while the paste waits for its read
  std::optional<TextInjector::Outcome> outcome;
  std::optional<TextInjector::Timing> timing;
  TextInjector::insertViaPasteboard("dictated", 0, [&](auto settled, auto took) {
    outcome = std::move(settled);
    timing = took;
  });
  ticks(30);
  sim::drainPasteboardCallbacks();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->isInserted());
  EXPECT_EQ(timing->readWaitMs, 100);
  ticks(30);  // the clipboard comes back
}

TEST_F(SystemBarTest, ALaterWatchReplacesTheRegionAndKeepsTheOneTimer) {
  EXPECT_EQ(bar_->watch(kRegion), kOccupied);
  ticks(5);
  constexpr ScreenRect kHigher{0, 100, 1440, 500};
  EXPECT_EQ(bar_->watch(kHigher), kClear);
  control({{"op", "set"}, {"dock", {0, 500, 1440, 68}}});  // now over the higher region only
  ticks(9);                                                // tick 14 of the first watch's timer
  EXPECT_EQ(events(), std::vector<json>{});
  ticks(1);
  EXPECT_EQ(events(), std::vector<json>{event({{"occupied", true}, {"top", 500}})});
}

TEST_F(SystemBarTest, NoTimerRunsBeforeTheFirstWatch) {
  control({{"op", "set"}, {"pointer", kHotPointer}});
  control({{"op", "set"}, {"dock", nullptr}});
  ticks(30);
  EXPECT_EQ(events(), std::vector<json>{});
  EXPECT_EQ(posix::RunLoopTesting::nextFireTime(platform::RunLoop::main()),
            std::numeric_limits<double>::infinity());
}

}  // namespace
