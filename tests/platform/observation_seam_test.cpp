// The observation seam as the simulated desktop implements it: activation notifications on the
// main queue, accessibility observers and their notifications, mouse clicks through the taps,
// URLs, the microphone and the trust prompt.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "loop_thread.h"
#include "platform/accessibility.h"
#include "platform/event_taps.h"
#include "platform/permissions.h"
#include "platform/run_loop.h"
#include "platform/sim/ax_handles.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/desktop.h"
#include "platform/sim/manual_time.h"
#include "platform/thread.h"
#include "platform/workspace.h"

namespace {

using nlohmann::json;
using platform::ax::AXError;
using namespace std::chrono_literals;

// Two applications; Notes has two windows, the second holding "other"; Frozen is hung.
const json desktop = json::parse(R"({
  "apps": [
    {"pid": 10, "bundleId": "com.example.notes", "name": "Notes", "frontmost": true,
     "windows": [
       {"id": "w1", "role": "AXWindow", "frame": [0, 0, 500, 500], "children": [
         {"id": "a", "role": "AXTextField", "frame": [10, 10, 100, 20]},
         {"id": "b", "role": "AXTextField", "frame": [10, 40, 100, 20]}]},
       {"id": "w2", "role": "AXWindow", "frame": [600, 0, 300, 300], "children": [
         {"id": "other", "role": "AXTextArea", "frame": [610, 10, 100, 100]}]}]},
    {"pid": 20, "bundleId": "com.example.viewer", "name": "Viewer",
     "windows": [{"id": "v", "role": "AXWindow", "frame": [0, 0, 100, 100], "children": [
       {"id": "viewer-text", "role": "AXTextArea", "frame": [0, 0, 50, 50]}]}]},
    {"pid": 30, "bundleId": "com.example.frozen", "hung": true,
     "windows": [{"id": "f", "role": "AXWindow", "frame": [0, 0, 100, 100]}]}
  ],
  "focused": "a"})");

class ObservationSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ManualTime::enable();
    sim::Desktop::shared().load(desktop);
  }
  void TearDown() override {
    sim::ManualTime::runPending();
    sim::ManualTime::disable();
  }
  static json control(json op) {
    const json answer = sim::applyControlLine(op.dump());
    EXPECT_EQ(answer["ok"], true) << answer;
    return answer;
  }
  static json state() { return control({{"op", "state"}}); }
};

TEST_F(ObservationSeamTest, ActivationIsDeliveredOnTheMainQueueWhenTheFrontmostChanges) {
  std::vector<std::int32_t> activated;
  auto token = platform::workspace::observeDidActivateApplication(
      [&](const platform::workspace::RunningApplication& app) {
        EXPECT_TRUE(platform::Thread::isMainThread());
        activated.push_back(app.pid);
      });
  control({{"op", "activate"}, {"pid", 20}});
  EXPECT_TRUE(activated.empty());
  sim::ManualTime::runPending();
  EXPECT_EQ(activated, std::vector<std::int32_t>{20});

  control({{"op", "activate"}, {"pid", 20}});  // already frontmost
  std::thread([] { control({{"op", "activate"}, {"pid", 10}}); }).join();
  sim::ManualTime::runPending();
  EXPECT_EQ(activated, (std::vector<std::int32_t>{20, 10}));

  control({{"op", "activate"}, {"pid", 20}});
  { const auto removed = std::move(token); }  // removed before the main queue got to it
  sim::ManualTime::runPending();
  EXPECT_EQ(activated, (std::vector<std::int32_t>{20, 10}));
}

struct Heard {
  std::int32_t thread;  // 1 on the main thread
  std::string notification;
  bool operator==(const Heard&) const = default;
};

TEST_F(ObservationSeamTest, ObserverRegistrationsAndTheirErrors) {
  const auto notes = platform::ax::applicationElement(10);
  auto created = platform::ax::Observer::create(10, [](auto&&...) {});
  ASSERT_EQ(created.error, AXError::success);
  const auto& observer = *created.observer;
  EXPECT_EQ(observer.addNotification(notes, "AXFocusedUIElementChanged"), AXError::success);
  EXPECT_EQ(observer.addNotification(notes, "AXFocusedUIElementChanged"),
            AXError::notificationAlreadyRegistered);
  EXPECT_EQ(observer.removeNotification(notes, "AXFocusedWindowChanged"),
            AXError::notificationNotRegistered);
  EXPECT_EQ(
      observer.addNotification(platform::ax::applicationElement(20), "AXFocusedWindowChanged"),
      AXError::illegalArgument);  // another process's element

  auto frozen = platform::ax::Observer::create(30, [](auto&&...) {});
  EXPECT_EQ(frozen.observer->addNotification(platform::ax::applicationElement(30),
                                             "AXFocusedUIElementChanged"),
            AXError::cannotComplete);
  EXPECT_EQ(platform::ax::Observer::create(0, [](auto&&...) {}).error, AXError::illegalArgument);
  EXPECT_EQ(platform::ax::Observer::create(10, {}).error, AXError::illegalArgument);

  control({{"op", "set"}, {"trusted", false}});
  EXPECT_EQ(observer.addNotification(notes, "AXFocusedWindowChanged"), AXError::apiDisabled);
}

