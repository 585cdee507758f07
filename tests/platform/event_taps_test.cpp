// The event tap seam as the simulated window server implements it: creation and its refusal,
// enabling, delivery order, each callback on its own run loop thread, dropping, the time-out
// disable, the disable notifications and invalidation by the system.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "loop_thread.h"
#include "platform/event_taps.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/desktop.h"
#include "platform/sim/event_taps.h"
#include "platform/thread.h"

namespace {

using nlohmann::json;
using platform::EventTap;
using platform::EventType;
using platform::TapLocation;
using platform::TapOptions;
using platform::TapPlacement;
using platform::TapResult;
using namespace std::chrono_literals;

constexpr platform::EventMask keyMask = platform::eventMaskBit(EventType::keyDown) |
                                        platform::eventMaskBit(EventType::keyUp) |
                                        platform::eventMaskBit(EventType::flagsChanged);

// What the callbacks saw, in order, from whichever thread they ran on.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string entry) {
    const std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
  std::vector<std::string> take() {
    const std::lock_guard lock(mutex);
    return std::exchange(entries, {});
  }
};

class EventTapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Desktop::shared().load(json::parse(R"({"apps": [{"pid": 40, "frontmost": true}]})"));
  }

  // A tap whose callback notes "<label>:<type>:<code>@<thread name>" and answers `result`.
  EventTap makeTap(const std::string& label, TapLocation location, TapPlacement placement,
                   TapOptions options, TapResult result, const LoopThread& thread,
                   platform::EventMask mask = keyMask) {
    auto tap = EventTap::create(
        location, placement, options, mask,
        [this, label, result](EventType type, const platform::Event& e) {
          journal.add(
              label + ":" + std::to_string(static_cast<std::uint32_t>(type)) + ":" +
              std::to_string(e.integerValueField(platform::EventField::keyboardEventKeycode)) +
              "@" + platform::Thread::currentName());
          return result;
        });
    EXPECT_TRUE(tap);
    tap->createRunLoopSource().addTo(thread.loop());
    return *tap;
  }

  static json receivedKeys() { return sim::applyControlLine(R"({"op": "state"})")["receivedKeys"]; }

  Journal journal;
};

TEST_F(EventTapsTest, EventsPassThroughTapsInPlacementOrderOnEachTapsThread) {
  LoopThread first("tap.one"), second("tap.two");
  const auto sessionTail = makeTap("session-tail", TapLocation::session, TapPlacement::tailAppend,
                                   TapOptions::listenOnly, TapResult::pass, first);
  const auto hidOld = makeTap("hid-old", TapLocation::hid, TapPlacement::headInsert,
                              TapOptions::defaultFilter, TapResult::pass, second);
  const auto sessionHead = makeTap("session-head", TapLocation::session, TapPlacement::headInsert,
                                   TapOptions::listenOnly, TapResult::pass, second);
  const auto hidNew = makeTap("hid-new", TapLocation::hid, TapPlacement::headInsert,
                              TapOptions::listenOnly, TapResult::pass, first);

  EXPECT_TRUE(sim::postKeyEvent(49, sim::KeyKind::down, 0, false));
  EXPECT_EQ(journal.take(),
            (std::vector<std::string>{"hid-new:10:49@tap.one", "hid-old:10:49@tap.two",
                                      "session-head:10:49@tap.two", "session-tail:10:49@tap.one"}));
  EXPECT_EQ(receivedKeys()["40"].back(),
            json::parse(R"({"code": 49, "kind": "down", "flags": 0, "autorepeat": false})"));
}

TEST_F(EventTapsTest, OnlyAnActiveTapCanDropAndADropStopsTheEvent) {
  LoopThread thread("tap");
  const std::size_t keysBefore = receivedKeys().value("40", json::array()).size();
  const auto listener = makeTap("listener", TapLocation::hid, TapPlacement::headInsert,
                                TapOptions::listenOnly, TapResult::drop, thread);
  EXPECT_TRUE(sim::postKeyEvent(0, sim::KeyKind::down, 0, false));

  const auto filter = makeTap("filter", TapLocation::hid, TapPlacement::tailAppend,
                              TapOptions::defaultFilter, TapResult::drop, thread);
  const auto later = makeTap("later", TapLocation::session, TapPlacement::headInsert,
                             TapOptions::listenOnly, TapResult::pass, thread);
  journal.take();
  EXPECT_FALSE(sim::postKeyEvent(0, sim::KeyKind::up, 0, false));
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"listener:11:0@tap", "filter:11:0@tap"}));
  EXPECT_EQ(receivedKeys()["40"].size(), keysBefore + 1);  // only the key-down arrived
}

