#include "protocol/dispatcher.h"

#include <gtest/gtest.h>

#include "captured_output.h"

namespace {

using nlohmann::json;

TEST(Dispatch, RepliesCarryTheIdAndTheData) {
  CapturedOutput out;
  dispatch(R"({"cmd":"ping","id":"a1"})");
  dispatch(R"({"cmd":"ping"})");
  dispatch(R"({"cmd":"ping","id":7})");
  dispatch(R"({"cmd":"check-key-binding","id":"k","checked":true,"available":false})");
  dispatch("{\"cmd\":\"ping\",\"id\":\"crlf\"}\r");
  const auto lines = out.messages();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], json::parse(R"({"type":"result","id":"a1","ok":true,"data":{"pong":true}})"));
  EXPECT_EQ(lines[1]["id"], "");
  EXPECT_EQ(lines[2]["id"], "");
  EXPECT_EQ(lines[3]["data"], json::parse(R"({"checked":false,"available":true})"));
  EXPECT_EQ(lines[4]["id"], "crlf");
}

TEST(Dispatch, UnknownNamesFailWithTheNameAsSent) {
  CapturedOutput out;
  for (const char* name : {"PING", "Ping", "ping ", "", "nope", "insert_text"}) {
    dispatch(json{{"cmd", name}, {"id", std::string("id-") + name}}.dump());
  }
  const auto lines = out.messages();
  ASSERT_EQ(lines.size(), 6u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.size(), 4u) << line;  // type, id, ok, error and no data
    EXPECT_EQ(line["ok"], false);
    const std::string name = line["id"].get<std::string>().substr(3);
    EXPECT_EQ(line["error"], "unknown_command:" + name);
  }
}

TEST(Dispatch, MalformedLinesGetNoReply) {
  CapturedOutput out;
  for (const char* line :
       {"not json", R"({"id":"a"})", R"({"cmd":1,"id":"a"})", R"({"cmd":null,"id":"a"})",
        R"(["ping"])", R"("ping")", "42", R"({"cmd":"ping","id":"a")", "{\"cmd\":\"p\xffng\"}",
        "{\"cmd\":\"ping\",\"id\":\"\xc0\xaf\"}", ""}) {
    dispatch(line);
  }
  dispatch(R"({"cmd":"ping","id":"after"})");
  const auto lines = out.messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["id"], "after");
}

TEST(Dispatch, DeepNestingIsHandledWithoutCrashing) {
  CapturedOutput out;
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  dispatch(deep);
  dispatch(R"({"cmd":"ping","id":"x","arg":)" + deep + "}");
  const auto lines = out.messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["id"], "x");
}

}  // namespace
