#include "protocol/helper_protocol.h"

#include <gtest/gtest.h>

#include <thread>

#include "captured_output.h"

namespace {

using nlohmann::json;

TEST(HelperProtocol, EnvelopesHaveExactlyTheirKeys) {
  CapturedOutput out;
  HelperProtocol::emitResult("r", json::object());
  HelperProtocol::emitResult("n", nullptr);
  HelperProtocol::emitFailure("f", "unknown_command:x");
  HelperProtocol::emit({{"type", "keys"}, {"pressed", json::array()}});
  const auto lines = out.messages();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], json::parse(R"({"type":"result","id":"r","ok":true,"data":{}})"));
  EXPECT_EQ(lines[1]["data"], json::object());
  EXPECT_EQ(lines[2], json::parse(R"({"type":"result","id":"f","ok":false,"error":"unknown_command:x"})"));
  EXPECT_FALSE(lines[3].contains("id"));
}

TEST(HelperProtocol, LineFeedsInStringsStayEscaped) {
  CapturedOutput out;
  HelperProtocol::emitResult("a", {{"text", "one\ntwo\r\n"}});
  const auto lines = out.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find('\n'), lines[0].size() - 1);
  EXPECT_EQ(json::parse(lines[0])["data"]["text"], "one\ntwo\r\n");
}

TEST(HelperProtocol, UnserialisableMessageIsDroppedWhole) {
  CapturedOutput out;
  HelperProtocol::emitResult("bad", {{"text", std::string("a\xff")}});
  HelperProtocol::emitResult("good", json::object());
  const auto lines = out.messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["id"], "good");
}

TEST(HelperProtocol, ConcurrentEmittersNeverInterleave) {
  CapturedOutput out;
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &payload] {
      for (int i = 0; i < kEach; ++i) {
        HelperProtocol::emit({{"type", "keys"}, {"thread", t}, {"seq", i}, {"pad", payload}});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<int> next(kThreads, 0);
  const auto lines = out.lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const auto& line : lines) {
    const auto message = json::parse(line);  // throws on a torn line
    const int t = message["thread"];
    EXPECT_EQ(message["seq"], next[t]++);  // each thread's lines in its own order
  }
}

}  // namespace