TEST_F(EventTapsTest, MaskSourceAndEnabledStateDecideWhichTapsAreCalled) {
  LoopThread thread("tap");
  const auto keysOnly = makeTap("keys", TapLocation::hid, TapPlacement::headInsert,
                                TapOptions::defaultFilter, TapResult::pass, thread);
  const auto mouseOnly =
      makeTap("mouse", TapLocation::session, TapPlacement::headInsert, TapOptions::listenOnly,
              TapResult::pass, thread, platform::eventMaskBit(EventType::leftMouseDown));
  const auto noSource =
      EventTap::create(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultFilter,
                       keyMask, [](EventType, const platform::Event&) {
                         ADD_FAILURE() << "a tap with no run loop was called";
                         return TapResult::drop;
                       });
  ASSERT_TRUE(noSource);

  EXPECT_TRUE(sim::postKeyEvent(56, sim::KeyKind::flags, 0x2, false));
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"keys:12:56@tap"}));

  EXPECT_TRUE(keysOnly.isEnabled());
  keysOnly.enable(false);
  EXPECT_FALSE(keysOnly.isEnabled());
  EXPECT_TRUE(sim::postKeyEvent(56, sim::KeyKind::flags, 0, false));
  EXPECT_TRUE(journal.take().empty());

  keysOnly.enable(true);
  keysOnly.invalidate();
  keysOnly.enable(true);  // an invalidated tap stays off
  EXPECT_FALSE(keysOnly.isEnabled());
  EXPECT_TRUE(sim::postKeyEvent(56, sim::KeyKind::flags, 0, false));
  EXPECT_TRUE(journal.take().empty());
}

TEST_F(EventTapsTest, TheLastHandleInvalidatesAndStateListsTheLiveTaps) {
  LoopThread thread("tap");
  {
    const auto tap = makeTap("t", TapLocation::hid, TapPlacement::headInsert,
                             TapOptions::listenOnly, TapResult::pass, thread);
    const auto copy = tap;
    const json taps = sim::applyControlLine(R"({"op": "state"})")["taps"];
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0]["location"], "hid");
    EXPECT_EQ(taps[0]["options"], "listen-only");
    EXPECT_EQ(taps[0]["enabled"], true);
  }
  EXPECT_EQ(sim::applyControlLine(R"({"op": "state"})")["taps"], json::array());
}

TEST_F(EventTapsTest, CreationIsRefusedWithoutTrustOrWhenTheDesktopSaysSo) {
  const auto create = [] {
    return EventTap::create(TapLocation::hid, TapPlacement::headInsert, TapOptions::listenOnly,
                            keyMask,
                            [](EventType, const platform::Event&) { return TapResult::pass; });
  };
  // No tap without a callback, whatever the desktop would allow.
  EXPECT_FALSE(EventTap::create(TapLocation::hid, TapPlacement::headInsert,
                                TapOptions::defaultFilter, keyMask, EventTap::Callback{}));
  EXPECT_EQ(sim::applyControlLine(R"({"op": "set", "trusted": false})")["ok"], true);
  EXPECT_FALSE(create());
  EXPECT_EQ(sim::applyControlLine(
                R"({"op": "set", "trusted": true, "eventTaps": {"createFails": true}})")["ok"],
            true);
  EXPECT_FALSE(create());
  EXPECT_EQ(sim::applyControlLine(R"({"op": "set", "eventTaps": {"createFails": false}})")["ok"],
            true);
  EXPECT_TRUE(create());
  EXPECT_EQ(sim::applyControlLine(R"({"op": "set", "eventTaps": {"timeoutMs": "soon"}})")["ok"],
            false);
}

// The callback runs inside the window server's call; an exception must not unwind through it.
TEST_F(EventTapsTest, AnExceptionOutOfTheCallbackLetsTheEventPassAndTheTapGoesOn) {
  LoopThread thread("tap");
  int calls = 0;  // on the tap thread only
  auto tap = EventTap::create(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultFilter,
                              keyMask, [&](EventType, const platform::Event&) -> TapResult {
                                if (++calls == 1) throw std::runtime_error("callback failed");
                                return TapResult::drop;
                              });
  ASSERT_TRUE(tap);
  tap->createRunLoopSource().addTo(thread.loop());
  const std::size_t keysBefore = receivedKeys().value("40", json::array()).size();

  EXPECT_TRUE(sim::postKeyEvent(49, sim::KeyKind::down, 0, false));  // passed on, not dropped
  EXPECT_EQ(receivedKeys()["40"].size(), keysBefore + 1);
  EXPECT_TRUE(tap->isEnabled());
  EXPECT_FALSE(sim::postKeyEvent(49, sim::KeyKind::up, 0, false));  // the next one is dropped
}

TEST_F(EventTapsTest, AnOverrunningCallbackGetsItsTapDisabledAndIsToldWhyAfterwards) {
  sim::Desktop::shared().load(
      json::parse(R"({"apps": [{"pid": 40, "frontmost": true}], "eventTaps": {"timeoutMs": 50}})"));
  LoopThread thread("tap");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> notified;
  int calls = 0;  // on the tap thread only
  auto tap = EventTap::create(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultFilter,
                              keyMask, [&](EventType type, const platform::Event&) {
                                if (type == EventType::tapDisabledByTimeout) {
                                  notified.set_value();
                                  return TapResult::pass;
                                }
                                if (++calls == 1) released.wait();  // overruns the first event only
                                return TapResult::drop;
                              });
  ASSERT_TRUE(tap);
  tap->createRunLoopSource().addTo(thread.loop());

  EXPECT_TRUE(sim::postKeyEvent(49, sim::KeyKind::down, 0, false));  // passes on without it
  EXPECT_FALSE(tap->isEnabled());
  release.set_value();
  EXPECT_EQ(notified.get_future().wait_for(10s), std::future_status::ready);

  tap->enable(true);
  EXPECT_FALSE(sim::postKeyEvent(49, sim::KeyKind::up, 0, false));  // in time: dropped
}

