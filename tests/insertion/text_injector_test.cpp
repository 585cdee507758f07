#include "insertion/text_injector.h"

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "insertion_fixture.h"
#include "keyboard/posted_event_mark.h"
#include "loop_thread.h"
#include "platform/event_posting.h"
#include "platform/event_taps.h"
#include "platform/pasteboard.h"
#include "platform/sim/simulated_paste.h"

namespace insertion_test {
namespace {

const Outcome notConsumed = Outcome::failed("paste_not_consumed");
const Outcome injectionFailed = Outcome::failed("injection_failed");

using Consumption = InsertionTest;

TEST_F(Consumption, ReadAfterHalfASecondReportsItAndRestoresTheClipboardAfterTheRestoreDelay) {
  insert(" there", 7);
  EXPECT_TRUE(completions.of(0).empty());
  EXPECT_EQ(items(), lazyItem());
  EXPECT_TRUE(pasteboard()["lazy"]);
  EXPECT_TRUE(pasteboard()["transient"]);
  EXPECT_TRUE(TextInjector::isPasteDeferred());
  EXPECT_EQ(activitiesHeld(), 1u);

  advance(0.25);
  EXPECT_TRUE(completions.of(0).empty());
  advance(0.25);
  const auto reports = completions.of(0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, Outcome::inserted());
  EXPECT_EQ(reports[0].timing, (Timing{7, 500}));
  EXPECT_EQ(valueOf("notes"), "Hello there world");
  EXPECT_FALSE(TextInjector::isPasteDeferred());
  EXPECT_EQ(activitiesHeld(), 1u);  // held until the restore

  advance(0.34);
  EXPECT_EQ(items(), providedItem(" there"));
  advance(0.02);
  EXPECT_EQ(items(), earlierClipboard);
  EXPECT_FALSE(pasteboard()["lazy"]);
  EXPECT_EQ(activitiesHeld(), 0u);
  EXPECT_EQ(completions.of(0).size(), 1u);
  EXPECT_EQ(sim::Desktop::shared().withState(
                [](sim::DesktopState& s) { return s.activities.redundantEnds; }),
            0u);
}

TEST_F(Consumption, NeverReadFailsAfterThreeSecondsAndLeavesTheTextForALaterPaste) {
  frontViewer();
  insert("dictated");
  advance(2.875);
  EXPECT_TRUE(completions.of(0).empty());
  EXPECT_EQ(activitiesHeld(), 1u);
  advance(0.25);
  const auto reports = completions.of(0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, notConsumed);
  EXPECT_EQ(reports[0].timing, (Timing{7, 3000}));
  EXPECT_EQ(activitiesHeld(), 0u);
  EXPECT_EQ(items(), lazyItem());  // still offered, the clipboard is not put back

  // The user pastes by hand later: the text is still there, and nothing more is reported.
  EXPECT_EQ(sim::pasteNow(), "dictated");
  EXPECT_EQ(valueOf("viewer"), "dictated");
  advance(5);
  EXPECT_EQ(completions.of(0).size(), 1u);
  EXPECT_EQ(items(), providedItem("dictated"));
}

TEST_F(Consumption, ReadJustBeforeTheTimeOutIsNotFollowedByAFailure) {
  load(notesDesktop(2900));
  insert("late");
  advance(2.9);
  advance(0.5);
  const auto reports = completions.of(0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, Outcome::inserted());
  EXPECT_EQ(reports[0].timing.readWaitMs, 2900);
}

TEST_F(Consumption, SecondRequestOnlyReceivesTheText) {
  frontViewer();
  insert("twice");
  // The pasteboard asks the provider directly, as it does for every reader.
  const auto provider = sim::Desktop::shared().withState(
      [](sim::DesktopState& s) { return s.pasteboard.items.at(0)->entries.at(0).provider; });
  ASSERT_TRUE(provider);
  for (int request = 0; request < 2; ++request) {
    platform::PasteboardItem scratch;
    provider->provideDataForType(platform::Pasteboard::general(), scratch,
                                 std::string(platform::pasteboardTypeString));
    EXPECT_EQ(scratch.dataForType(std::string(platform::pasteboardTypeString)),
              platform::PasteboardData({'t', 'w', 'i', 'c', 'e'}));
  }
  const auto reports = completions.of(0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, Outcome::inserted());
}

TEST_F(Consumption, UserCopyWithinTheRestoreDelayWins) {
  load(notesDesktop(250));
  insert("dictated");
  advance(0.25);
  ASSERT_EQ(completions.of(0).size(), 1u);
  advance(0.125);
  copy(plainItem("copied by the user"));
  advance(2);
  EXPECT_EQ(items(), plainItem("copied by the user"));
  EXPECT_EQ(activitiesHeld(), 0u);
}

TEST_F(Consumption, AnotherOwnerReplacingTheItemFailsTheDeliveryAtOnce) {
  frontViewer();
  insert("dictated");
  advance(1);
  copy(plainItem("from another application"));
  const auto reports = completions.of(0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, notConsumed);
  EXPECT_EQ(reports[0].timing.readWaitMs, 1000);
  EXPECT_FALSE(TextInjector::isPasteDeferred());
  EXPECT_EQ(activitiesHeld(), 0u);
  advance(5);
  EXPECT_EQ(completions.of(0).size(), 1u);
  EXPECT_EQ(items(), plainItem("from another application"));
}

using EndOfInput = InsertionTest;

TEST_F(EndOfInput, WaitingDeliveryIsReportedAndItsTextKeptAsPlainData) {
  frontViewer();
  insert("dictated");
  advance(1);
  TextInjector::materializeBeforeExit();
  const auto reports = completions.of(0);  // reported on the calling thread, before returning
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, notConsumed);
  EXPECT_EQ(items(), plainItem("dictated"));
  EXPECT_FALSE(pasteboard()["lazy"]);
  EXPECT_FALSE(pasteboard()["transient"]);
  EXPECT_EQ(activitiesHeld(), 0u);
}

TEST_F(EndOfInput, AfterATimeOutNothingMoreIsReported) {
  frontViewer();
  insert("dictated");
  advance(3.5);
  ASSERT_EQ(completions.of(0).size(), 1u);
  TextInjector::materializeBeforeExit();
  EXPECT_EQ(completions.of(0).size(), 1u);
  EXPECT_EQ(items(), plainItem("dictated"));
}

TEST_F(EndOfInput, ConsumedOrReplacedDeliveriesAreLeftAlone) {
  load(notesDesktop(0));
  insert("consumed");
  advance(0);
  TextInjector::materializeBeforeExit();
  EXPECT_EQ(items(), providedItem("consumed"));

  frontViewer();
  insert("replaced");
  copy(plainItem("newer"));
  TextInjector::materializeBeforeExit();
  EXPECT_EQ(items(), plainItem("newer"));
}

using Succession = InsertionTest;

TEST_F(Succession, InsertionWhileThePreviousWaitsReportsItFirstAndCarriesTheClipboardOver) {
  frontViewer();
  std::size_t postedAtReport = 0;
  TextInjector::insertViaPasteboard("first", 7,
                                    [&, record = completions.next()](Outcome o, Timing t) {
                                      postedAtReport = posted().size();
                                      record(std::move(o), t);
                                    });
  advance(1);
  frontNotes();
  insert("second");
  const auto first = completions.of(0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].outcome, notConsumed);
  EXPECT_EQ(first[0].timing.readWaitMs, 1000);
  EXPECT_EQ(postedAtReport, 2u);  // only the first delivery's own key pair
  EXPECT_EQ(posted().size(), 4u);
  EXPECT_EQ(activitiesHeld(), 1u);

