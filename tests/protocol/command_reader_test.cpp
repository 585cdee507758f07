// The command reader on the main run loop, with standard input swapped for a pipe.
#include "protocol/command_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/run_loop.h"
#include "protocol/helper_protocol.h"

namespace {

// Standard input is the read end of a pipe until the object goes.
class StandardInputPipe {
 public:
  StandardInputPipe() : saved_(::dup(STDIN_FILENO)) {
    int fds[2] = {-1, -1};
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    ::close(fds[0]);
    writeEnd_ = fds[1];
  }
  ~StandardInputPipe() {
    ::close(writeEnd_);
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  StandardInputPipe(const StandardInputPipe&) = delete;
  StandardInputPipe& operator=(const StandardInputPipe&) = delete;

  // Blocks while the pipe is full, so call it off the main thread.
  void write(std::string_view bytes) const {
    while (!bytes.empty()) {
      const auto written = ::write(writeEnd_, bytes.data(), bytes.size());
      if (written <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

 private:
  int saved_;
  int writeEnd_ = -1;
};

TEST(CommandReader, ABurstRunsInOrderAndTakesTurnsWithQueuedWork) {
  // Several reads' worth, so at least one call-back is followed by another.
  constexpr int kCommands = 3 * static_cast<int>(CommandReader::kChunkBytes) / 24;
  std::string input;
  for (int i = 0; i < kCommands; ++i) {
    input += R"({"cmd":"ping","id":")" + std::to_string(i) + "\"}\n";
    if (i % 1000 == 0) input += "\n";  // empty lines are skipped
  }

  std::mutex mutex;
  std::vector<std::string> ids;  // guarded by mutex
  HelperProtocol::setLineSink([&](std::string_view line) {
    const std::lock_guard lock(mutex);
    ids.push_back(nlohmann::json::parse(line)["id"].get<std::string>());
    return true;
  });
  // A block that queues itself again notes how many replies are out each time it runs; the
  // loop runs it between any two reads.
  std::vector<int> counts;  // main thread
  std::function<void()> note = [&] {
    HelperProtocol::flush();
    int count = 0;
    {
      const std::lock_guard lock(mutex);
      count = static_cast<int>(ids.size());
    }
    if (counts.empty() || counts.back() != count) counts.push_back(count);
    if (count == kCommands) {
      platform::RunLoop::main().stop();
      return;
    }
    platform::MainQueue::async(note);
  };
  platform::MainQueue::async(note);

  StandardInputPipe pipe;
  std::thread writer([&] { pipe.write(input); });
  {
    CommandReader reader;
    reader.start();
    platform::RunLoop::main().run();
  }
  writer.join();
  HelperProtocol::flush();
  HelperProtocol::setLineSink([](std::string_view) { return true; });

  // No read runs more lines than one chunk holds; the shortest line is 23 bytes.
  constexpr int kMostLinesPerRead = static_cast<int>(CommandReader::kChunkBytes) / 23 + 1;
  ASSERT_GE(counts.size(), 3u);
  for (std::size_t i = 1; i < counts.size(); ++i) {
    EXPECT_LE(counts[i] - counts[i - 1], kMostLinesPerRead) << "between notes " << i;
  }
  const std::lock_guard lock(mutex);
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kCommands));
  for (int i = 0; i < kCommands; ++i) ASSERT_EQ(ids[i], std::to_string(i));
}

}  // namespace
