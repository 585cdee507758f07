// Random runs of insertions, copies, pastes, time passing, failures and exits: after every step
// the pasteboard holds the user's latest own content or a dictated text, never nothing else,
// and every insertion is reported exactly once.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>
#include <sstream>

#include "clipboard_invariant.h"
#include "insertion_fixture.h"
#include "platform/sim/simulated_paste.h"

namespace insertion_test {
namespace {

// Four applications, each with a focused-able text area: quick, slow, very late, and one
// that ignores pastes.
json invariantDesktop() {
  json desktop = {{"trusted", true}, {"pasteboard", earlierClipboard}, {"apps", json::array()}};
  const std::vector<std::pair<int, json>> apps = {{501, {{"mode", "insert"}, {"delayMs", 0}}},
                                                  {502, {{"mode", "insert"}, {"delayMs", 500}}},
                                                  {503, {{"mode", "insert"}, {"delayMs", 2900}}},
                                                  {504, {{"mode", "ignore"}}}};
  for (const auto& [pid, paste] : apps) {
    const std::string id = "field-" + std::to_string(pid);
    desktop["apps"].push_back(
        {{"pid", pid},
         {"name", "App " + std::to_string(pid)},
         {"paste", paste},
         {"windows",
          {{{"id", "window-" + std::to_string(pid)},
            {"role", "AXWindow"},
            {"children",
             {{{"id", id}, {"role", "AXTextArea"}, {"value", ""}, {"selection", {0, 0}}}}}}}}});
  }
  desktop["apps"][0]["frontmost"] = true;
  desktop["focused"] = "field-501";
  return desktop;
}

class ClipboardInvariant : public InsertionTest, public testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    InsertionTest::SetUp();
    load(invariantDesktop());
    userContent = earlierClipboard;
  }

  void check(const std::string& step) {
    const json now = items();
    ASSERT_TRUE(clipboard_invariant::holds(now, userContent, dictated))
        << "after " << step << ": pasteboard " << now.dump() << ", user's latest "
        << userContent.dump() << "\nlast steps:\n"
        << trace();
  }

  std::string trace() const {
    std::ostringstream out;
    for (const auto& line : recent) out << "  " << line << "\n";
    return out.str();
  }

  void note(std::string step) {
    recent.push_back(std::move(step));
    if (recent.size() > 20) recent.pop_front();
  }

  json userContent;
  std::set<std::string> dictated;
  std::deque<std::string> recent;
};

TEST_P(ClipboardInvariant, HoldsOverThousandsOfRandomSteps) {
  std::mt19937 random(GetParam());
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const std::vector<double> waits = {0.01, 0.1, 0.25, 0.35, 0.5, 1.0, 2.9, 3.1};
  const std::vector<json> copies = clipboard_invariant::userCopies();
  const std::vector<json> faults = {{{"registerProvider", true}},  {{"writeObjects", true}},
                                    {{"freezeChangeCount", true}}, {{"eventSource", true}},
                                    {{"keyDown", true}},           {{"keyUp", true}}};

  for (int step = 0; step < 3000; ++step) {
    const int roll = pick(100);
    std::string description;
    if (roll < 35) {
      const int app = 501 + pick(4);
      sim::opActivate(sim::Desktop::shared(), {{"pid", app}});
      sim::opFocus(sim::Desktop::shared(), {{"element", "field-" + std::to_string(app)}});
      const std::string text = "dictated " + std::to_string(step);
      dictated.insert(text);
      const bool faulty = pick(12) == 0;
      const json fault = faults[static_cast<std::size_t>(pick(static_cast<int>(faults.size())))];
      if (faulty) sim::opFaults(sim::Desktop::shared(), fault);
      insert(text);
      if (faulty) {
        sim::opFaults(sim::Desktop::shared(), {{"registerProvider", false},
                                               {"writeObjects", false},
                                               {"freezeChangeCount", false},
                                               {"eventSource", false},
                                               {"keyDown", false},
                                               {"keyUp", false}});
      }
      description = "insert \"" + text + "\" into " + std::to_string(app) +
                    (faulty ? " with fault " + fault.dump() : "");
    } else if (roll < 50) {
      userContent =
          pick(2) == 0
              ? json::array({{{"public.utf8-plain-text", "copied " + std::to_string(step)}}})
              : copies[static_cast<std::size_t>(pick(3))];
      copy(userContent);
      description = "copy " + userContent.dump();
    } else if (roll < 88) {
      const double wait = waits[static_cast<std::size_t>(pick(static_cast<int>(waits.size())))];
      advance(wait);
      description = "advance " + std::to_string(wait);
    } else if (roll < 96) {
      const auto pasted = sim::pasteNow();
      description = "paste by hand: " + pasted.value_or("(nothing)");
    } else {
      TextInjector::materializeBeforeExit();
      description = "end of input";
    }
    note(description);
    sim::drainPasteboardCallbacks();
    check(description);
    if (HasFatalFailure()) return;
  }

  advance(10);
  check("the end");
  for (std::size_t i = 0; i < completions.count(); ++i) {
    EXPECT_EQ(completions.of(i).size(), 1u) << "insertion " << i;
  }
  EXPECT_EQ(activitiesHeld(), 0u);
  EXPECT_EQ(sim::Desktop::shared().withState(
                [](sim::DesktopState& s) { return s.activities.redundantEnds; }),
            0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ClipboardInvariant, testing::Values(1u, 20261216u, 777u));

}  // namespace
}  // namespace insertion_test
