// Hostile input through the real binary: each bad line is ignored or answered by the usual
// rules, and the helper keeps answering afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper_process.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct Case {
  std::string line;  // without its line feed
  json reply;        // the expected reply to id "t", or null for none
};

TEST(FaultE2E, MalformedTextNumbersAndDuplicateKeys) {
  const std::vector<Case> cases = {
      // Invalid UTF-8 anywhere makes the line unparseable: no reply.
      {"{\"cmd\":\"ping\",\"id\":\"t\",\"pad\":\"\xff\xfe\"}", nullptr},
      {"{\"cmd\":\"ping\",\"id\":\"t\xc0\xaf\"}", nullptr},
      {"{\"cmd\":\"ping\",\"id\":\"t\",\"text\":\"\xed\xa0\x80\"}", nullptr},
      // Numbers beyond 64 bits read as "not the expected type": the defaults apply.
      {R"({"cmd":"set-key-capture-mode","id":"t","enabled":18446744073709551616})",
       {{"enabled", false}}},
      {R"({"cmd":"set-return-observation","id":"t","enabled":-9223372036854775809})",
       {{"observing", false}}},
      {R"({"cmd":"ping","id":"t","n":1e308,"m":-1e308,"k":123456789012345678901234567890})",
       {{"pong", true}}},
      {R"({"cmd":"configure-key-monitor","id":"t","capturedBindings":[[18446744073709551616]]})",
       json::object()},
      // Duplicate keys: one command, one reply.
      {R"({"cmd":"ping","id":"t","id":"t","enabled":true,"enabled":1})", {{"pong", true}}},
      {R"({"cmd":"set-key-capture-mode","cmd":"set-key-capture-mode","id":"t","enabled":true})",
       {{"enabled", true}}},
  };
  HelperProcess helper(HelperProcess::onDemoDesktop());
  ASSERT_TRUE(helper.readMessage());
  int n = 0;
  for (const auto& c : cases) {
    const std::string after = "after" + std::to_string(n++);
    helper.write(c.line + "\n" + json{{"cmd", "ping"}, {"id", after}}.dump() + "\n");
    if (!c.reply.is_null()) {
      const auto reply = helper.readMessage();
      ASSERT_TRUE(reply) << c.line;
      EXPECT_EQ((*reply)["id"], "t") << c.line;
      EXPECT_EQ((*reply)["data"], c.reply) << c.line;
    }
    const auto next = helper.readMessage();  // nothing else came before it
    ASSERT_TRUE(next) << c.line;
    EXPECT_EQ((*next)["id"], after) << c.line;
  }
  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
}

TEST(FaultE2E, InputClosingMidLineAfterAHeavyCommandExitsCleanly) {
  HelperProcess helper(HelperProcess::onDemoDesktop());
  ASSERT_TRUE(helper.readMessage());
  helper.write("{\"cmd\":\"dictation-context\",\"id\":\"d\",\"phase\":\"visible\"}\n");
  helper.write("{\"cmd\":\"ping\",\"id\":\"cut\",\"pad\":\"" + std::string(200000, 'z'));
  helper.closeInput();
  EXPECT_EQ(helper.readMessage()->at("id"), "d");
  EXPECT_FALSE(helper.readLine(2s));  // the cut line was never executed
  EXPECT_EQ(helper.waitExit(), 0);
}

// A single 100 MB line is read, parsed and answered, and the next line still works. Skipped in
// sanitizer builds, where the parse alone takes minutes; the 50 MB test covers them.
TEST(FaultE2E, HundredMegabyteLine) {
#ifdef KESTRIO_SANITIZED
  GTEST_SKIP() << "large input runs in the optimised build only";
#endif
  HelperProcess helper(HelperProcess::onDemoDesktop());
  ASSERT_TRUE(helper.readMessage());
  {
    std::string huge = R"({"cmd":"ping","id":"huge","text":")";
    huge.append(100'000'000, 'x');
    huge += "\"}\n{\"cmd\":\"ping\",\"id\":\"after\"}\n";
    helper.write(huge);
  }
  EXPECT_EQ(helper.resultFor("huge", 240s)["data"], json({{"pong", true}}));
  EXPECT_EQ(helper.resultFor("after", 240s)["ok"], true);
  helper.closeInput();
  EXPECT_EQ(helper.waitExit(60s), 0);
}

}  // namespace
