// What the simulated pasteboard, synthetic input and activities add to the seam's contract:
// where call-backs run, descriptions, control ops, applications.
#include "platform/pasteboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "insertion_fixture.h"
#include "platform/activities.h"
#include "platform/event_posting.h"
#include "platform/keyboard_layout.h"
#include "platform/posix/run_loop_testing.h"
#include "platform/run_loop.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/simulated_paste.h"

namespace insertion_test {
namespace {

using platform::Pasteboard;
using platform::PasteboardData;
using platform::PasteboardItem;
using platform::PasteboardType;

const PasteboardType plain(platform::pasteboardTypeString);

PasteboardData bytes(std::string_view text) { return {text.begin(), text.end()}; }

class RecordingProvider final : public platform::PasteboardItemDataProvider {
 public:
  void provideDataForType(Pasteboard&, PasteboardItem& item, const PasteboardType& type) override {
    {
      const std::lock_guard lock(mutex_);
      provided_.push_back({std::this_thread::get_id(), type});
    }
    item.setString("provided lazily", type);
  }
  void finishedWithDataProvider(Pasteboard&) override {
    const std::lock_guard lock(mutex_);
    finished_.push_back(std::this_thread::get_id());
  }
  std::vector<std::pair<std::thread::id, PasteboardType>> provided() {
    const std::lock_guard lock(mutex_);
    return provided_;
  }
  std::vector<std::thread::id> finished() {
    const std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::thread::id, PasteboardType>> provided_;
  std::vector<std::thread::id> finished_;
};

using PasteboardSeam = InsertionTest;

// Another application's read and its copy are served on the helper's main run loop, whatever
// thread the reader runs on. The helper's own read runs the provider inside the call; its own
// clear calls "finished" inside the call in the caller-thread mode and from the main loop
// otherwise.
TEST_F(PasteboardSeam, CallbacksRunOnTheMainThread) {
  auto& pasteboard = Pasteboard::general();
  const auto mainThread = std::this_thread::get_id();
  const auto fromAnotherThread = [](const json& op) {
    std::promise<json> answer;
    auto future = answer.get_future();
    std::thread reader([&answer, op] { answer.set_value(sim::applyControlLine(op.dump())); });
    // The reader waits for the main loop, which this thread runs.
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      posix::RunLoopTesting::runPending(platform::RunLoop::main());
      std::this_thread::yield();
    }
    reader.join();
    return future.get();
  };
  for (const auto mode :
       {sim::PasteboardCallbacks::mainRunLoop, sim::PasteboardCallbacks::callerThread}) {
    SCOPED_TRACE(mode == sim::PasteboardCallbacks::callerThread ? "caller" : "main run loop");
    sim::Desktop::shared().withState([&](sim::DesktopState& s) { s.pasteboard.callbacks = mode; });
    const bool onCaller = mode == sim::PasteboardCallbacks::callerThread;
    for (const bool ownRead : {true, false}) {
      SCOPED_TRACE(ownRead ? "own read" : "another application's read");
      const auto provider = std::make_shared<RecordingProvider>();
      pasteboard.clearContents();
      sim::drainPasteboardCallbacks();
      PasteboardItem item;
      ASSERT_TRUE(item.setDataProvider(provider, {plain}));
      ASSERT_TRUE(pasteboard.writeObjects({item}));
      if (ownRead) {
        EXPECT_EQ(pasteboard.stringForType(plain), "provided lazily");
      } else {
        EXPECT_EQ(fromAnotherThread({{"op", "paste"}})["text"], "provided lazily");
      }
      ASSERT_EQ(provider->provided().size(), 1u);
      EXPECT_EQ(provider->provided()[0].first, mainThread);

      if (ownRead) {
        pasteboard.clearContents();
        EXPECT_EQ(provider->finished().size(), onCaller ? 1u : 0u);
      } else {
        fromAnotherThread({{"op", "copy"}, {"items", plainItem("copied")}});
      }
      sim::drainPasteboardCallbacks();
      ASSERT_EQ(provider->finished().size(), 1u);
      EXPECT_EQ(provider->finished()[0], mainThread);
    }
  }
}

// NSPasteboard is not safe off the main thread: the simulated one stops the helper there.
TEST_F(PasteboardSeam, TheHelpersOwnCallsOffTheMainThreadStopIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] { Pasteboard::general().changeCount(); }).join(),
               "Pasteboard::changeCount called off the main thread");
}

TEST_F(PasteboardSeam, ActivitiesAreHeldUntilEnded) {
  const auto token = platform::beginActivity(platform::activityLatencyCritical, "testing");
  EXPECT_EQ(activitiesHeld(), 1u);
  platform::endActivity(token);
  EXPECT_EQ(activitiesHeld(), 0u);
}

using SimulatedPasteboard = InsertionTest;

