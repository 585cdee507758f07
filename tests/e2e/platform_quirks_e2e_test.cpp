// What real desktops do that a plain one does not, through the real binary: keyboard layouts
// that move the V key, the helper's own keys passing its key tap, applications that build their
// accessibility tree only on request, who holds secure input, and App Nap.
#include <gtest/gtest.h>

#include <functional>

#include "helper_process.h"
#include "main/run_modes.h"
#include "platform/activities.h"
#include "platform/sim/control_channel.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class PlatformQuirksE2E : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(helper.readMessage());  // hello
    load(sim::demoDesktop());
  }
  void load(const json& desktop) { ok({{"op", "load"}, {"desktop", desktop}}); }
  void ok(const json& op) {
    const json answer = helper.control(op);
    ASSERT_EQ(answer["ok"], true) << op << " -> " << answer;
  }
  json command(json line, const std::string& id) {
    line["id"] = id;
    helper.send(line);
    return helper.resultFor(id)["data"];
  }
  // The codes of the key-downs the frontmost notes application received.
  std::vector<int> notesKeyDowns() {
    const json state = helper.control({{"op", "state"}});
    std::vector<int> codes;
    for (const auto& key : state["receivedKeys"]["812"]) {
      if (key["kind"] == "down") codes.push_back(key["code"]);
    }
    return codes;
  }

  HelperProcess helper;
};

TEST_F(PlatformQuirksE2E, PasteIsTheKeyTypingVWithCommandInTheLayoutInUse) {
  const std::vector<std::pair<std::string, int>> layouts = {
      {"dvorak", 47}, {"us", 9}, {"dvorak-qwerty-command", 9}};
  std::vector<int> expected;
  for (const auto& [layout, code] : layouts) {
    ok({{"op", "set"}, {"keyboardLayout", layout}});
    const json reply = command({{"cmd", "insert-text"}, {"text", "<" + layout + ">"}}, layout);
    EXPECT_EQ(reply["inserted"], true) << layout << ": " << reply;
    expected.push_back(code);
  }
  EXPECT_EQ(notesKeyDowns(), expected);
  // The reply comes when the application reads the text; it inserts it right after.
  const std::string value =
      "Buy milk and bread.<dvorak><us><dvorak-qwerty-command> Call the bakery about Saturday.";
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (helper.control({{"op", "state"}})["focusedValue"] != value &&
         std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_EQ(helper.control({{"op", "state"}})["focusedValue"], value);

  json bad = sim::demoDesktop();
  bad["keyboardLayout"] = "azerty";
  EXPECT_EQ(helper.control({{"op", "load"}, {"desktop", bad}})["ok"], false);
  EXPECT_EQ(helper.control({{"op", "set"}, {"keyboardLayout", 9}})["ok"], false);
}

// A binding on V alone would swallow the helper's Command-V if the tap took it for the user's;
// in capture mode it would be reported as the user's keys.
TEST_F(PlatformQuirksE2E, TheHelpersOwnCommandVPassesItsKeyTapUntouched) {
  command(json::parse(R"({"cmd": "configure-key-monitor", "capturedBindings": [["V"]]})"), "bind");
  ASSERT_EQ(command({{"cmd", "watch-keys"}}, "watch")["running"], true);
  EXPECT_EQ(command({{"cmd", "insert-text"}, {"text", " one"}}, "bound")["inserted"], true);
  command({{"cmd", "set-key-capture-mode"}, {"enabled", true}}, "capture");
  EXPECT_EQ(command({{"cmd", "insert-text"}, {"text", " two"}}, "captured")["inserted"], true);
  EXPECT_EQ(notesKeyDowns(), (std::vector<int>{9, 9}));

  // The user's own keys are still seen: the first "keys" event is for them.
  EXPECT_EQ(helper.control({{"op", "key"}, {"code", 0}, {"kind", "down"}})["delivered"], true);
  std::optional<json> keys;
  while (auto message = helper.readMessage(5s)) {
    if (message->value("type", "") == "keys") {
      keys = (*message)["pressed"];
      break;
    }
  }
  EXPECT_EQ(keys, json::array({"A"}));
  for (const auto& passed : helper.skipped) EXPECT_NE(passed.value("type", ""), "keys") << passed;
}

TEST_F(PlatformQuirksE2E, AnApplicationBuildingItsTreeOnRequestIsAskedOnceAndThenReadable) {
  // A pid no earlier desktop of this helper used: the helper asks each process once.
  json desktop = sim::demoDesktop();
  desktop["apps"][0]["pid"] = 4242;
  desktop["apps"][0]["manualAccessibility"] = true;
  load(desktop);
  for (const char* id : {"first", "second"}) {
    const json context = command({{"cmd", "context"}}, id);
    EXPECT_EQ(context["editable"], true) << id << ": " << context;
    EXPECT_EQ(context["appPid"], 4242);
  }
  helper.send({{"cmd", "field-context"}, {"id", "f"}});
  EXPECT_EQ(helper.resultFor("f")["data"]["fullFieldContent"],
            "Buy milk and bread. Call the bakery about Saturday.");
  EXPECT_EQ(helper.control({{"op", "state"}})["manualAccessibility"], json::array({4242}));
}

TEST_F(PlatformQuirksE2E, PermissionsNameWhoHoldsSecureInputWhenKnown) {
  struct Case {
    json set;
    std::optional<json> owner;
  };
  const std::vector<Case> cases = {
      {{{"secureInput", true}, {"secureInputPid", 812}},
       json{{"pid", 812}, {"name", "Notes"}, {"bundleId", "com.example.notes"}}},
      {{{"secureInput", true}, {"secureInputPid", 5150}}, json{{"pid", 5150}}},  // not an app
      {{{"secureInput", true}, {"secureInputPid", nullptr}}, std::nullopt},
      {{{"secureInput", false}, {"secureInputPid", 812}}, std::nullopt},
  };
  for (const auto& c : cases) {
    json op = c.set;
    op["op"] = "set";
    ok(op);
    const json data = command({{"cmd", "permissions"}}, "p");
    if (c.owner) {
      EXPECT_EQ(data["secureInputOwner"], *c.owner) << c.set;
    } else {
      EXPECT_FALSE(data.contains("secureInputOwner")) << c.set << ": " << data;
    }
    EXPECT_EQ(data["accessibility"], true);
  }
  EXPECT_EQ(helper.control({{"op", "set"}, {"secureInputPid", -3}})["ok"], false);
}

// An accessory process without windows is a candidate for App Nap; an activity held from
// before "hello" to the end of the run keeps its timers and priority as they are.
TEST_F(PlatformQuirksE2E, TheRunHoldsAnActivityAgainstAppNapUntilItEnds) {
  const json expected = {{"reason", RunModes::kRunActivityReason},
                         {"options", platform::activityUserInitiatedAllowingIdleSystemSleep |
                                         platform::activityLatencyCritical}};
  EXPECT_EQ(helper.control({{"op", "state"}})["activities"], json::array({expected}));
  command({{"cmd", "watch-keys"}}, "keys");
  command({{"cmd", "stop-keys"}}, "stop");
  EXPECT_EQ(helper.control({{"op", "state"}})["activities"], json::array({expected}));
  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
}

}  // namespace
