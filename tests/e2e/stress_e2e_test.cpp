// The real binary under a pipelined flood of commands: every reply accounted for by id, no line
// torn or shared between messages. Sanitizer builds send fewer commands (same checks).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "helper_process.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The helper boots its own demo desktop.
HelperProcess::Options demoDesktop() {
  HelperProcess::Options options;
  options.withControl = false;
  return options;
}

#ifdef KESTRIO_SANITIZED
constexpr int kCommands = 20000;
#else
constexpr int kCommands = 100000;
#endif

TEST(StressE2E, PipelinedMixedCommandsAreEachAnsweredOnceOnWholeLines) {
  HelperProcess helper(demoDesktop());
  ASSERT_TRUE(helper.readMessage());  // hello

  // Mostly cheap commands, with readers, keyboard settings, unknown names and lines that must
  // get no reply mixed in; written from a second thread while this one reads.
  const std::vector<std::string> names = {"ping",
                                          "ping",
                                          "ping",
                                          "check-key-binding",
                                          "context",
                                          "selection",
                                          "field-context",
                                          "dictation-context",
                                          "set-return-observation",
                                          "reset-keys",
                                          "no-such-command"};
  std::thread writer([&] {
    std::string batch;
    for (int i = 0; i < kCommands; ++i) {
      const auto& name = names[static_cast<std::size_t>(i) % names.size()];
      batch += json{{"cmd", name}, {"id", std::to_string(i)}, {"enabled", i % 2 == 0}}.dump();
      batch += '\n';
      if (i % 97 == 0) batch += "{\"id\":\"x\"}\nnot json\n\n";
      if (batch.size() > 60000) {
        helper.write(batch);
        batch.clear();
      }
    }
    helper.write(batch);
    helper.closeInput();
  });

  std::vector<int> replies(kCommands, 0);
  int lines = 0;
  while (const auto line = helper.readLine(120s)) {
    ++lines;
    const auto message = json::parse(*line, nullptr, false);
    ASSERT_TRUE(message.is_object()) << *line;
    ASSERT_EQ(message["type"], "result") << *line;  // no event is due in this session
    const auto id = std::stoul(message["id"].get<std::string>());
    ASSERT_LT(id, replies.size());
    ++replies[id];
    const bool known = names[id % names.size()] != "no-such-command";
    EXPECT_EQ(message["ok"], known) << *line;
  }
  writer.join();
  EXPECT_EQ(lines, kCommands);
  for (int i = 0; i < kCommands; ++i) ASSERT_EQ(replies[static_cast<std::size_t>(i)], 1) << i;
  EXPECT_EQ(helper.waitExit(60s), 0);
}

}  // namespace