TEST_F(SimulatedPasteboard, DescriptionsRoundTripAndUnreadableTypesGiveNoData) {
  const json described = json::array(
      {{{"public.utf8-plain-text", "text"}, {"public.png", {{"base64", "iVBORw0KGgo="}}}},
       {{"com.example.locked", {{"unreadable", true}}}}});
  load(notesDesktop(500, described));
  EXPECT_EQ(items(), described);
  const auto loaded = Pasteboard::general().pasteboardItems();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[1].types(), std::vector<PasteboardType>{"com.example.locked"});
  EXPECT_EQ(loaded[1].dataForType("com.example.locked"), std::nullopt);
  EXPECT_EQ(loaded[0].dataForType("public.png"),
            (PasteboardData{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));

  EXPECT_THROW(sim::Desktop::shared().load(notesDesktop(500, json::array({{{"t", 5}}}))),
               std::invalid_argument);
}

// A promise keeps its reader waiting once, on the manual clock with nothing run meanwhile, and is
// kept from then on; a size stands for that many bytes.
TEST_F(SimulatedPasteboard, APromiseIsRenderedAtTheFirstReadWhichWaitsForIt) {
  const json promise = {{"promised", "{\\rtf1 slow}"}, {"delayMs", 1500}};
  const json described = json::array(
      {{{"public.rtf", promise}, {"public.png", {{"promised", {{"size", 3}}}, {"delayMs", 0}}}}});
  load(notesDesktop(500, described));
  EXPECT_EQ(items(), json::array({{{"public.rtf", promise},
                                   {"public.png", {{"promised", "xxx"}, {"delayMs", 0}}}}}));
  bool ranMeanwhile = false;
  platform::MainQueue::after(0.5, [&] { ranMeanwhile = true; });
  const auto item = Pasteboard::general().pasteboardItems().at(0);
  const double start = platform::Clock::uptime();
  EXPECT_EQ(item.dataForType("public.rtf"), bytes("{\\rtf1 slow}"));
  EXPECT_NEAR(platform::Clock::uptime() - start, 1.5, 1e-9);
  EXPECT_FALSE(ranMeanwhile);
  EXPECT_EQ(item.dataForType("public.rtf"), bytes("{\\rtf1 slow}"));
  EXPECT_NEAR(platform::Clock::uptime() - start, 1.5, 1e-9);
  EXPECT_EQ(items()[0]["public.rtf"], "{\\rtf1 slow}");
  sim::ManualTime::runPending();
  EXPECT_TRUE(ranMeanwhile);

  // An owner that never answers keeps the reader waiting and gives nothing.
  const json silent = {{"promised", {{"unreadable", true}}}, {"delayMs", 2000}};
  load(notesDesktop(500, json::array({{{"public.rtf", silent}}})));
  EXPECT_EQ(items(), json::array({{{"public.rtf", silent}}}));
  const double before = platform::Clock::uptime();
  EXPECT_EQ(Pasteboard::general().pasteboardItems().at(0).dataForType("public.rtf"), std::nullopt);
  EXPECT_NEAR(platform::Clock::uptime() - before, 2.0, 1e-9);
  EXPECT_EQ(items(), json::array({{{"public.rtf", {{"unreadable", true}}}}}));

  for (const json& wrong : {json{{"promised", 5}, {"delayMs", 1}}, json{{"promised", "a"}},
                            json{{"promised", "a"}, {"delayMs", -1}}, json{{"size", -3}}}) {
    EXPECT_THROW(
        sim::Desktop::shared().load(notesDesktop(500, json::array({{{"public.rtf", wrong}}}))),
        std::invalid_argument)
        << wrong;
  }
}

TEST_F(SimulatedPasteboard, ControlOpsCopyPasteAndInspect) {
  const auto answer = [](const json& request) { return sim::applyControlLine(request.dump()); };
  const auto before = pasteboard()["changeCount"].get<std::int64_t>();
  EXPECT_EQ(answer({{"op", "copy"}, {"items", plainItem("copied")}}),
            (json{{"ok", true}, {"changeCount", before + 1}}));
  EXPECT_EQ(answer({{"op", "pasteboard"}}), (json{{"ok", true},
                                                  {"changeCount", before + 1},
                                                  {"items", plainItem("copied")},
                                                  {"lazy", false},
                                                  {"transient", false}}));
  // The user's paste replaces the selected range and leaves the caret after it.
  sim::Desktop::shared().withState([](sim::DesktopState& s) {
    s.scene.element("notes")->selection = sim::TextRange{0, 5};
  });
  EXPECT_EQ(answer({{"op", "paste"}}), (json{{"ok", true}, {"text", "copied"}}));
  EXPECT_EQ(valueOf("notes"), "copied world");
  EXPECT_EQ(sim::Desktop::shared().withState(
                [](sim::DesktopState& s) { return s.scene.element("notes")->selection->location; }),
            6);
  EXPECT_EQ(answer({{"op", "copy"}, {"items", {{{"x", 1}}}}})["ok"], false);
  EXPECT_EQ(answer({{"op", "faults"}, {"eventSource", "yes"}})["ok"], false);

  platform::endActivity(platform::beginActivity(1, "ended"));
  const auto held = platform::beginActivity(platform::activityLatencyCritical, "held");
  EXPECT_EQ(answer({{"op", "state"}})["activities"],
            json::array({{{"reason", "held"}, {"options", platform::activityLatencyCritical}}}));
  platform::endActivity(held);
}

