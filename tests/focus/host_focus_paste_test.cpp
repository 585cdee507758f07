// The shared observer and a real insertion: while a paste waits to be read, notifications and
// clicks are not evaluated; the paste's settling runs exactly one refresh.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "focus/host_input_focus_observer.h"
#include "host_focus_fixture.h"
#include "insertion/text_injector.h"
#include "platform/sim/event_taps.h"
#include "platform/sim/pasteboard_model.h"

namespace {

using namespace host_focus_test;
using namespace std::chrono_literals;
using Reports = std::vector<bool>;

class PasteHoldBack : public host_focus_test::Test {
 protected:
  void SetUp() override {
    host_focus_test::Test::SetUp();
    json description = desktop();
    description["apps"][0]["paste"] = {{"mode", "insert"}, {"delayMs", 500}};
    description["pasteboard"] = json::array({{{"public.utf8-plain-text", "earlier"}}});
    load(description);
    observer().start();
    ASSERT_TRUE(HostPointerMonitor::shared().waitUntilSettled(10s));
    advance(1.0);
    output.clear();
  }
  void TearDown() override {
    advance(10);  // the insertion settles and its clipboard restore runs
    sim::drainPasteboardCallbacks();
    observer().stop();
    EXPECT_TRUE(HostPointerMonitor::shared().waitUntilSettled(10s));
    host_focus_test::Test::TearDown();
  }
  static HostInputFocusObserver& observer() { return HostInputFocusObserver::shared(); }
  void insert() {
    TextInjector::insertViaPasteboard(
        " more", 0, [this](auto outcome, auto) { settled.store(outcome.isInserted() ? 1 : -1); });
  }

  std::atomic<int> settled{0};
};

TEST_F(PasteHoldBack, AWaitingPasteHoldsRefreshesBackAndOneRunsAfterItSettles) {
  insert();
  ASSERT_TRUE(TextInjector::isPasteDeferred());
  const int reads = focusReads;

  focus("notes-label");                              // a notification
  sim::postClick(520, 510, sim::MouseButton::left);  // and a click, on the same text
  advance(0.3);
  EXPECT_EQ(focusReads, reads);
  EXPECT_EQ(hitTests, 0);
  EXPECT_TRUE(observer().isRefreshDeferredByPaste());
  EXPECT_EQ(reports(), Reports{});

  advance(0.2);  // the application reads the paste
  sim::drainPasteboardCallbacks();
  ASSERT_EQ(settled.load(), 1);
  runPending();
  EXPECT_EQ(focusReads - reads, 1);
  EXPECT_FALSE(observer().isRefreshDeferredByPaste());
  EXPECT_EQ(reports(), (Reports{false}));
  advance(1.0);
  EXPECT_EQ(focusReads - reads, 1);
}

// The activation of the paste's own target is seen only after the keys went to it: binding then
// would message it while it waits for the data, and its registrations would fail.
TEST_F(PasteHoldBack, AnActivationDuringAPasteIsBoundOnceThePasteSettles) {
  activate(kBrowser);
  runPending();
  ASSERT_EQ(observer().observedPid(), kBrowser);
  activate(kNotes);
  insert();  // before the activation notification has come
  ASSERT_TRUE(TextInjector::isPasteDeferred());
  runPending();
  EXPECT_EQ(observer().observedPid(), kBrowser);

  advance(0.5);  // the application reads the paste
  sim::drainPasteboardCallbacks();
  ASSERT_EQ(settled.load(), 1);
  runPending();
  EXPECT_EQ(observer().observedPid(), kNotes);
  EXPECT_EQ(observer().registeredNotifications(),
            (std::vector<std::string>{"AXFocusedUIElementChanged", "AXFocusedWindowChanged"}));
}

TEST_F(PasteHoldBack, APasteNobodyTookNoLongerHoldsTheObserverBack) {
  focus("notes-button");
  runPending();
  output.clear();
  focus("page");  // the browser's web area
  activate(kBrowser);
  runPending();
  set([](sim::Scene& scene) {
    scene.app(kBrowser)->paste.mode = sim::PasteBehaviour::Mode::ignore;
  });
  insert();
  advance(3.1);  // abandoned: the item stays on the pasteboard
  sim::drainPasteboardCallbacks();
  ASSERT_EQ(settled.load(), -1);
  runPending();
  sim::postClick(110, 110, sim::MouseButton::left);  // the page's text box
  advance(0.05);
  EXPECT_EQ(hitTests, 1);
  EXPECT_EQ(reports(), (Reports{true}));
}

}  // namespace
