// Behaviour of the pasteboard, synthetic input and activity seam that the insertion relies on.
// The first group uses the seam alone, so it can run against any implementation; the second
// covers what only the simulated desktop offers (descriptions, control ops, applications).
#include "platform/pasteboard.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "insertion_fixture.h"
#include "platform/activities.h"
#include "platform/event_posting.h"
#include "platform/keyboard_layout.h"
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

TEST_F(PasteboardSeam, ChangeCountMovesWithEachNewOwnerOnly) {
  auto& pasteboard = Pasteboard::general();
  const auto start = pasteboard.changeCount();
  EXPECT_EQ(pasteboard.clearContents(), start + 1);
  PasteboardItem item;
  item.setString("one", plain);
  EXPECT_TRUE(pasteboard.writeObjects({item}));
  EXPECT_EQ(pasteboard.stringForType(plain), "one");
  EXPECT_EQ(pasteboard.changeCount(), start + 1);  // neither the write nor the read moves it
  EXPECT_EQ(pasteboard.clearContents(), start + 2);
  EXPECT_TRUE(pasteboard.pasteboardItems().empty());
  EXPECT_EQ(pasteboard.stringForType(plain), std::nullopt);
}

TEST_F(PasteboardSeam, ItemsKeepTheirOrderAndTypes) {
  auto& pasteboard = Pasteboard::general();
  pasteboard.clearContents();
  PasteboardItem first, second;
  first.setData(bytes("\x89PNG"), "public.png");
  second.setString("<b>two</b>", "public.html");
  second.setString("two", plain);
  ASSERT_TRUE(pasteboard.writeObjects({first, second}));
  const auto items = pasteboard.pasteboardItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].types(), std::vector<PasteboardType>{"public.png"});
  EXPECT_EQ(items[1].types(), (std::vector<PasteboardType>{"public.html", plain}));
  EXPECT_EQ(items[0].dataForType("public.png"), bytes("\x89PNG"));
  EXPECT_EQ(items[0].dataForType(plain), std::nullopt);
  EXPECT_EQ(pasteboard.stringForType(plain), "two");  // the first item that has the type
}

TEST_F(PasteboardSeam, LazyDataIsAskedOfTheProviderOnAnotherThreadWhenFirstRead) {
  auto& pasteboard = Pasteboard::general();
  const auto provider = std::make_shared<RecordingProvider>();
  pasteboard.clearContents();
  PasteboardItem item;
  ASSERT_TRUE(item.setDataProvider(provider, {plain}));
  ASSERT_TRUE(pasteboard.writeObjects({item}));
  EXPECT_TRUE(provider->provided().empty());
  EXPECT_EQ(pasteboard.pasteboardItems().at(0).types(), std::vector<PasteboardType>{plain});

  EXPECT_EQ(pasteboard.stringForType(plain), "provided lazily");
  EXPECT_EQ(pasteboard.stringForType(plain), "provided lazily");
  const auto provided = provider->provided();
  ASSERT_EQ(provided.size(), 1u);  // the pasteboard keeps what it was given
  EXPECT_NE(provided[0].first, std::this_thread::get_id());
  EXPECT_EQ(provided[0].second, plain);
}

TEST_F(PasteboardSeam, ProviderIsToldOnceWhenItsItemLeavesAndThenReleased) {
  auto& pasteboard = Pasteboard::general();
  auto provider = std::make_shared<RecordingProvider>();
  const std::weak_ptr<RecordingProvider> watch = provider;
  pasteboard.clearContents();
  {
    PasteboardItem item;
    ASSERT_TRUE(item.setDataProvider(provider, {plain, "public.html"}));
    ASSERT_TRUE(pasteboard.writeObjects({item}));
  }
  sim::drainPasteboardCallbacks();
  EXPECT_TRUE(provider->finished().empty());

  pasteboard.clearContents();
  sim::drainPasteboardCallbacks();
  const auto finished = provider->finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_NE(finished[0], std::this_thread::get_id());
  pasteboard.clearContents();
  sim::drainPasteboardCallbacks();
  EXPECT_EQ(provider->finished().size(), 1u);
  provider.reset();
  EXPECT_TRUE(watch.expired());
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

}  // namespace
}  // namespace insertion_test
