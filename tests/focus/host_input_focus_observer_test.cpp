// The host input focus observer on the simulated desktop with manual time: binding on
// activation, notifications, clicks through a real pointer tap, Tab, secure input, trust, stop.
#include "focus/host_input_focus_observer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host_focus_fixture.h"
#include "keyboard/key_code_table.h"
#include "keyboard/key_monitor.h"
#include "platform/sim/event_taps.h"

namespace {

using namespace host_focus_test;
using namespace std::chrono_literals;
using Reports = std::vector<bool>;
using Names = std::vector<std::string>;

const Names bothNotifications = {"AXFocusedUIElementChanged", "AXFocusedWindowChanged"};

class ObserverTest : public host_focus_test::Test {
 protected:
  void SetUp() override {
    host_focus_test::Test::SetUp();
    // The monitor reports to this test's observer, as the shared one reports to the shared one.
    monitor = HostPointerMonitor::create([this](platform::EventLocation location) {
      if (const auto live = weakObserver.lock()) live->hostPointerDown({location.x, location.y});
    });
    observer = HostInputFocusObserver::create(monitor);
    weakObserver = observer;
  }
  void TearDown() override {
    observer->stop();
    EXPECT_TRUE(monitor->waitUntilSettled(10s));
    host_focus_test::Test::TearDown();
  }

  // A click through the pointer tap; its mouse-down is queued for the main thread on return.
  void click(double x, double y) {
    ASSERT_TRUE(monitor->waitUntilSettled(10s));
    ASSERT_TRUE(monitor->isRunning());
    sim::postClick(x, y, sim::MouseButton::left);
  }

