// The run-loop contract, against whichever implementation is built: order, delays, timers,
// modes, and stop as the platform does it. Real time, the loops on threads of their own.
#include "platform/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "loop_thread.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "test_pipe.h"

namespace {

using platform::RunLoop;
using platform::RunLoopMode;

// Journal of what ran, from whichever thread.
class Journal {
 public:
  void add(std::string entry) {
    const std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    const std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Waits on the loop's own thread for everything performed before.
void settle(RunLoop& loop) {
  std::promise<void> done;
  loop.perform(RunLoopMode::commonModes, [&] { done.set_value(); });
  loop.wakeUp();
  done.get_future().wait();
}

TEST(RunLoopContract, PerformedBlocksOfBothModesRunInOrderOnTheLoopsThread) {
  LoopThread thread("contract.loop");
  auto& loop = *thread.loop();
  Journal journal;
  std::promise<std::string> where;
  loop.perform(RunLoopMode::defaultMode, [&] { journal.add("first"); });
  loop.perform(RunLoopMode::commonModes, [&] {
    journal.add("second");
    where.set_value(platform::Thread::currentName());
  });
  loop.perform(RunLoopMode::defaultMode, [&] { journal.add("third"); });
  loop.wakeUp();
  EXPECT_EQ(where.get_future().get(), "contract.loop");
  settle(loop);
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST(RunLoopContract, DelayedWorkFiresInDueOrderNotBeforeItsTimeAndCancelledWorkNever) {
  LoopThread thread;
  auto& loop = *thread.loop();
  Journal journal;
  std::promise<void> last;
  const double start = platform::Clock::uptime();
  std::vector<double> firedAt(2);
  loop.after(0.06, RunLoopMode::commonModes, [&] {
    firedAt[1] = platform::Clock::uptime() - start;
    journal.add("later");
    last.set_value();
  });
  loop.after(0.02, RunLoopMode::defaultMode, [&] {
    firedAt[0] = platform::Clock::uptime() - start;
    journal.add("sooner");
  });
  const auto cancelled =
      loop.after(0.01, RunLoopMode::defaultMode, [&] { journal.add("cancelled"); });
  cancelled.cancel();
  last.get_future().wait();
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"sooner", "later"}));
  EXPECT_GE(firedAt[0], 0.02 - 1e-3);
  EXPECT_GE(firedAt[1], 0.06 - 1e-3);
  EXPECT_TRUE(cancelled.isCancelled());
}

TEST(RunLoopContract, TimersOfBothModesRepeatUntilInvalidated) {
  LoopThread thread;
  auto& loop = *thread.loop();
  std::mutex mutex;
  int common = 0, fallback = 0;
  std::promise<void> enough;
  platform::Timer commonTimer, defaultTimer;
  {
    const std::lock_guard lock(mutex);  // the timers may fire before they are stored
    commonTimer = loop.every(0.005, RunLoopMode::commonModes, [&] {
      const std::lock_guard inner(mutex);
      if (++common == 3 && fallback >= 3) enough.set_value();
    });
    defaultTimer = loop.every(0.005, RunLoopMode::defaultMode, [&] {
      const std::lock_guard inner(mutex);
      if (++fallback == 3 && common >= 3) enough.set_value();
    });
  }
  enough.get_future().wait();
  {
    const std::lock_guard lock(mutex);
    commonTimer.invalidate();
    defaultTimer.invalidate();
  }
  EXPECT_FALSE(commonTimer.isValid());
  settle(loop);
  int seen = 0;
  {
    const std::lock_guard lock(mutex);
    seen = common + fallback;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::lock_guard lock(mutex);
  EXPECT_EQ(common + fallback, seen);
}

TEST(RunLoopContract, AStopBeforeRunIsLostAndAPerformedStopIsNot) {
  std::promise<std::shared_ptr<RunLoop>> made;
  std::promise<void> stopped, go;
  std::promise<bool> timerRan;
  std::thread thread([&] {
    const auto loop = RunLoop::current();
    made.set_value(loop);
    go.get_future().wait();  // the stop below lands while nothing runs
    bool ran = false;
    loop->after(0.02, RunLoopMode::defaultMode, [&] {
      ran = true;
      RunLoop::current()->stop();
    });
    loop->run();
    timerRan.set_value(ran);
    // A stop performed before run() waits for the loop and then ends it.
    stopped.get_future().wait();
    loop->run();
  });
  const auto loop = made.get_future().get();
  loop->stop();
  go.set_value();
  EXPECT_TRUE(timerRan.get_future().get());
  stopWhenRunning(*loop);
  stopped.set_value();
  thread.join();
}

// Gives a loop that should stay quiet the chance to misbehave.
void letTheLoopRun(RunLoop& loop) {
  settle(loop);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  settle(loop);
}

TEST(RunLoopContract, DescriptorSourceReadsEveryByteThenEndOfFileOnceRemovedInsideItsCallBack) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
  };
  const std::vector<Case> cases = {
      {"end of file alone", {}},
      {"one write", {"abc"}},
      {"writes that may arrive in one read or several", {"first;", "second;", "third"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    LoopThread thread("contract.source");
    auto& loop = *thread.loop();
    Pipe pipe;
    std::string received;  // the loop's thread only until settled
    int endsSeen = 0;
    std::atomic<int> callBacks{0};
    std::promise<std::string> where;
    std::promise<void> ended;
    platform::DescriptorSource source;
    // Made on the loop's thread, so the call-back that removes it never races its assignment.
    loop.perform(RunLoopMode::commonModes, [&] {
      source = loop.watchReadable(pipe.readEnd(), RunLoopMode::defaultMode, [&] {
        if (callBacks.fetch_add(1) == 0) where.set_value(platform::Thread::currentName());
        char chunk[4];
        const auto got = ::read(pipe.readEnd(), chunk, sizeof chunk);
        if (got > 0) {
          received.append(chunk, static_cast<std::size_t>(got));
          return;
        }
        ++endsSeen;
        source.invalidate();
        EXPECT_FALSE(source.isValid());
        ended.set_value();
      });
    });
    loop.wakeUp();
    for (const auto& bytes : test.writes) pipe.write(bytes);
    pipe.closeWrite();
    EXPECT_EQ(where.get_future().get(), "contract.source");
    ended.get_future().wait();
    const int seen = callBacks.load();
    letTheLoopRun(loop);  // the pipe stays at end of file: a live source would fire again
    EXPECT_EQ(callBacks.load(), seen);
    std::string all;
    for (const auto& bytes : test.writes) all += bytes;
    EXPECT_EQ(received, all);
    EXPECT_EQ(endsSeen, 1);
  }
}

// A regular file and /dev/null cannot be waited on, yet are always readable: a helper started
// with its commands in a file, or with no input at all, must read them and reach the end.
TEST(RunLoopContract, DescriptorSourceOnAFileOrDevNullReadsItToTheEnd) {
  char path[] = "/tmp/run-loop-source-XXXXXX";
  const int made = ::mkstemp(path);
  ASSERT_GE(made, 0);
  const std::string content = "{\"cmd\":\"context\"}\n";
  ASSERT_EQ(::write(made, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(made);
  struct Case {
    const char* path;
    std::string expected;
  };
  for (const auto& test : {Case{path, content}, Case{"/dev/null", ""}}) {
    SCOPED_TRACE(test.path);
    const int fd = ::open(test.path, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    LoopThread thread("contract.file");
    auto& loop = *thread.loop();
    std::string received;
    std::promise<void> ended;
    platform::DescriptorSource source;
    loop.perform(RunLoopMode::commonModes, [&] {
      source = loop.watchReadable(fd, RunLoopMode::defaultMode, [&] {
        char chunk[8];
        const auto got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
          received.append(chunk, static_cast<std::size_t>(got));
          return;
        }
        source.invalidate();
        ended.set_value();
      });
    });
    loop.wakeUp();
    EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    letTheLoopRun(loop);
    EXPECT_EQ(received, test.expected);
    ::close(fd);
  }
  ::unlink(path);
}

TEST(RunLoopContract, ARemovedSourceWhoseCallBackIsPendingNeverRuns) {
  LoopThread thread;
  auto& loop = *thread.loop();
  // Both pipes readable before either source is added, and never drained: both call-backs are
  // due in the same pass, and whichever runs first removes both.
  Pipe first, second;
  first.write("x");
  second.write("x");
  std::atomic<int> callBacks{0};
  platform::DescriptorSource sources[2];
  loop.perform(RunLoopMode::commonModes, [&] {
    auto removeBoth = [&] {
      callBacks.fetch_add(1);
      sources[0].invalidate();
      sources[1].invalidate();
    };
    sources[0] = loop.watchReadable(first.readEnd(), RunLoopMode::commonModes, removeBoth);
    sources[1] = loop.watchReadable(second.readEnd(), RunLoopMode::commonModes, removeBoth);
  });
  loop.wakeUp();
  letTheLoopRun(loop);
  EXPECT_EQ(callBacks.load(), 1);
}

TEST(RunLoopContract, NoCallBackAfterAnotherThreadsRemovalAndOneLoopPass) {
  LoopThread thread;
  auto& loop = *thread.loop();
  Pipe pipe;
  pipe.write("never read");  // readable on every pass until removed
  std::atomic<int> callBacks{0};
  std::promise<void> fired;
  auto source = loop.watchReadable(pipe.readEnd(), RunLoopMode::defaultMode, [&] {
    if (callBacks.fetch_add(1) == 2) fired.set_value();
  });
  loop.wakeUp();
  fired.get_future().wait();
  source.invalidate();
  EXPECT_FALSE(source.isValid());
  settle(loop);  // a call-back already under way when invalidate() ran has ended by now
  const int seen = callBacks.load();
  letTheLoopRun(loop);
  EXPECT_EQ(callBacks.load(), seen);
}

TEST(RunLoopContract, WorkPerformedByACallBackRunsBeforeTheSourcesNextCallBack) {
  LoopThread thread;
  auto& loop = *thread.loop();
  Pipe pipe;
  pipe.write("never read");
  Journal journal;
  std::promise<void> done;
  int calls = 0;  // the loop's thread
  platform::DescriptorSource source;
  loop.perform(RunLoopMode::commonModes, [&] {
    source = loop.watchReadable(pipe.readEnd(), RunLoopMode::defaultMode, [&] {
      journal.add("readable");
      if (++calls == 1) {
        loop.perform(RunLoopMode::defaultMode, [&] { journal.add("block"); });
        return;
      }
      source.invalidate();
      done.set_value();
    });
  });
  loop.wakeUp();
  done.get_future().wait();
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"readable", "block", "readable"}));
}

TEST(RunLoopContract, ASourceOnADescriptorNumberReusedAfterAnotherSourcesRemovalFires) {
  LoopThread thread;
  auto& loop = *thread.loop();
  std::atomic<int> oldCallBacks{0};
  auto first = std::make_unique<Pipe>();
  const int number = first->readEnd();
  auto old =
      loop.watchReadable(number, RunLoopMode::defaultMode, [&] { oldCallBacks.fetch_add(1); });
  letTheLoopRun(loop);  // the loop has waited on the first pipe
  old.invalidate();
  first.reset();
  Pipe second;  // the lowest free number: the one just closed
  ASSERT_EQ(second.readEnd(), number);
  std::promise<void> fired;
  std::atomic<int> newCallBacks{0};
  auto source = loop.watchReadable(second.readEnd(), RunLoopMode::defaultMode, [&] {
    char byte = 0;
    (void)!::read(second.readEnd(), &byte, 1);
    if (newCallBacks.fetch_add(1) == 0) fired.set_value();
  });
  loop.wakeUp();
  second.write("x");
  EXPECT_EQ(fired.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  source.invalidate();
  settle(loop);
  EXPECT_EQ(oldCallBacks.load(), 0);
}

}  // namespace