TEST_F(SimulatedPasteboard, AnotherApplicationsCopyEndsTheHelpersRightToWrite) {
  auto& board = Pasteboard::general();
  PasteboardItem item;
  item.setString("dictated", plain);
  // Cleared by the helper, then taken by a copy before the helper wrote: the write is refused
  // and the copy stays whole.
  board.clearContents();
  sim::applyControlLine(json{{"op", "copy"}, {"items", plainItem("copied")}}.dump());
  EXPECT_FALSE(board.writeObjects({item}));
  EXPECT_FALSE(board.setString("dictated", plain));
  EXPECT_EQ(pasteboard()["items"], plainItem("copied"));
  // The helper's next clear makes it the owner again.
  board.clearContents();
  EXPECT_TRUE(board.writeObjects({item}));
  EXPECT_EQ(board.stringForType(plain), "dictated");
}

TEST_F(SimulatedPasteboard, OnlyAPlainCommandVMakesAnApplicationPaste) {
  const auto post = [](platform::EventFlags flags) {
    const auto source =
        platform::EventSource::create(platform::EventSourceStateID::combinedSessionState);
    const auto down = platform::KeyboardEvent::create(*source, 9, true);
    down->setFlags(flags);
    platform::postEvent(platform::EventPostLocation::hidEventTap, *down);
  };
  copy(plainItem("X"));
  post(platform::eventFlagMaskCommand | platform::eventFlagMaskShift);
  advance(1);
  EXPECT_EQ(valueOf("notes"), "Hello world");

  post(platform::eventFlagMaskCommand);
  advance(0.25);
  EXPECT_EQ(valueOf("notes"), "Hello world");  // Notes takes half a second
  advance(0.25);
  EXPECT_EQ(valueOf("notes"), "HelloX world");

  frontViewer();
  post(platform::eventFlagMaskCommand);
  advance(5);
  EXPECT_EQ(valueOf("viewer"), "");
  const auto received = sim::Desktop::shared().withState([](sim::DesktopState& s) {
    return std::make_pair(s.receivedKeys[812], s.receivedKeys[913]);
  });
  EXPECT_EQ(received.first.size(), 2u);
  EXPECT_EQ(received.second.size(), 1u);
}

TEST_F(SimulatedPasteboard, ApplicationsTakeTheKeyTypingVWithCommandInTheCurrentLayout) {
  const auto post = [](platform::KeyCode code) {
    const auto source =
        platform::EventSource::create(platform::EventSourceStateID::combinedSessionState);
    const auto down = platform::KeyboardEvent::create(*source, code, true);
    down->setFlags(platform::eventFlagMaskCommand);
    platform::postEvent(platform::EventPostLocation::hidEventTap, *down);
  };
  struct Case {
    const char* layout;
    platform::KeyCode pastes, doesNot;
  };
  for (const Case& c :
       {Case{"us", 9, 47}, Case{"dvorak", 47, 9}, Case{"dvorak-qwerty-command", 9, 47}}) {
    load(notesDesktop());
    sim::opSet(sim::Desktop::shared(), {{"keyboardLayout", c.layout}});
    EXPECT_EQ(platform::keyboard_layout::commandKeyCode(u'v'), c.pastes) << c.layout;
    copy(plainItem("X"));
    post(c.doesNot);
    advance(1);
    EXPECT_EQ(valueOf("notes"), "Hello world") << c.layout;
    post(c.pastes);
    advance(1);
    EXPECT_EQ(valueOf("notes"), "HelloX world") << c.layout;
  }
  EXPECT_EQ(platform::keyboard_layout::commandKeyCode(u'V'), std::nullopt);  // Shift is not held
  EXPECT_EQ(platform::keyboard_layout::commandKeyCode(u'\u00e9'), std::nullopt);
  EXPECT_THROW(sim::opSet(sim::Desktop::shared(), {{"keyboardLayout", "colemak"}}),
               std::invalid_argument);
}

// Both go through the platform's input sources, which must not be used off the main thread:
// there they fail like a refused event instead.
TEST_F(SimulatedPasteboard, KeyEventsAndTheLayoutLookupAreMadeOnTheMainThreadOnly) {
  const auto source =
      platform::EventSource::create(platform::EventSourceStateID::combinedSessionState);
  ASSERT_TRUE(source);
  bool eventOff = true, keyOff = true;
  std::thread([&] {
    eventOff = platform::KeyboardEvent::create(*source, 9, true).has_value();
    keyOff = platform::keyboard_layout::commandKeyCode(u'v').has_value();
  }).join();
  EXPECT_FALSE(eventOff);
  EXPECT_FALSE(keyOff);
  EXPECT_TRUE(platform::KeyboardEvent::create(*source, 9, true));
  EXPECT_EQ(platform::keyboard_layout::commandKeyCode(u'v'), 9);
}

}  // namespace
}  // namespace insertion_test