  advance(0.5);
  ASSERT_EQ(completions.of(1).size(), 1u);
  EXPECT_EQ(completions.of(1)[0].outcome, Outcome::inserted());
  EXPECT_EQ(valueOf("notes"), "Hellosecond world");
  advance(0.5);
  EXPECT_EQ(items(), earlierClipboard);
  EXPECT_EQ(activitiesHeld(), 0u);
}

TEST_F(Succession, InsertionWithinTheRestoreDelayCarriesTheRestoreOverAndRestoresOnce) {
  load(notesDesktop(250));
  insert("one");
  advance(0.25);
  advance(0.125);
  insert("two");
  EXPECT_EQ(activitiesHeld(), 1u);  // the first delivery's activity ended with its restore
  advance(0.25);
  ASSERT_EQ(completions.of(1).size(), 1u);
  const auto countAfterRead = pasteboard()["changeCount"].get<std::int64_t>();
  advance(0.125);  // when the first restore would have run
  EXPECT_EQ(items(), providedItem("two"));
  advance(1);
  EXPECT_EQ(items(), earlierClipboard);
  EXPECT_EQ(pasteboard()["changeCount"], countAfterRead + 1);
  EXPECT_EQ(valueOf("notes"), "Helloonetwo world");
}

TEST_F(Succession, AbandonedTextStillOnThePasteboardIsWhatComesBack) {
  frontViewer();
  insert("first");
  advance(3.5);
  frontNotes();
  insert("second");
  advance(1);
  EXPECT_EQ(completions.of(1)[0].outcome, Outcome::inserted());
  EXPECT_EQ(items(), plainItem("first"));
}