TEST_F(ObservationSeamTest, FocusMovesSendTheirNotificationsOnTheSourcesRunLoop) {
  std::vector<Heard> heard;
  const auto notes = platform::ax::applicationElement(10);
  auto created = platform::ax::Observer::create(
      10, [&](const platform::ax::Observer&, const platform::ax::Element&,
              std::string_view notification) {
        heard.push_back({platform::Thread::isMainThread() ? 1 : 0, std::string(notification)});
      });
  const auto& observer = *created.observer;
  for (const char* name : {"AXFocusedUIElementChanged", "AXFocusedWindowChanged"}) {
    ASSERT_EQ(observer.addNotification(notes, name), AXError::success);
  }
  control({{"op", "focus"}, {"element", "b"}});  // not in a run loop yet: nothing
  observer.runLoopSource().addTo(platform::RunLoop::main());
  EXPECT_EQ(state()["axObservers"],
            json::parse(R"([{"pid": 10, "notifications": ["AXFocusedUIElementChanged",
                             "AXFocusedWindowChanged"], "scheduled": true}])"));

  control({{"op", "focus"}, {"element", "a"}});  // same window
  control({{"op", "focus"}, {"element", "a"}});  // no move
  EXPECT_TRUE(heard.empty());
  sim::ManualTime::runPending();
  EXPECT_EQ(heard, (std::vector<Heard>{{1, "AXFocusedUIElementChanged"}}));

  heard.clear();
  control({{"op", "focus"}, {"element", "other"}});        // the second window
  control({{"op", "focus"}, {"element", "viewer-text"}});  // another application: not ours
  sim::ManualTime::runPending();
  EXPECT_EQ(heard,
            (std::vector<Heard>{{1, "AXFocusedUIElementChanged"}, {1, "AXFocusedWindowChanged"}}));

  heard.clear();
  control({{"op", "focus"}, {"element", "a"}});
  EXPECT_EQ(observer.removeNotification(notes, "AXFocusedWindowChanged"), AXError::success);
  observer.runLoopSource().removeFrom(platform::RunLoop::main());
  sim::ManualTime::runPending();  // queued before the removal, delivered to nobody
  control({{"op", "focus"}, {"element", "b"}});
  sim::ManualTime::runPending();
  EXPECT_TRUE(heard.empty());
}

// The callback runs inside the run loop's call-out; an exception must not unwind through it.
TEST_F(ObservationSeamTest, AnExceptionOutOfTheCallbackEndsAtTheSeam) {
  std::vector<std::string> heard;
  auto created = platform::ax::Observer::create(
      10, [&](const platform::ax::Observer&, const platform::ax::Element&,
              std::string_view notification) {
        heard.emplace_back(notification);
        if (heard.size() == 1) throw std::runtime_error("callback failed");
      });
  const auto& observer = *created.observer;
  ASSERT_EQ(
      observer.addNotification(platform::ax::applicationElement(10), "AXFocusedUIElementChanged"),
      AXError::success);
  observer.runLoopSource().addTo(platform::RunLoop::main());
  control({{"op", "focus"}, {"element", "b"}});
  EXPECT_NO_THROW(sim::ManualTime::runPending());
  control({{"op", "focus"}, {"element", "a"}});
  sim::ManualTime::runPending();
  EXPECT_EQ(heard,
            (std::vector<std::string>{"AXFocusedUIElementChanged", "AXFocusedUIElementChanged"}));
}

TEST_F(ObservationSeamTest, AReleasedObserverHearsNothing) {
  int heard = 0;
  {
    auto created = platform::ax::Observer::create(10, [&](auto&&...) { ++heard; });
    ASSERT_EQ(created.observer->addNotification(platform::ax::applicationElement(10),
                                                "AXFocusedUIElementChanged"),
              AXError::success);
    created.observer->runLoopSource().addTo(platform::RunLoop::main());
    control({{"op", "focus"}, {"element", "b"}});
  }
  sim::ManualTime::runPending();
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(state()["axObservers"], json::array());
}

