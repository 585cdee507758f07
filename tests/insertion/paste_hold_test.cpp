// Commands that would message the paste's target wait while it waits for the pasted data: its
// main thread is blocked in that read, which only the helper's own main run loop can serve.
#include "insertion/paste_hold.h"

#include <gtest/gtest.h>

#include "captured_output.h"
#include "insertion_fixture.h"
#include "platform/accessibility.h"
#include "platform/sim/simulated_paste.h"
#include "protocol/dispatcher.h"

namespace insertion_test {
namespace {

class PasteHoldTest : public InsertionTest {
 protected:
  void send(const std::string& cmd, const std::string& id, json args = json::object()) {
    args["cmd"] = cmd;
    args["id"] = id;
    dispatch(args.dump());
  }
  // The ids of the replies so far, in the order they were written.
  std::vector<std::string> replyIds() {
    sim::drainPasteboardCallbacks();
    std::vector<std::string> ids;
    for (const auto& message : output.messages()) ids.push_back(message.value("id", ""));
    return ids;
  }
  json reply(const std::string& id) {
    for (const auto& message : output.messages()) {
      if (message.value("id", "") == id) return message["data"];
    }
    return nullptr;
  }

  CapturedOutput output;
};

// What the hold protects against: from the Command-V until it has the data, the target answers
// no accessibility call, and each one costs the caller the whole messaging time-out.
TEST_F(PasteHoldTest, ATargetWaitingForPastedDataAnswersNothing) {
  const auto focused = [] {
    return platform::ax::copyAttributeValue(platform::ax::systemWideElement(),
                                            "AXFocusedUIElement");
  };
  ASSERT_EQ(focused().error, platform::ax::AXError::success);

  sim::commandVReceived(812);
  const double before = platform::Clock::uptime();
  EXPECT_EQ(focused().error, platform::ax::AXError::cannotComplete);
  EXPECT_GT(platform::Clock::uptime(), before);

  advance(0.5);  // the notes application reads the pasteboard and is free again
  EXPECT_EQ(focused().error, platform::ax::AXError::success);
}

TEST_F(PasteHoldTest, ACommandRightAfterAPasteRunsOnceTheTextIsRead) {
  const double start = platform::Clock::uptime();
  send("insert-text", "i", {{"text", " there"}});
  send("field-context", "f");
  send("ping", "p");
  // Nothing stalled on the busy target, and the ping did not wait behind the held command.
  EXPECT_EQ(platform::Clock::uptime(), start);
  EXPECT_EQ(replyIds(), std::vector<std::string>{"p"});

  advance(0.5);
  EXPECT_EQ(replyIds(), (std::vector<std::string>{"p", "i", "f"}));
  EXPECT_EQ(reply("i")["inserted"], true);
  EXPECT_EQ(reply("f")["fullFieldContent"], "Hello there world");
  EXPECT_EQ(reply("f")["cursorOffset"], 11);
}

// A target that never reads holds the commands until the paste's time-out; held commands keep
// their order, a second insertion included.
TEST_F(PasteHoldTest, ATargetThatIgnoresThePasteHoldsCommandsUntilTheTimeOut) {
  frontViewer();
  send("insert-text", "i", {{"text", "ignored"}});
  send("context", "c");
  send("insert-text", "j", {{"text", "second"}});
  advance(2.9);
  EXPECT_TRUE(replyIds().empty());

  advance(0.2);
  EXPECT_EQ(replyIds(), (std::vector<std::string>{"i", "c"})) << reply("j");
  EXPECT_EQ(reply("i")["reason"], "paste_not_consumed");
  EXPECT_TRUE(reply("c").is_object());

  advance(3.0);  // the second insertion posted its keys once the context had run
  EXPECT_EQ(replyIds(), (std::vector<std::string>{"i", "c", "j"}));
}

TEST_F(PasteHoldTest, WorkAfterHeldCommandsWaitsForThemOnly) {
  std::vector<std::string> ran;
  PasteHold::afterHeldWork([&] { ran.push_back("nothing held: at once"); });
  EXPECT_EQ(ran.size(), 1u);

  send("insert-text", "i", {{"text", " there"}});
  PasteHold::afterHeldWork([&] { ran.push_back("beside a waiting paste: at once"); });
  EXPECT_EQ(ran.size(), 2u);

  send("selection", "s");
  PasteHold::afterHeldWork([&] { ran.push_back("behind the held selection"); });
  EXPECT_EQ(ran.size(), 2u);
  advance(0.5);
  EXPECT_EQ(ran.size(), 3u);
  EXPECT_EQ(replyIds(), (std::vector<std::string>{"i", "s"}));
}

}  // namespace
}  // namespace insertion_test
