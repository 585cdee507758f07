// Dictated text through the real binary: the host's commands on its pipes, the desktop driven
// and inspected through the control descriptor.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "helper_process.h"
#include "main/run_modes.h"
#include "platform/sim/control_channel.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Asks the desktop again and again (no sleeping) until `holds`, for at most `limit`.
json controlUntil(HelperProcess& helper, const json& op,
                  const std::function<bool(const json&)>& holds,
                  std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  json answer = helper.control(op);
  while (!holds(answer) && std::chrono::steady_clock::now() < deadline) answer = helper.control(op);
  return answer;
}

// The activities held besides the one the helper holds for its whole run.
json pasteActivities(const json& state) {
  json held = json::array();
  for (const auto& activity : state["activities"]) {
    if (activity["reason"] != RunModes::kRunActivityReason) held.push_back(activity);
  }
  return held;
}

class InsertionE2E : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(helper.readMessage());  // hello
    ASSERT_EQ(helper.control({{"op", "load"}, {"desktop", desktop()}})["ok"], true);
  }
  virtual json desktop() { return sim::demoDesktop(); }

  HelperProcess helper;
};

TEST_F(InsertionE2E, DictatedTextLandsAtTheCaretAndTheClipboardComesBack) {
  helper.send({{"cmd", "context"}, {"id", "c"}});
  const json context = helper.resultFor("c")["data"];
  ASSERT_TRUE(context.contains("focusTargetId"));

  helper.send({{"cmd", "insert-text"},
               {"id", "i"},
               {"text", " Also buy eggs."},
               {"expectedTargetId", context["focusTargetId"]}});
  const json reply = helper.resultFor("i");
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["data"]["inserted"], true);
  EXPECT_TRUE(reply["data"]["precheckMs"].is_number_integer());
  EXPECT_TRUE(reply["data"]["readWaitMs"].is_number_integer());
  EXPECT_EQ(reply["data"]["method"], "paste");
  EXPECT_EQ(reply["data"].size(), 4u);

  const std::string expected = "Buy milk and bread. Also buy eggs. Call the bakery about Saturday.";
  const json earlier = json::array({{{"public.utf8-plain-text", "earlier clipboard"}}});
  const json state = controlUntil(helper, {{"op", "state"}},
                                  [&](const json& s) { return pasteActivities(s).empty(); });
  EXPECT_EQ(state["focusedValue"], expected);
  const json pasteboard = controlUntil(helper, {{"op", "pasteboard"}},
                                       [&](const json& p) { return p["items"] == earlier; });
  EXPECT_EQ(pasteboard["items"], earlier);
  EXPECT_EQ(pasteboard["lazy"], false);

  helper.send({{"cmd", "field-context"}, {"id", "f"}});
  const json field = helper.resultFor("f")["data"];
  EXPECT_EQ(field["fullFieldContent"], expected);
  EXPECT_EQ(field["cursorOffset"], 34);

  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
}

// The target is busy with the paste until it has read the text, so a command sent right behind
// the insertion runs once the text is there, and the end of input waits for it.
TEST_F(InsertionE2E, ACommandRightBehindAnInsertionSeesTheInsertedText) {
  helper.write(json({{"cmd", "insert-text"}, {"id", "i"}, {"text", " Also buy eggs."}}).dump() +
               "\n" + json({{"cmd", "field-context"}, {"id", "f"}}).dump() + "\n");
  helper.closeInput();
  EXPECT_EQ(helper.resultFor("i")["data"]["inserted"], true);
  const json field = helper.resultFor("f")["data"];
  EXPECT_EQ(field["fullFieldContent"],
            "Buy milk and bread. Also buy eggs. Call the bakery about Saturday.");
  EXPECT_EQ(field["cursorOffset"], 34);
  EXPECT_EQ(helper.waitExit(), 0);
}

// Accessibility and typing through the binary: the text lands at the caret, the typed keys
// reach the application without the held modifiers, a command right behind sees the text, and
// the clipboard's change count never moves.
TEST_F(InsertionE2E, AccessibilityAndTypingLeaveTheClipboardAlone) {
  const auto changeCount = helper.control({{"op", "pasteboard"}})["changeCount"];
  ASSERT_EQ(helper.control({{"op", "set"}, {"heldFlags", 0x100000}})["ok"], true);
  helper.write(
      json({{"cmd", "insert-text"},
            {"id", "a"},
            {"text", " Also eggs."},
            {"method", "accessibility"}})
          .dump() +
      "\n" +
      json({{"cmd", "insert-text"}, {"id", "t"}, {"text", " Tea 🍵."}, {"method", "type"}}).dump() +
      "\n" + json({{"cmd", "field-context"}, {"id", "f"}}).dump() + "\n");
  const json viaAccessibility = helper.resultFor("a")["data"];
  EXPECT_EQ(viaAccessibility["inserted"], true);
  EXPECT_EQ(viaAccessibility["method"], "accessibility");
  EXPECT_EQ(viaAccessibility["caret"], 30);
  const json typed = helper.resultFor("t")["data"];
  EXPECT_EQ(typed["inserted"], true);
  EXPECT_EQ(typed["method"], "type");
  const std::string expected =
      "Buy milk and bread. Also eggs. Tea 🍵. Call the bakery about Saturday.";
  EXPECT_EQ(helper.resultFor("f")["data"]["fullFieldContent"], expected);

  const json state = helper.control({{"op", "state"}});
  EXPECT_EQ(state["focusedValue"], expected);
  for (const auto& key : state["receivedKeys"]["812"]) EXPECT_EQ(key["flags"], 0) << key;
  EXPECT_EQ(state["receivedKeys"]["812"].size(), 2u);  // " Tea 🍵." is one key's press and release
  EXPECT_EQ(helper.control({{"op", "pasteboard"}})["changeCount"], changeCount);
  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
}