  std::shared_ptr<HostPointerMonitor> monitor;
  std::shared_ptr<HostInputFocusObserver> observer;
  std::weak_ptr<HostInputFocusObserver> weakObserver;
};

TEST_F(ObserverTest, ActivatingAnEditorReportsTrueAndTheHostApplicationFalse) {
  load(desktop(kHost, "host-field"));
  observer->start();
  EXPECT_EQ(reports(), (Reports{false}));
  EXPECT_EQ(observer->observedPid(), std::nullopt);

  activate(kNotes);
  EXPECT_EQ(reports(), (Reports{false}));  // delivered on the main queue
  focus("notes-a");
  runPending();
  EXPECT_EQ(reports(), (Reports{false, true}));
  EXPECT_EQ(observer->observedPid(), kNotes);
  EXPECT_EQ(observer->registeredNotifications(), bothNotifications);

  focus("host-field");
  activate(kHost);
  runPending();
  EXPECT_EQ(reports(), (Reports{false, true, false}));
  EXPECT_EQ(observer->observedPid(), std::nullopt);
  EXPECT_TRUE(observer->registeredNotifications().empty());
  advance(1.0);  // the settled refresh of the notes binding was cancelled by unbinding
  EXPECT_EQ(reports(), (Reports{false, true, false}));
}

// Each application keeps its own focused element: a browser whose page has no focus, brought to
// the front, leaves nothing focused, and Notes comes back with its own text area.
TEST_F(ObserverTest, ActivationBringsTheFrontmostApplicationsOwnFocus) {
  observer->start();
  advance(1.0);
  EXPECT_EQ(reports(), (Reports{true}));
  activate(kBrowser);
  advance(1.0);
  EXPECT_EQ(reports(), (Reports{true, false}));
  activate(kNotes);
  advance(1.0);
  EXPECT_EQ(reports(), (Reports{true, false, true}));
}

TEST_F(ObserverTest, MovingBetweenTwoFieldsRefreshesButReportsNothingNew) {
  observer->start();
  advance(1.0);
  EXPECT_EQ(reports(), (Reports{true}));
  const int before = focusReads;
  focus("notes-b");
  runPending();
  EXPECT_EQ(focusReads - before, 1);
  focus("notes-a");
  advance(1.0);
  EXPECT_EQ(reports(), (Reports{true}));
  focus("notes-button");
  runPending();
  EXPECT_EQ(reports(), (Reports{true, false}));
}

TEST_F(ObserverTest, BindingRefreshesAtOnceAndAgainAfterTheSettleDelay) {
  observer->start();
  EXPECT_EQ(focusReads, 1);
  advance(0.159);
  EXPECT_EQ(focusReads, 1);
  advance(0.002);
  EXPECT_EQ(focusReads, 2);
  advance(5);
  EXPECT_EQ(focusReads, 2);
}

TEST_F(ObserverTest, AClickDecidesForAnUnknownFocusUntilTabClearsIt) {
  load(desktop(kBrowser, "page"));
  observer->start();
  advance(1.0);
  EXPECT_EQ(reports(), (Reports{false}));  // a web area says nothing, no click yet

  click(110, 110);  // the page's text box, which the focused web area does not tell
  runPending();
  advance(0.019);
  EXPECT_EQ(hitTests, 0);
  advance(0.002);
  EXPECT_EQ(hitTests, 1);
  EXPECT_EQ(reports(), (Reports{false, true}));
  const int before = focusReads;
  advance(0.14);
  EXPECT_EQ(focusReads - before, 1);  // the confirming refresh ran and kept the click's answer
  advance(1.0);
  EXPECT_EQ(reports(), (Reports{false, true}));

  observer->hostFocusNavigation();
  EXPECT_EQ(reports(), (Reports{false, true}));  // queued, not run in place
  runPending();
  EXPECT_EQ(reports(), (Reports{false, true, false}));
}

TEST_F(ObserverTest, AClickOnTextThatIsNotEditableReportsFalse) {
  load(desktop(kBrowser, "page"));
  observer->start();
  click(110, 110);
  advance(0.5);
  EXPECT_EQ(reports(), (Reports{false, true}));
  click(110, 210);  // static text
  advance(0.5);
  EXPECT_EQ(reports(), (Reports{false, true, false}));
}

TEST_F(ObserverTest, TwoClicksTenMillisecondsApartHitTestOnlyTheSecond) {
  load(desktop(kBrowser, "page"));
  observer->start();
  advance(1.0);
  click(110, 210);  // static text: would report false
  runPending();
  advance(0.01);
  click(110, 110);  // the text box
  runPending();
  advance(0.5);
  EXPECT_EQ(hitTests, 1);
  EXPECT_EQ(reports(), (Reports{false, true}));
}

TEST_F(ObserverTest, ClickInAnotherApplicationRebindsToTheFrontmostOne) {
  load(desktop(kBrowser, "page"));
  observer->start();
  set([](sim::Scene& scene) { scene.frontmostPid = kNotes; });  // no notification
  focus("notes-a");  // sent to Notes, which is not observed yet
  runPending();
  EXPECT_EQ(observer->observedPid(), kBrowser);
  click(20, 20);
  advance(0.02);
  EXPECT_EQ(observer->observedPid(), kNotes);
  EXPECT_EQ(reports(), (Reports{false, true}));
}

TEST_F(ObserverTest, SecureInputReportsFalseAtTheNextRefresh) {
  observer->start();
  advance(1.0);
  set([](sim::Scene& scene) { scene.secureInput = true; });
  EXPECT_EQ(reports(), (Reports{true}));
  focus("notes-b");
  runPending();
  EXPECT_EQ(reports(), (Reports{true, false}));
}

TEST_F(ObserverTest, NotificationsOfOneTurnCauseOneRefresh) {
  observer->start();
  advance(1.0);
  const int before = focusReads;
  focus("notes-b");
  focus("notes-a");
  focus("notes-b");
  runPending();
  EXPECT_EQ(focusReads - before, 1);
  advance(1.0);
  EXPECT_EQ(focusReads - before, 1);
}

TEST_F(ObserverTest, StopAfterTrueReportsFalseOnceAndAfterFalseNothing) {
  observer->start();
  EXPECT_EQ(reports(), (Reports{true}));
  observer->stop();
  observer->stop();
  EXPECT_EQ(reports(), (Reports{true, false}));
  EXPECT_FALSE(observer->isStarted());
  EXPECT_EQ(observer->observedPid(), std::nullopt);

  // Stopped: activations, focus changes, the old settled refresh, a late Tab or refresh do
  // nothing.
  activate(kBrowser);
  focus("page-box");
  observer->hostFocusNavigation();
  observer->refresh();
  observer->refreshFocusedElement();
  advance(1.0);
  EXPECT_EQ(observer->observedPid(), std::nullopt);
  EXPECT_EQ(reports(), (Reports{true, false}));
  EXPECT_TRUE(monitor->waitUntilSettled(10s));
  EXPECT_EQ(monitor->liveThreads(), 0);
}

TEST_F(ObserverTest, WithoutTrustStartReportsFalseOnceAndARefreshAfterTheGrantBinds) {
  set([](sim::Scene& scene) { scene.trusted = false; });
  observer->start();
  activate(kBrowser);
  advance(1.0);
  EXPECT_EQ(reports(), (Reports{false}));
  EXPECT_EQ(observer->observedPid(), std::nullopt);
  EXPECT_FALSE(monitor->isRunning());
  EXPECT_EQ(monitor->liveThreads(), 0);
  EXPECT_EQ(
      sim::Desktop::shared().withState([](sim::DesktopState& s) { return s.axObservers.size(); }),
      0u);

  set([](sim::Scene& scene) { scene.trusted = true; });
  activate(kNotes);
  observer->refresh();
  EXPECT_EQ(reports(), (Reports{false, true}));
  EXPECT_EQ(observer->observedPid(), kNotes);
  EXPECT_TRUE(monitor->waitUntilSettled(10s));
  EXPECT_TRUE(monitor->isRunning());

  observer->start();  // already started: a refresh, which finds the same application bound
  EXPECT_EQ(observer->observedPid(), kNotes);

  set([](sim::Scene& scene) { scene.trusted = false; });
  observer->refresh();
  EXPECT_EQ(reports(), (Reports{false, true, false}));
  EXPECT_EQ(observer->observedPid(), std::nullopt);
  EXPECT_TRUE(monitor->waitUntilSettled(10s));
  EXPECT_FALSE(monitor->isRunning());
}

TEST_F(ObserverTest, AHungApplicationIsBoundWithoutNotifications) {
  observer->start();
  focus("frozen-text");
  activate(kFrozen);
  runPending();
  EXPECT_EQ(observer->observedPid(), kFrozen);
  EXPECT_TRUE(observer->registeredNotifications().empty());
  EXPECT_EQ(sim::Desktop::shared().withState([](sim::DesktopState& s) {
    std::size_t live = 0;
    for (const auto& weak : s.axObservers) live += weak.expired() ? 0 : 1;
    return live;
  }),
            0u);
  // Its focused element cannot be read in time, and no click vouches for it.
  EXPECT_EQ(reports(), (Reports{true, false}));
}

TEST_F(ObserverTest, CallsFromOtherThreadsRunOnTheMainQueue) {
  observer->start();
  advance(1.0);
  set([](sim::Scene& scene) { scene.secureInput = true; });
  std::thread([this] {
    observer->refreshFocusedElement();
    observer->refresh();
  }).join();
  EXPECT_EQ(reports(), (Reports{true}));
  runPending();
  EXPECT_EQ(reports(), (Reports{true, false}));
}

// The key policy's Tab notice goes to the process's observer, so that one is watched here.
class TabNoticeTest : public host_focus_test::Test {
 protected:
  void TearDown() override {
    HostInputFocusObserver::shared().stop();
    EXPECT_TRUE(HostPointerMonitor::sharedInstance()->waitUntilSettled(10s));
    host_focus_test::Test::TearDown();
  }
};

TEST_F(TabNoticeTest, OnlyAPlainTabThatGoesThroughClearsTheClickEvidence) {
  load(desktop(kBrowser, "page"));
  auto& observer = HostInputFocusObserver::shared();
  observer.start();
  advance(1.0);
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> bindings;
    bool autorepeat;
    bool swallowed;
    bool reachesObserver;
  } cases[] = {
      {"a repeated Tab", {}, true, false, false},
      {"a Tab that completes a binding", {{"Tab"}}, false, true, false},
      {"a plain Tab", {}, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    observer.hostPointerDown({110, 110});  // the page's text box, which its web area hides
    advance(0.5);
    ASSERT_EQ(reports().back(), true);
    const std::size_t before = reports().size();

    const auto keys = KeyMonitor::create();
    keys->setBindings(c.bindings);
    platform::EventRecord tab;
    tab.type = platform::EventType::keyDown;
    tab.keyCode = KeyCodeTable::tabKeyCode;
    tab.autorepeat = c.autorepeat ? 1 : 0;
    EXPECT_EQ(keys->handle(tab.type, platform::Event(tab)), c.swallowed);
    advance(1.0);  // past the refresh a notice schedules
    if (c.reachesObserver) {
      EXPECT_EQ(reports().size(), before + 1);
      EXPECT_EQ(reports().back(), false);
    } else {
      EXPECT_EQ(reports().size(), before);
    }
  }
}

}  // namespace
