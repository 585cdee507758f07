#include "protocol/insert_text_command.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "captured_output.h"
#include "insertion_fixture.h"
#include "protocol/dispatcher.h"

namespace insertion_test {
namespace {

// Notes with four fields: a caret, a password field, a selection, and one whose selection
// cannot be read. Their hashes are forced so that identities read as "812:<hash>".
json gateDesktop() {
  json desktop = notesDesktop(500);
  desktop["apps"][0]["windows"][0]["children"] = json::parse(R"([
    {"id": "notes", "role": "AXTextArea", "value": "Hello world", "selection": [5, 0],
     "hash": 4096},
    {"id": "password", "role": "AXTextField", "subrole": "AXSecureTextField", "value": "secret",
     "selection": [6, 0], "hash": 4097},
    {"id": "selected", "role": "AXTextField", "value": "Hello world", "selection": [0, 5],
     "hash": 4098},
    {"id": "opaque", "role": "AXTextArea", "value": "Hello world", "selection": [5, 0],
     "hash": 4099, "attributes": {"AXSelectedText": {"error": -25205}}}
  ])");
  return desktop;
}

class InsertTextGate : public InsertionTest {
 protected:
  void SetUp() override {
    InsertionTest::SetUp();
    load(gateDesktop());
    countBefore = pasteboard()["changeCount"].get<std::int64_t>();
  }
  void TearDown() override {
    sim::Desktop::shared().withState(
        [](sim::DesktopState& s) { s.afterAccessibilityRead = nullptr; });
    InsertionTest::TearDown();
  }

  void send(json command) {
    command["cmd"] = "insert-text";
    command["id"] = "t1";
    dispatch(command.dump());
  }
  std::vector<json> replies() {
    sim::drainPasteboardCallbacks();
    return output.messages();
  }
  static json reply(const json& data) {
    return {{"type", "result"}, {"id", "t1"}, {"ok", true}, {"data", data}};
  }
  void expectPasteboardUntouched() {
    EXPECT_EQ(pasteboard()["changeCount"], countBefore);
    EXPECT_EQ(items(), earlierClipboard);
    EXPECT_TRUE(posted().empty());
  }