TEST_F(Succession, UserCopyAfterAnAbandonedDeliveryIsWhatComesBack) {
  frontViewer();
  insert("first");
  advance(3.5);
  copy(plainItem("newer"));
  frontNotes();
  insert("second");
  advance(1);
  EXPECT_EQ(items(), plainItem("newer"));
}

TEST_F(Succession, UserCopyBetweenAReadAndTheNextInsertionIsNotLost) {
  load(notesDesktop(250));
  insert("one");
  advance(0.25);
  copy(plainItem("copied meanwhile"));  // the first restore is still pending
  insert("two");
  advance(1);
  EXPECT_EQ(items(), plainItem("copied meanwhile"));
  EXPECT_EQ(activitiesHeld(), 0u);
}

// A copy made while the helper reads the clipboard it will put back is the one that comes back.
TEST_F(Succession, UserCopyWhileTheClipboardIsArchivedIsWhatComesBack) {
  load(notesDesktop(250));
  onPasteboardCall("dataForType", [] { copy(plainItem("copied meanwhile")); });
  insert("dictated");
  advance(1);
  ASSERT_EQ(completions.of(0).size(), 1u);
  EXPECT_EQ(completions.of(0)[0].outcome, Outcome::inserted());
  EXPECT_EQ(valueOf("notes"), "Hellodictated world");
  EXPECT_EQ(items(), plainItem("copied meanwhile"));
}

// A copy between the helper's clear and its write takes the pasteboard: the write fails and
// nothing older is put back over the copy.
TEST_F(Succession, UserCopyBetweenTheClearAndTheWriteIsLeftAlone) {
  onPasteboardCall("clearContents", [] { copy(plainItem("copied meanwhile")); });
  insert("dictated");
  ASSERT_EQ(completions.of(0).size(), 1u);
  EXPECT_EQ(completions.of(0)[0].outcome, Outcome::failed("injection_failed"));
  advance(1);
  EXPECT_EQ(items(), plainItem("copied meanwhile"));
  EXPECT_EQ(activitiesHeld(), 0u);
}

TEST_F(Succession, ConcurrentPastesAndCopiesSettleEveryDeliveryExactlyOnce) {
  frontViewer();  // synthetic pastes are ignored: reads and copies come from the user's thread
  std::atomic<bool> stop{false}, userDone{false};
  std::thread user([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (i % 3 == 0) {
        copy(plainItem("copy " + std::to_string(i)));
      } else {
        sim::pasteNow();
      }
    }
    userDone = true;
  });
  constexpr int insertions = 150;
  for (int i = 0; i < insertions; ++i) {
    insert("text " + std::to_string(i));
    advance(i % 4 == 0 ? 0.5 : 0.01);
    if (i % 40 == 0) TextInjector::materializeBeforeExit();
  }
  stop = true;
  // The user's reads and copies wait for the helper's main run loop, which this thread serves.
  while (!userDone.load()) {
    sim::ManualTime::runPending();
    std::this_thread::yield();
  }
  user.join();
  advance(10);
  for (int i = 0; i < insertions; ++i) EXPECT_EQ(completions.of(i).size(), 1u) << i;
  EXPECT_EQ(activitiesHeld(), 0u);
}

