#include "protocol/helper_protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  EXPECT_EQ(lines[2],
            json::parse(R"({"type":"result","id":"f","ok":false,"error":"unknown_command:x"})"));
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

// Replies are written from their parts; the line must be exactly what the whole envelope
// would serialise to.
TEST(HelperProtocol, ReplyLinesAreTheirEnvelopesSerialised) {
  const std::vector<std::string> ids = {"", "a1", "quote\" back\\ tab\t nl\n", "\x01\x1f\x7f",
                                        "caf\xc3\xa9 \xf0\x9f\x8e\x99"};
  const std::vector<json> data = {
      json::object(),
      {{"pong", true}},
      {{"n", 3}, {"x", -1.5}, {"big", 1e300}, {"list", {1, "two", nullptr, false}}},
      {{"nested", {{"b", {{"c", json::array()}}}, {"a", "\u00e9\n"}}}},
  };
  CapturedOutput out;
  std::vector<std::string> expected;
  for (const auto& id : ids) {
    for (const auto& d : data) {
      HelperProtocol::emitResult(id, d);
      expected.push_back(json{{"type", "result"}, {"id", id}, {"ok", true}, {"data", d}}.dump() +
                         "\n");
    }
    HelperProtocol::emitFailure(id, "unknown_command:" + id);
    expected.push_back(
        json{{"type", "result"}, {"id", id}, {"ok", false}, {"error", "unknown_command:" + id}}
            .dump() +
        "\n");
  }
  EXPECT_EQ(out.lines(), expected);
}

TEST(HelperProtocol, WholeNumbersHaveNoFractionAndOthersStayExact) {
  const struct {
    double value;
    const char* written;
  } cases[] = {
      {1012.0, "1012"},
      {-3.0, "-3"},
      {0.0, "0"},
      {9007199254740992.0, "9007199254740992"},  // 2^53, the last of the exact integers
      {0.5, "0.5"},
      {-1012.25, "-1012.25"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {5e-324, "5e-324"},
      {1e300, "1e+300"},
      {18446744073709551616.0, "1.8446744073709552e+19"},  // past 2^53: kept as a double
  };
  CapturedOutput out;
  for (const auto& c : cases) HelperProtocol::emit({{"v", c.value}});
  // Nested in arrays and objects too, and integers as they were.
  HelperProtocol::emitResult("g", {{"bounds", {{"x", 100.0}, {"width", 800.0}, {"y", 7}}},
                                   {"list", {1.0, json::array({2.0, 2.5})}}});
  const auto lines = out.lines();
  ASSERT_EQ(lines.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lines[i], std::string(R"({"v":)") + cases[i].written + "}\n");
    EXPECT_EQ(json::parse(lines[i])["v"].get<double>(), cases[i].value) << cases[i].written;
  }
  EXPECT_EQ(lines.back(), R"({"data":{"bounds":{"width":800,"x":100,"y":7},"list":[1,[2,2.5]]},)"
                          R"("id":"g","ok":true,"type":"result"})"
                          "\n");
}

TEST(HelperProtocol, UnserialisableMessageIsDroppedWhole) {
  CapturedOutput out;
  const std::string bad("a\xff");
  HelperProtocol::emitResult("bad data", {{"text", bad}});
  HelperProtocol::emitResult(bad, json::object());
  HelperProtocol::emitFailure("bad error", bad);
  HelperProtocol::emitFailure(bad, "unknown_command:x");
  HelperProtocol::emit({{"type", "keys"}, {"pressed", {bad}}});
  HelperProtocol::emitResult("good", json::object());
  const auto lines = out.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::parse(lines[0])["id"], "good");
}

// Nothing waits for more messages to fill a write: a lone line goes out with no flush.
TEST(HelperProtocol, LoneMessageIsWrittenWithoutWaitingForMore) {
  std::mutex mutex;
  std::condition_variable written;
  std::vector<std::string> lines;
  HelperProtocol::setLineSink([&](std::string_view line) {
    {
      const std::lock_guard lock(mutex);
      lines.emplace_back(line);
    }
    written.notify_all();
    return true;
  });
  HelperProtocol::emit({{"type", "keys"}, {"pressed", json::array()}});
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(written.wait_for(lock, std::chrono::seconds(10), [&] { return !lines.empty(); }));
  }
  HelperProtocol::flush();
  HelperProtocol::setLineSink([](std::string_view) { return true; });
}

// A sink that does not take its line (a host that stopped reading) holds a bounded flush back
// no longer than its bound; once the line is taken, the same flush finds everything written.
TEST(HelperProtocol, ABoundedFlushGivesUpOnOutputThatDoesNotTakeItsLine) {
  std::mutex mutex;
  std::condition_variable changed;
  bool taking = false, released = false;
  HelperProtocol::setLineSink([&](std::string_view) {
    std::unique_lock lock(mutex);
    taking = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return true;
  });
  HelperProtocol::emit({{"type", "keys"}, {"seq", 1}});
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return taking; });
  }
  EXPECT_FALSE(HelperProtocol::flushWithin(0));
  {
    const std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  EXPECT_TRUE(HelperProtocol::flushWithin(600));
  HelperProtocol::setLineSink([](std::string_view) { return true; });
}

// Output that goes away in the middle of a burst: what follows is dropped and the handler runs
// once, however many lines were still queued.
TEST(HelperProtocol, OutputClosingMidBurstStopsWritingAndReportsOnce) {
  std::atomic<int> accepted{0}, offered{0}, closedCalls{0};
  HelperProtocol::setOnOutputClosed([&] { ++closedCalls; });
  HelperProtocol::setLineSink([&](std::string_view) {
    ++offered;
    if (accepted >= 3) return false;
    ++accepted;
    return true;
  });
  for (int i = 0; i < 50; ++i) HelperProtocol::emit({{"type", "keys"}, {"seq", i}});
  HelperProtocol::flush();
  for (int i = 0; i < 5; ++i) HelperProtocol::emit({{"type", "keys"}, {"seq", i}});
  HelperProtocol::flush();
  EXPECT_EQ(accepted, 3);
  EXPECT_EQ(offered, 4);
  EXPECT_EQ(closedCalls, 1);
  HelperProtocol::setOnOutputClosed({});
  HelperProtocol::setLineSink([](std::string_view) { return true; });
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