  CapturedOutput output;
  std::int64_t countBefore = 0;
};

struct Refusal {
  const char* name;
  std::function<void()> prepare;
  json command;
  json data;
};
void PrintTo(const Refusal& value, std::ostream* out) { *out << value.name; }

class GateRefusals : public InsertTextGate, public testing::WithParamInterface<Refusal> {};

TEST_P(GateRefusals, AnswerAtOnceAndLeaveThePasteboardAlone) {
  GetParam().prepare();
  send(GetParam().command);
  EXPECT_EQ(replies(), std::vector<json>{reply(GetParam().data)});
  advance(5);
  EXPECT_EQ(replies().size(), 1u);
  expectPasteboardUntouched();
}

void focus(const char* id) {
  sim::opFocus(sim::Desktop::shared(), {{"element", id ? json(id) : json(nullptr)}});
}
void set(const json& fields) { sim::opSet(sim::Desktop::shared(), fields); }

const json targetChanged = {{"inserted", false}, {"reason", "target_changed"}};

INSTANTIATE_TEST_SUITE_P(
    InsertText, GateRefusals,
    testing::Values(
        Refusal{"UntrustedBeforeAnythingElse",
                [] {
                  set({{"trusted", false}});
                },
                {{"text", "x"}, {"expectedTargetId", "0:0"}, {"requireEmptySelection", true}},
                {{"inserted", false}, {"reason", "accessibility_denied"}}},
        Refusal{
            "AnotherTarget", [] {}, {{"text", "x"}, {"expectedTargetId", "812:1"}}, targetChanged},
        Refusal{"NothingFocused",
                [] { focus(nullptr); },
                {{"text", "x"}, {"expectedTargetId", "812:4096"}},
                targetChanged},
        Refusal{"SomethingSelected",
                [] { focus("selected"); },
                {{"text", "x"}, {"expectedTargetId", "812:4098"}, {"requireEmptySelection", true}},
                targetChanged},
        Refusal{"SelectionUnreadable",
                [] { focus("opaque"); },
                {{"text", "x"}, {"expectedTargetId", "812:4099"}, {"requireEmptySelection", true}},
                targetChanged},
        Refusal{"SecureInputHidesTheSelection",
                [] {
                  set({{"secureInput", true}});
                },
                {{"text", "x"}, {"expectedTargetId", "812:4096"}, {"requireEmptySelection", true}},
                targetChanged},
        Refusal{"EmptySelectionWithoutExpectedTargetWhileOneIsReadable",
                [] {},
                {{"text", "x"}, {"requireEmptySelection", true}},
                targetChanged},
        Refusal{"PasswordField",
                [] { focus("password"); },
                {{"text", "x"}, {"expectedTargetId", "812:4097"}},
                {{"inserted", false}, {"reason", "injection_failed"}, {"precheckMs", 0}}},
        Refusal{"TrustLostAfterTheTargetCheck",
                [] {
                  sim::Desktop::shared().withState([](sim::DesktopState& s) {
                    s.afterAccessibilityRead = [](std::string_view attribute) {
                      if (attribute == "AXFocusedUIElement") set({{"trusted", false}});
                    };
                  });
                },
                {{"text", "x"}, {"expectedTargetId", "812:4096"}},
                {{"inserted", false}, {"reason", "injection_failed"}}},
        Refusal{"EmptyText", [] {}, {{"expectedTargetId", "812:4096"}}, {{"inserted", true}}},
        Refusal{"EmptyTextGiven", [] {}, {{"text", ""}}, {{"inserted", true}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Accepted {
  const char* name;
  const char* focused;
  json command;
  const char* valueAfter;
};
void PrintTo(const Accepted& value, std::ostream* out) { *out << value.name; }

class GateAccepts : public InsertTextGate, public testing::WithParamInterface<Accepted> {};

TEST_P(GateAccepts, InsertsAndRepliesWhenTheTextIsRead) {
  focus(GetParam().focused);
  json command = GetParam().command;
  command["text"] = "there";
  send(command);
  EXPECT_TRUE(replies().empty());
  advance(0.5);
  EXPECT_EQ(
      replies(),
      std::vector<json>{reply(
          {{"inserted", true}, {"method", "paste"}, {"precheckMs", 0}, {"readWaitMs", 500}})});
  EXPECT_EQ(valueOf(GetParam().focused), GetParam().valueAfter);
  advance(1);
  EXPECT_EQ(items(), earlierClipboard);
}

INSTANTIATE_TEST_SUITE_P(
    InsertText, GateAccepts,
    testing::Values(
        Accepted{"MatchingTarget", "notes", {{"expectedTargetId", "812:4096"}}, "Hellothere world"},
        Accepted{"NoTargetGiven", "notes", json::object(), "Hellothere world"},
        Accepted{"EmptySelectionOnTheSameTarget",
                 "notes",
                 {{"expectedTargetId", "812:4096"}, {"requireEmptySelection", true}},
                 "Hellothere world"},
        Accepted{"RequireEmptySelectionAsAStringIsIgnored",
                 "selected",
                 {{"expectedTargetId", "812:4098"}, {"requireEmptySelection", "true"}},
                 "there world"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InsertTextGate, NotConsumedIsRepliedWithBothTimes) {
  frontViewer();
  send({{"text", "lost"}});
  advance(3);
  EXPECT_EQ(replies(), std::vector<json>{reply({{"inserted", false},
                                                {"method", "paste"},
                                                {"reason", "paste_not_consumed"},
                                                {"precheckMs", 0},
                                                {"readWaitMs", 3000}})});
}

TEST(InsertTextReply, CarriesOnlyTheTimesThatArePresent) {
  using TextInjector::Outcome;
  using TextInjector::Timing;
  EXPECT_EQ(InsertTextCommand::replyData(Outcome::inserted(), {}), json({{"inserted", true}}));
  EXPECT_EQ(InsertTextCommand::replyData(Outcome::failed("injection_failed"), {12, std::nullopt}),
            json({{"inserted", false}, {"reason", "injection_failed"}, {"precheckMs", 12}}));
  EXPECT_EQ(InsertTextCommand::replyData(Outcome::inserted(), {3, 500}),
            json({{"inserted", true}, {"precheckMs", 3}, {"readWaitMs", 500}}));
  EXPECT_EQ(InsertTextCommand::replyData(
                Outcome::inserted().withClipboardNotRestored("clipboard_too_large"), {3, 500}),
            json({{"inserted", true},
                  {"precheckMs", 3},
                  {"readWaitMs", 500},
                  {"restored", false},
                  {"restoreReason", "clipboard_too_large"}}));
  EXPECT_EQ(
      InsertTextCommand::replyData(
          Outcome::failed("paste_not_consumed").withClipboardNotRestored("clipboard_too_slow"),
          {3, 3000}),
      json({{"inserted", false},
            {"reason", "paste_not_consumed"},
            {"precheckMs", 3},
            {"readWaitMs", 3000},
            {"restored", false},
            {"restoreReason", "clipboard_too_slow"}}));
}

}  // namespace
}  // namespace insertion_test