struct ClipboardCase {
  const char* name;
  json clipboard;
  json restored;
};
void PrintTo(const ClipboardCase& value, std::ostream* out) { *out << value.name; }

class ClipboardShapes : public InsertionTest, public testing::WithParamInterface<ClipboardCase> {};

TEST_P(ClipboardShapes, ComeBackAsTheyCanBeRead) {
  load(notesDesktop(0, GetParam().clipboard));
  insert("dictated");
  advance(1);
  ASSERT_EQ(completions.of(0).size(), 1u);
  EXPECT_EQ(items(), GetParam().restored);
  EXPECT_EQ(valueOf("notes"), "Hellodictated world");
}

INSTANTIATE_TEST_SUITE_P(
    Insertion, ClipboardShapes,
    testing::Values(ClipboardCase{"Empty", json::array(), json::array()},
                    ClipboardCase{"UnreadableTypeLeftOut",
                                  json::array({{{"public.utf8-plain-text", "kept"},
                                                {"com.example.secret", {{"unreadable", true}}}}}),
                                  json::array({{{"public.utf8-plain-text", "kept"}}})},
                    ClipboardCase{"TypesOutsideTheListLeftOutMarkersKept",
                                  json::array({{{"public.utf8-plain-text", "hunter2"},
                                                {"com.example.private", "the app's own"},
                                                {"org.nspasteboard.ConcealedType", ""}}}),
                                  json::array({{{"public.utf8-plain-text", "hunter2"},
                                                {"org.nspasteboard.ConcealedType", ""}}})},
                    ClipboardCase{"OnlyUnreadable",
                                  json::array({{{"public.rtf", {{"unreadable", true}}}}}),
                                  json::array({json::object()})},
                    ClipboardCase{"BinaryAndSeveralItemsInOrder",
                                  json::array({{{"public.png", {{"base64", "iVBORw0KGgo="}}}},
                                               {{"public.utf8-plain-text", "second"},
                                                {"public.html", "<b>second</b>"}}}),
                                  json::array({{{"public.png", {{"base64", "iVBORw0KGgo="}}}},
                                               {{"public.utf8-plain-text", "second"},
                                                {"public.html", "<b>second</b>"}}})}),
    [](const auto& info) { return std::string(info.param.name); });

json promised(const json& data, double delayMs) {
  return {{"promised", data}, {"delayMs", delayMs}};
}

struct BoundCase {
  const char* name;
  json clipboard;
  double secondsBlocked;  // on the manual clock, while the insertion read the clipboard
  std::optional<std::string> notRestored;
  json restored;  // the pasteboard once the restore has (or has not) run
};
void PrintTo(const BoundCase& value, std::ostream* out) { *out << value.name; }

class BoundedArchive : public InsertionTest, public testing::WithParamInterface<BoundCase> {};

// Another owner's promised data keeps the main thread in the read; the helper stops reading once
// its budget is spent, puts nothing back then, and every reply says so.
TEST_P(BoundedArchive, StopsWithinTheBudgetAndTheReplyTellsWhetherTheClipboardComesBack) {
  load(notesDesktop(500, GetParam().clipboard));
  const double start = platform::Clock::uptime();
  insert("dictated");
  EXPECT_NEAR(platform::Clock::uptime() - start, GetParam().secondsBlocked, 1e-9);
  advance(0.5);
  const auto reports = completions.of(0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].outcome.isInserted());
  EXPECT_EQ(reports[0].outcome.notRestoredReason(), GetParam().notRestored);
  EXPECT_EQ(valueOf("notes"), "Hellodictated world");
  advance(1);
  EXPECT_EQ(items(), GetParam().restored);
  EXPECT_EQ(activitiesHeld(), 0u);
}