TEST_F(ObservationSeamTest, ClickPressesAndReleasesThroughTheTapsWithoutMovingFocus) {
  std::mutex mutex;
  std::vector<std::pair<platform::EventType, platform::EventLocation>> seen;
  LoopThread mouse("mouse");
  const auto& tapLoop = mouse.loop();
  const platform::EventMask all = ~platform::EventMask{0};
  auto tap =
      platform::EventTap::create(platform::TapLocation::session, platform::TapPlacement::tailAppend,
                                 platform::TapOptions::listenOnly, all,
                                 [&](platform::EventType type, const platform::Event& event) {
                                   const std::lock_guard lock(mutex);
                                   seen.emplace_back(type, event.location());
                                   return platform::TapResult::pass;
                                 });
  ASSERT_TRUE(tap);
  tap->createRunLoopSource().addTo(tapLoop);

  control({{"op", "click"}, {"x", 15}, {"y", 45.5}, {"button", "right"}});
  control({{"op", "click"}, {"x", 1}, {"y", 2}});
  control({{"op", "click"}, {"x", 3}, {"y", 4}, {"button", "other"}});
  {
    const std::lock_guard lock(mutex);
    using T = platform::EventType;
    ASSERT_EQ(seen.size(), 6u);
    const std::vector<T> types = {T::rightMouseDown, T::rightMouseUp,   T::leftMouseDown,
                                  T::leftMouseUp,    T::otherMouseDown, T::otherMouseUp};
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].first, types[i]) << i;
    EXPECT_EQ(seen[0].second.x, 15);
    EXPECT_EQ(seen[0].second.y, 45.5);
  }
  EXPECT_EQ(sim::Desktop::shared().withState([](sim::DesktopState& s) {
    return std::pair{s.scene.focusedElement()->id, s.scene.pointer.x};
  }),
            (std::pair<std::string, double>{"a", 3}));
  for (const json& bad :
       {json{{"op", "click"}, {"x", 1}}, json{{"op", "click"}, {"x", 1}, {"y", "2"}},
        json{{"op", "click"}, {"x", 1}, {"y", 2}, {"button", "middle"}}}) {
    EXPECT_EQ(sim::applyControlLine(bad.dump())["ok"], false) << bad;
  }
  tap->invalidate();
}

TEST_F(ObservationSeamTest, UrlsAreCheckedAndOpenedOnesRecorded) {
  EXPECT_FALSE(platform::workspace::urlWithString("has space"));
  EXPECT_FALSE(platform::workspace::urlWithString("bad%2"));
  EXPECT_FALSE(platform::workspace::urlWithString("bad%zz"));
  EXPECT_FALSE(platform::workspace::urlWithString("caf\xC3\xA9"));
  const auto url = platform::workspace::urlWithString("x-scheme:pane?Anchor_1%20");
  ASSERT_TRUE(url);
  const auto before = state()["openedUrls"].size();
  EXPECT_TRUE(platform::workspace::openUrl(*url));
  EXPECT_FALSE(platform::workspace::openUrl({"no-scheme"}));
  const json opened = state()["openedUrls"];
  ASSERT_EQ(opened.size(), before + 1);
  EXPECT_EQ(opened.back(), "x-scheme:pane?Anchor_1%20");
}

TEST_F(ObservationSeamTest, MicrophoneStatusAndRequests) {
  using platform::permissions::AuthorizationStatus;
  const auto request = [] {
    auto answer = std::make_shared<std::promise<std::pair<bool, bool>>>();
    platform::permissions::requestAudioAccess([answer](bool granted) {
      answer->set_value({granted, platform::Thread::isMainThread()});
    });
    return answer->get_future().get();
  };
  control({{"op", "set"}, {"microphone", {{"status", "not-determined"}, {"answer", "granted"}}}});
  const auto prompts = state()["microphonePrompts"].get<int>();
  EXPECT_EQ(platform::permissions::audioAuthorizationStatus(), AuthorizationStatus::notDetermined);
  EXPECT_EQ(request(), std::pair(true, false));  // answered by the prompt, off the main thread
  EXPECT_EQ(platform::permissions::audioAuthorizationStatus(), AuthorizationStatus::authorized);
  EXPECT_EQ(request(), std::pair(true, false));  // decided: no prompt
  EXPECT_EQ(state()["microphonePrompts"], prompts + 1);
  EXPECT_EQ(state()["microphone"], "granted");

  for (const auto& [status, expected] : std::vector<std::pair<std::string, AuthorizationStatus>>{
           {"denied", AuthorizationStatus::denied},
           {"restricted", AuthorizationStatus::restricted}}) {
    control({{"op", "set"}, {"microphone", {{"status", status}}}});
    EXPECT_EQ(platform::permissions::audioAuthorizationStatus(), expected);
    EXPECT_EQ(request(), std::pair(false, false));
  }
  EXPECT_EQ(state()["microphonePrompts"], prompts + 1);
}

TEST_F(ObservationSeamTest, TheTrustPromptIsShownOnlyToAnUntrustedProcessThatAsks) {
  EXPECT_TRUE(platform::ax::isProcessTrustedWithOptions(true));
  control({{"op", "set"}, {"trusted", false}});
  const auto before = state()["trustPrompts"].get<int>();
  EXPECT_FALSE(platform::ax::isProcessTrustedWithOptions(false));
  EXPECT_FALSE(platform::ax::isProcessTrustedWithOptions(true));
  EXPECT_EQ(state()["trustPrompts"], before + 1);
}

}  // namespace