class IgnoredPasteE2E : public InsertionE2E {
 protected:
  // Commands run in order, so once the ping is answered the paste is waiting.
  void insertAndWaitForTheKeys() {
    helper.send({{"cmd", "insert-text"}, {"id", "i"}, {"text", "dictated"}});
    helper.send({{"cmd", "ping"}, {"id", "after"}});
    helper.resultFor("after");
    ASSERT_EQ(helper.control({{"op", "pasteboard"}})["lazy"], true);
  }
  json desktop() override {
    json demo = sim::demoDesktop();
    demo["apps"][0]["paste"] = {{"mode", "ignore"}};
    return demo;
  }
};

TEST_F(IgnoredPasteE2E, EndOfInputRepliesBeforeTheHelperExits) {
  insertAndWaitForTheKeys();
  helper.closeInput();
  const auto reply = helper.readMessage();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["id"], "i");
  EXPECT_EQ((*reply)["data"]["inserted"], false);
  EXPECT_EQ((*reply)["data"]["reason"], "paste_not_consumed");
  EXPECT_FALSE(helper.readLine(1s));
  EXPECT_EQ(helper.waitExit(), 0);
}

// A logout or a restart: the system's quit event ends the helper inside its run, with the same
// orderly stop as the end of input.
TEST_F(IgnoredPasteE2E, AQuitEventRepliesBeforeTheHelperExitsWithStatusZero) {
  insertAndWaitForTheKeys();
  EXPECT_EQ(helper.control({{"op", "quit"}})["ok"], true);
  const auto reply = helper.readMessage();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["id"], "i");
  EXPECT_EQ((*reply)["data"]["inserted"], false);
  EXPECT_EQ((*reply)["data"]["reason"], "paste_not_consumed");
  EXPECT_FALSE(helper.readLine(1s));
  EXPECT_EQ(helper.waitExit(), 0);
}

TEST_F(IgnoredPasteE2E, AnotherOwnerFailsTheWaitingPasteAtOnce) {
  insertAndWaitForTheKeys();
  const json copied = json::array({{{"public.utf8-plain-text", "copied elsewhere"}}});
  helper.control({{"op", "copy"}, {"items", copied}});
  const json reply = helper.resultFor("i", 2s);
  EXPECT_EQ(reply["data"]["reason"], "paste_not_consumed");
  EXPECT_LT(reply["data"]["readWaitMs"].get<int>(), 3000);
  EXPECT_EQ(helper.control({{"op", "pasteboard"}})["items"], copied);
  EXPECT_TRUE(pasteActivities(helper.control({{"op", "state"}})).empty());
}

struct UnsavedClipboardCase {
  const char* name;
  json clipboard;
  const char* reason;
};
void PrintTo(const UnsavedClipboardCase& value, std::ostream* out) { *out << value.name; }

class UnsavedClipboardE2E : public InsertionE2E,
                            public testing::WithParamInterface<UnsavedClipboardCase> {
 protected:
  json desktop() override {
    json demo = sim::demoDesktop();
    demo["pasteboard"] = GetParam().clipboard;
    return demo;
  }
};

// An owner whose promised data takes seconds, or a clipboard too large to keep: the text goes in,
// the reply says the clipboard will not come back, the helper answers what follows, and the
// dictated text stays on the pasteboard rather than nothing.
TEST_P(UnsavedClipboardE2E, TheReplySaysTheClipboardWillNotComeBack) {
  helper.send({{"cmd", "insert-text"}, {"id", "i"}, {"text", " Also buy eggs."}});
  helper.send({{"cmd", "ping"}, {"id", "p"}});
  // Answered once the insertion's turn is over, before the target has read the text.
  EXPECT_EQ(helper.resultFor("p")["ok"], true);
  const json reply = helper.resultFor("i");
  EXPECT_EQ(reply["data"]["inserted"], true);
  EXPECT_EQ(reply["data"]["restored"], false);
  EXPECT_EQ(reply["data"]["restoreReason"], GetParam().reason);
  controlUntil(helper, {{"op", "state"}}, [](const json& s) { return pasteActivities(s).empty(); });
  EXPECT_EQ(helper.control({{"op", "pasteboard"}})["items"],
            json::array({{{"public.utf8-plain-text", " Also buy eggs."},
                          {"org.nspasteboard.TransientType", ""}}}));

  // The user's next copy is kept and comes back as usual.
  const json copied = json::array({{{"public.utf8-plain-text", "copied later"}}});
  helper.control({{"op", "copy"}, {"items", copied}});
  helper.send({{"cmd", "insert-text"}, {"id", "j"}, {"text", " Then tea."}});
  const json next = helper.resultFor("j")["data"];
  EXPECT_EQ(next["inserted"], true);
  EXPECT_FALSE(next.contains("restored"));
  EXPECT_EQ(controlUntil(helper, {{"op", "pasteboard"}},
                         [&](const json& p) { return p["items"] == copied; })["items"],
            copied);
  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Insertion, UnsavedClipboardE2E,
    testing::Values(
        UnsavedClipboardCase{
            "SlowPromiser",
            json::array({{{"public.utf8-plain-text", "earlier"},
                          {"public.rtf", {{"promised", "{\\rtf1 earlier}"}, {"delayMs", 1000}}},
                          {"public.html", {{"promised", "<b>earlier</b>"}, {"delayMs", 1000}}}}}),
            "clipboard_too_slow"},
        UnsavedClipboardCase{"TooLarge",
                             json::array({{{"public.utf8-plain-text", "earlier"},
                                           {"public.tiff", {{"size", 40 << 20}}}}}),
                             "clipboard_too_large"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