const json rtf = "{\\rtf1 earlier}";
INSTANTIATE_TEST_SUITE_P(
    Insertion, BoundedArchive,
    testing::Values(
        BoundCase{"PromisesWithinTheBudgetAreSaved",
                  json::array({{{"public.utf8-plain-text", "earlier"},
                                {"public.rtf", promised(rtf, 200)},
                                {"public.html", promised("<b>earlier</b>", 200)}}}),
                  0.4, std::nullopt,
                  json::array({{{"public.utf8-plain-text", "earlier"},
                                {"public.rtf", rtf},
                                {"public.html", "<b>earlier</b>"}}})},
        BoundCase{"AReadStartedWithinTheBudgetIsFinished",
                  json::array({{{"public.rtf", promised(rtf, 300)},
                                {"public.html", promised("<b>earlier</b>", 300)}}}),
                  0.6, std::nullopt,
                  json::array({{{"public.rtf", rtf}, {"public.html", "<b>earlier</b>"}}})},
        BoundCase{"AnOwnerPastTheBudgetIsNotWaitedForAgain",
                  json::array({{{"public.utf8-plain-text", "earlier"},
                                {"public.rtf", promised(rtf, 2000)},
                                {"public.html", promised("<b>earlier</b>", 2000)}},
                               {{"public.png", promised({{"base64", "iVBORw0KGgo="}}, 2000)}}}),
                  2.0, "clipboard_too_slow",
                  json::array({{{"public.utf8-plain-text", "dictated"},
                                {"org.nspasteboard.TransientType", ""}}})},
        BoundCase{"AnOwnerThatNeverAnswersIsTooSlowNotUnreadable",
                  json::array({{{"public.utf8-plain-text", "earlier"}},
                               {{"public.rtf", promised({{"unreadable", true}}, 5000)}}}),
                  5.0, "clipboard_too_slow",
                  json::array({{{"public.utf8-plain-text", "dictated"},
                                {"org.nspasteboard.TransientType", ""}}})},
        BoundCase{"ATypeOutsideTheListIsNeverAskedFor",
                  json::array({{{"public.utf8-plain-text", "earlier"},
                                {"com.example.drawing", promised("shapes", 30000)}}}),
                  0.0, std::nullopt, json::array({{{"public.utf8-plain-text", "earlier"}}})},
        BoundCase{"AnItemOfPrivateTypesOnlyIsNotPutBackEmpty",
                  json::array({{{"public.utf8-plain-text", "earlier"}},
                               {{"com.example.drawing", "shapes"}}}),
                  0.0, "clipboard_type_not_kept",
                  json::array({{{"public.utf8-plain-text", "dictated"},
                                {"org.nspasteboard.TransientType", ""}}})},
        BoundCase{"AnItemPastTheSizeCap",
                  json::array({{{"public.utf8-plain-text", "earlier"}},
                               {{"public.tiff", {{"size", 20 << 20}}},
                                {"public.png", {{"size", 13 << 20}}}}}),
                  0.0, "clipboard_too_large",
                  json::array({{{"public.utf8-plain-text", "dictated"},
                                {"org.nspasteboard.TransientType", ""}}})}),
    [](const auto& info) { return std::string(info.param.name); });

// The cap is per item: two items each under it come back whole.
TEST_F(BoundedArchive, ItemsUnderTheCapEachComeBackWhole) {
  const int size = 20 << 20;
  load(notesDesktop(
      500, json::array({{{"public.tiff", {{"size", size}}}}, {{"public.png", {{"size", size}}}}})));
  insert("dictated");
  advance(1.5);
  ASSERT_EQ(completions.of(0).size(), 1u);
  EXPECT_EQ(completions.of(0)[0].outcome, Outcome::inserted());
  const auto restored = platform::Pasteboard::general().pasteboardItems();
  ASSERT_EQ(restored.size(), 2u);
  EXPECT_EQ(restored[0].dataForType("public.tiff"), platform::PasteboardData(size, 'x'));
  EXPECT_EQ(restored[1].dataForType("public.png"), platform::PasteboardData(size, 'x'));
}