TEST_F(EventTapsTest, DisableTapsNotifiesEachTapUnlessSilent) {
  LoopThread thread("tap");
  const auto tap = makeTap("t", TapLocation::hid, TapPlacement::headInsert,
                           TapOptions::defaultFilter, TapResult::pass, thread);
  EXPECT_EQ(sim::applyControlLine(R"({"op": "disable-taps", "reason": "user-input"})")["ok"], true);
  EXPECT_FALSE(tap.isEnabled());
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"t:4294967295:0@tap"}));

  tap.enable(true);
  EXPECT_EQ(
      sim::applyControlLine(R"({"op": "disable-taps", "reason": "timeout", "silent": true})")["ok"],
      true);
  EXPECT_FALSE(tap.isEnabled());
  EXPECT_TRUE(journal.take().empty());

  tap.enable(true);
  EXPECT_EQ(sim::applyControlLine(R"({"op": "disable-taps", "reason": "timeout"})")["ok"], true);
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"t:4294967294:0@tap"}));
}

// The system invalidates a port without telling the tap; only isValid shows it, and nothing
// brings that tap back.
TEST_F(EventTapsTest, AnInvalidatedTapIsSilentlyGoneForGoodAndOnlyIsValidSaysSo) {
  LoopThread thread("tap");
  const auto hid = makeTap("hid", TapLocation::hid, TapPlacement::headInsert,
                           TapOptions::defaultFilter, TapResult::drop, thread);
  const auto session = makeTap("session", TapLocation::session, TapPlacement::headInsert,
                               TapOptions::listenOnly, TapResult::pass, thread);
  EXPECT_TRUE(hid.isValid());
  EXPECT_TRUE(session.isValid());

  const json answer = sim::applyControlLine(R"({"op": "invalidate-taps", "location": "hid"})");
  EXPECT_EQ(answer, (json{{"ok", true}, {"invalidated", 1}}));
  EXPECT_FALSE(hid.isValid());
  EXPECT_FALSE(hid.isEnabled());
  EXPECT_TRUE(session.isValid());
  hid.enable(true);
  EXPECT_FALSE(hid.isEnabled());
  const json taps = sim::applyControlLine(R"({"op": "state"})")["taps"];
  ASSERT_EQ(taps.size(), 1u);
  EXPECT_EQ(taps[0]["location"], "session");
  // The dropping tap is gone: the key reaches the application, and only the session tap saw it.
  EXPECT_TRUE(sim::postKeyEvent(3, sim::KeyKind::down, 0, false));
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"session:10:3@tap"}));

  // Without a location every live tap goes; one already gone is not counted again.
  EXPECT_EQ(sim::applyControlLine(R"({"op": "invalidate-taps"})")["invalidated"], 1);
  EXPECT_FALSE(session.isValid());
  EXPECT_EQ(sim::applyControlLine(R"({"op": "invalidate-taps"})")["invalidated"], 0);
  EXPECT_TRUE(journal.take().empty());

  // The helper's own invalidation reads the same.
  const auto own = makeTap("own", TapLocation::annotatedSession, TapPlacement::tailAppend,
                           TapOptions::listenOnly, TapResult::pass, thread);
  EXPECT_TRUE(own.isValid());
  own.invalidate();
  EXPECT_FALSE(own.isValid());
}

TEST_F(EventTapsTest, KeyOpChecksItsFieldsAndReportsDelivery) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"op": "key", "code": 12, "kind": "down"})", true},
      {R"({"op": "key", "code": 12, "kind": "flags", "flags": 8388608, "autorepeat": true})", true},
      {R"({"op": "key", "code": 18446744073709551615, "kind": "up"})", true},
      {R"({"op": "key", "kind": "down"})", false},
      {R"({"op": "key", "code": 1.5, "kind": "down"})", false},
      {R"({"op": "key", "code": 12, "kind": "press"})", false},
      {R"({"op": "key", "code": 12, "kind": "down", "autorepeat": 1})", false},
      {R"({"op": "disable-taps", "reason": "bored"})", false},
      {R"({"op": "invalidate-taps", "location": "dock"})", false},
      {R"({"op": "invalidate-taps", "location": 0})", false},
  };
  for (const auto& [line, ok] : cases) {
    const json answer = sim::applyControlLine(line);
    EXPECT_EQ(answer["ok"], ok) << line;
    if (ok) {
      EXPECT_EQ(answer["delivered"], true) << line;
    }
  }
  sim::Desktop::shared().load(json::object());  // no application to receive it
  EXPECT_EQ(sim::applyControlLine(R"({"op": "key", "code": 12, "kind": "down"})")["delivered"],
            false);
}

}  // namespace