// A clipboard that could not be saved is carried over like any other: each insertion of the run
// says it will not come back, and the user's next copy starts afresh.
TEST_F(BoundedArchive, AnUnsavedClipboardCarriedOverIsReportedByEveryInsertionOfTheRun) {
  load(notesDesktop(250, json::array({{{"public.rtf", promised(rtf, 1000)},
                                       {"public.html", promised("<b>x</b>", 1000)}}})));
  const auto tooSlow = Outcome::inserted().withClipboardNotRestored("clipboard_too_slow");
  insert("one");
  advance(0.25);
  insert("two");  // within the first restore's delay
  advance(0.25);
  frontViewer();
  insert("three");  // supersedes nothing yet: "two" was read
  advance(3.5);
  ASSERT_EQ(completions.of(2).size(), 1u);
  EXPECT_EQ(completions.of(0)[0].outcome, tooSlow);
  EXPECT_EQ(completions.of(1)[0].outcome, tooSlow);
  EXPECT_EQ(completions.of(2)[0].outcome,
            Outcome::failed("paste_not_consumed").withClipboardNotRestored("clipboard_too_slow"));
  EXPECT_EQ(items(), lazyItem());

  copy(plainItem("newer"));
  frontNotes();
  insert("four");
  advance(1);
  EXPECT_EQ(completions.of(3)[0].outcome, Outcome::inserted());
  EXPECT_EQ(items(), plainItem("newer"));
}

// A failure before the keys leaves an unsaved clipboard's pasteboard as it is, and says so.
TEST_F(BoundedArchive, AFailedInsertionPutsNothingBackOverAnUnsavedClipboard) {
  load(notesDesktop(500, json::array({{{"public.rtf", promised(rtf, 600)},
                                       {"public.html", promised("<b>x</b>", 600)}}})));
  sim::opFaults(sim::Desktop::shared(), {{"keyDown", true}});
  insert("dictated");
  const auto reports = completions.of(0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, injectionFailed.withClipboardNotRestored("clipboard_too_slow"));
  EXPECT_EQ(items(), lazyItem());
}

using SyntheticPaste = InsertionTest;

TEST_F(SyntheticPaste, KeysCarryOnlyTheCommandFlagAndTheHelpersMarkWhateverTheUserHolds) {
  sim::Desktop::shared().withState([](sim::DesktopState& s) {
    s.syntheticInput.heldFlags = platform::eventFlagMaskShift | platform::eventFlagMaskAlternate;
  });
  insert("x");
  const json command = platform::eventFlagMaskCommand;
  const json filter = platform::eventFilterMaskPermitLocalMouseEvents |
                      platform::eventFilterMaskPermitSystemDefinedEvents;
  EXPECT_EQ(posted(), (std::vector<json>{{{"location", 0},
                                          {"code", 9},
                                          {"kind", "down"},
                                          {"flags", command},
                                          {"suppressionFilter", filter},
                                          {"sourceUserData", kPostedEventMark}},
                                         {{"location", 0},
                                          {"code", 9},
                                          {"kind", "up"},
                                          {"flags", command},
                                          {"suppressionFilter", filter},
                                          {"sourceUserData", kPostedEventMark}}}));
  advance(1);
  EXPECT_EQ(valueOf("notes"), "Hellox world");
}

// Applications take Command with the key that types "v" in the layout in use, which the helper
// looks up again at each insertion.
TEST_F(SyntheticPaste, TheKeyIsTheOneTypingVWithCommandInTheLayoutInUseNow) {
  const std::vector<std::pair<std::string, int>> layouts = {
      {"dvorak", 47}, {"us", 9}, {"dvorak-qwerty-command", 9}, {"dvorak", 47}};
  std::string expected = "Hello world";
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    const auto& [layout, code] = layouts[i];
    sim::opSet(sim::Desktop::shared(), {{"keyboardLayout", layout}});
    const auto before = posted().size();
    const std::string text = std::to_string(i);
    insert(text);
    ASSERT_EQ(posted().size(), before + 2) << layout;
    EXPECT_EQ(posted()[before]["code"], code) << layout;
    EXPECT_EQ(posted()[before + 1]["code"], code) << layout;
    advance(1);
    expected.insert(5 + i, text);
    EXPECT_EQ(valueOf("notes"), expected) << layout;
    ASSERT_EQ(completions.of(i).size(), 1u);
    EXPECT_TRUE(completions.of(i)[0].outcome.isInserted()) << layout;
  }
}

TEST_F(SyntheticPaste, KeysPassTheTapsAndADroppingTapKeepsThemFromTheApplication) {
  LoopThread tapThread("tap");
  const auto& loop = tapThread.loop();
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, platform::EventFlags>> seen;
  const auto tap = platform::EventTap::create(
      platform::TapLocation::session, platform::TapPlacement::headInsert,
      platform::TapOptions::defaultFilter,
      platform::eventMaskBit(platform::EventType::keyDown) |
          platform::eventMaskBit(platform::EventType::keyUp),
      [&](platform::EventType, const platform::Event& event) {
        const std::lock_guard lock(mutex);
        seen.emplace_back(event.integerValueField(platform::EventField::keyboardEventKeycode),
                          event.flags());
        return platform::TapResult::drop;
      });
  ASSERT_TRUE(tap);
  tap->createRunLoopSource().addTo(loop);

  insert("swallowed");
  {
    const std::lock_guard lock(mutex);
    const std::pair<std::int64_t, platform::EventFlags> commandV{9, platform::eventFlagMaskCommand};
    EXPECT_EQ(seen, (std::vector{commandV, commandV}));
  }
  advance(3.5);
  EXPECT_EQ(completions.of(0).at(0).outcome, notConsumed);
  EXPECT_EQ(valueOf("notes"), "Hello world");
  EXPECT_TRUE(sim::Desktop::shared().withState(
      [](sim::DesktopState& s) { return s.receivedKeys.empty(); }));

  tap->invalidate();
}

TEST(ElapsedMs, RoundsToWholeMillisecondsWithHalvesAwayFromZero) {
  const std::vector<std::pair<double, std::int64_t>> cases = {
      {0.0125, 13}, {0.0124, 12}, {0.0005, 1}, {0.0004999, 0}, {0.5, 500}, {-0.0125, -13}};
  for (const auto& [seconds, expected] : cases) {
    sim::ManualTime::enable(1000.0);
    EXPECT_EQ(TextInjector::elapsedMs(platform::Clock::uptime() - seconds), expected) << seconds;
    sim::ManualTime::disable();
  }
}

struct FaultCase {
  const char* name;
  json faults;
};
void PrintTo(const FaultCase& value, std::ostream* out) { *out << value.name; }

class InjectionFaults : public InsertionTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(InjectionFaults, FailBeforeAnyKeyWithTheClipboardWrittenBack) {
  sim::opFaults(sim::Desktop::shared(), GetParam().faults);
  insert("dictated", 4);
  // Reported before insertViaPasteboard returned.
  const auto reports = completions.of(0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, injectionFailed);
  EXPECT_EQ(reports[0].timing, (Timing{4, std::nullopt}));
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(activitiesHeld(), 0u);
  EXPECT_EQ(items(), earlierClipboard);
  EXPECT_FALSE(TextInjector::isPasteDeferred());
  advance(5);
  EXPECT_EQ(completions.of(0).size(), 1u);
  EXPECT_EQ(valueOf("notes"), "Hello world");
  EXPECT_EQ(sim::Desktop::shared().withState(
                [](sim::DesktopState& s) { return s.activities.redundantEnds; }),
            0u);
}

INSTANTIATE_TEST_SUITE_P(Insertion, InjectionFaults,
                         testing::Values(FaultCase{"ProviderRefused", {{"registerProvider", true}}},
                                         FaultCase{"WriteRefused", {{"writeObjects", true}}},
                                         FaultCase{"ChangeCountStuck",
                                                   {{"freezeChangeCount", true}}},
                                         FaultCase{"NoEventSource", {{"eventSource", true}}},
                                         FaultCase{"NoKeyDown", {{"keyDown", true}}},
                                         FaultCase{"NoKeyUp", {{"keyUp", true}}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace insertion_test
