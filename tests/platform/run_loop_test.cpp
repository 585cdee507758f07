#include "platform/run_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "loop_thread.h"
#include "platform/clock.h"
#include "platform/sim/manual_time.h"
#include "platform/posix/run_loop_testing.h"
#include "test_pipe.h"

namespace {

namespace MainQueue = platform::MainQueue;
using platform::RunLoop;

class ManualMainLoop : public testing::Test {
 protected:
  void SetUp() override { sim::ManualTime::enable(); }
  void TearDown() override {
    sim::ManualTime::advance(3600);  // drain whatever a failing test left behind
    sim::ManualTime::disable();
  }
};

TEST_F(ManualMainLoop, DelayedWorkRunsAtItsDueTimeInOrder) {
  std::vector<std::pair<std::string, double>> ran;
  const double start = platform::Clock::uptime();
  auto record = [&](std::string name) {
    return [&ran, name, start] { ran.emplace_back(name, platform::Clock::uptime() - start); };
  };
  MainQueue::after(0.35, record("restore"));
  MainQueue::after(0.02, record("refresh"));
  MainQueue::async(record("now"));
  const auto cancelled = MainQueue::after(0.1, record("cancelled"));
  cancelled.cancel();

  sim::ManualTime::advance(0.3);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0].first, "now");
  EXPECT_EQ(ran[1].first, "refresh");
  EXPECT_NEAR(ran[1].second, 0.02, 1e-9);
  sim::ManualTime::advance(0.05);
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[2].first, "restore");
  EXPECT_NEAR(ran[2].second, 0.35, 1e-9);
  EXPECT_TRUE(cancelled.isCancelled());
}

TEST_F(ManualMainLoop, WorkScheduledByWorkFiresWithinTheSameAdvance) {
  std::vector<double> times;
  const double start = platform::Clock::uptime();
  MainQueue::after(0.02, [&] {
    times.push_back(platform::Clock::uptime() - start);
    MainQueue::after(0.14, [&] { times.push_back(platform::Clock::uptime() - start); });
  });
  sim::ManualTime::advance(0.2);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_NEAR(times[1], 0.16, 1e-9);
}

TEST_F(ManualMainLoop, RepeatingTimerFiresEveryIntervalUntilReleased) {
  int ticks = 0;
  {
    const auto timer =
        RunLoop::main().every(0.033, platform::RunLoopMode::commonModes, [&] { ++ticks; });
    sim::ManualTime::advance(0.033 * 15 + 0.001);
    EXPECT_EQ(ticks, 15);
  }
  sim::ManualTime::advance(1.0);
  EXPECT_EQ(ticks, 15);
}

TEST_F(ManualMainLoop, MovedTimerKeepsRunningAndReassignmentStopsTheOld) {
  int a = 0, b = 0;
  platform::Timer held =
      RunLoop::main().every(0.1, platform::RunLoopMode::commonModes, [&] { ++a; });
  platform::Timer moved = std::move(held);
  EXPECT_FALSE(held.isValid());
  sim::ManualTime::advance(0.1);
  EXPECT_EQ(a, 1);
  moved = RunLoop::main().every(0.1, platform::RunLoopMode::commonModes, [&] { ++b; });
  sim::ManualTime::advance(0.1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
}

TEST_F(ManualMainLoop, TrackingHoldsDefaultModeWorkAndRunsCommonModeWork) {
  std::vector<std::string> ran;
  const auto common = RunLoop::main().every(0.033, platform::RunLoopMode::commonModes,
                                            [&] { ran.push_back("common"); });
  const auto fallback = RunLoop::main().every(2.0, platform::RunLoopMode::defaultMode,
                                              [&] { ran.push_back("default"); });
  posix::RunLoopTesting::setMainTracking(true);
  RunLoop::main().perform(platform::RunLoopMode::defaultMode, [&] { ran.push_back("block"); });
  MainQueue::async([&] { ran.push_back("main queue"); });
  sim::ManualTime::advance(2.0 + 0.001);
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "common"), 60);
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "main queue"), 1);
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "default"), 0);
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "block"), 0);

  // The overdue timer fires once when the tracking ends, then keeps its interval.
  ran.clear();
  posix::RunLoopTesting::setMainTracking(false);
  sim::ManualTime::runPending();
  EXPECT_EQ(ran, (std::vector<std::string>{"block", "default"}));
  sim::ManualTime::advance(2.0);
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "default"), 2);
}

// As a CFRunLoopTimer: a repeating timer held up past several of its times fires once, then
// goes on at its own scheduled times, not an interval after the late firing.
TEST_F(ManualMainLoop, ALateTimerFiresOnceAndKeepsItsSchedule) {
  std::vector<double> fired;
  const double start = platform::Clock::uptime();
  const auto timer = RunLoop::main().every(1.0, platform::RunLoopMode::defaultMode, [&] {
    fired.push_back(platform::Clock::uptime() - start);
  });
  posix::RunLoopTesting::setMainTracking(true);  // holds default-mode timers back
  sim::ManualTime::advance(3.5);
  posix::RunLoopTesting::setMainTracking(false);
  sim::ManualTime::runPending();
  EXPECT_NEAR(posix::RunLoopTesting::nextFireTime(RunLoop::main()) - start, 4.0, 1e-9);
  sim::ManualTime::advance(1.6);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_NEAR(fired[0], 3.5, 1e-9);
  EXPECT_NEAR(fired[1], 4.0, 1e-9);
  EXPECT_NEAR(fired[2], 5.0, 1e-9);
}

// Each call-back reads one byte, so a pipe holding "ab" makes two call-backs.
std::function<void()> readOneByte(const Pipe& pipe, std::vector<std::string>& ran,
                                  std::string name) {
  return [&pipe, &ran, name] {
    char byte = 0;
    if (::read(pipe.readEnd(), &byte, 1) == 1) ran.push_back(name + " " + byte);
  };
}

TEST_F(ManualMainLoop, TrackingHoldsDefaultModeSourcesAndTheManualClockPollsThem) {
  Pipe common, fallback;
  std::vector<std::string> ran;
  const auto commonSource = RunLoop::main().watchReadable(
      common.readEnd(), platform::RunLoopMode::commonModes, readOneByte(common, ran, "common"));
  const auto defaultSource =
      RunLoop::main().watchReadable(fallback.readEnd(), platform::RunLoopMode::defaultMode,
                                    readOneByte(fallback, ran, "default"));
  sim::ManualTime::runPending();
  EXPECT_TRUE(ran.empty());

  common.write("a");
  fallback.write("b");
  posix::RunLoopTesting::setMainTracking(true);
  sim::ManualTime::runPending();
  EXPECT_EQ(ran, (std::vector<std::string>{"common a"}));

  posix::RunLoopTesting::setMainTracking(false);
  sim::ManualTime::runPending();
  EXPECT_EQ(ran, (std::vector<std::string>{"common a", "default b"}));
}

TEST_F(ManualMainLoop, BlocksAndDueTimersRunBetweenTwoCallBacksOfASource) {
  Pipe pipe;
  pipe.write("ab");
  std::vector<std::string> ran;
  const auto read = readOneByte(pipe, ran, "read");
  const auto source =
      RunLoop::main().watchReadable(pipe.readEnd(), platform::RunLoopMode::commonModes, [&] {
        read();
        if (ran.size() > 1) return;
        MainQueue::after(0, [&] { ran.push_back("timer"); });
        MainQueue::async([&] { ran.push_back("block"); });
      });
  sim::ManualTime::runPending();
  EXPECT_EQ(ran, (std::vector<std::string>{"read a", "block", "timer", "read b"}));
}

// The helper drains the pasteboard's requests with a nested runPending while a command runs,
// inside standard input's call-back: the next command must not start inside this one.
TEST_F(ManualMainLoop, ALoopRunInsideACallBackDoesNotCallItAgain) {
  Pipe pipe;
  pipe.write("ab");
  std::vector<std::string> ran;
  int depth = 0;
  int deepest = 0;
  const auto read = readOneByte(pipe, ran, "read");
  const auto source =
      RunLoop::main().watchReadable(pipe.readEnd(), platform::RunLoopMode::commonModes, [&] {
        deepest = std::max(deepest, ++depth);
        read();
        MainQueue::async([&] { ran.push_back("nested block"); });
        sim::ManualTime::runPending();
        --depth;
      });
  sim::ManualTime::runPending();
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(ran, (std::vector<std::string>{"read a", "nested block", "read b", "nested block"}));
}

// The real readiness wait: a loop asleep with no timer wakes for bytes, and for a block.
TEST(ThreadRunLoop, ASleepingLoopWakesForBytesAndForPerformedWork) {
  LoopThread thread;
  auto& loop = *thread.loop();
  Pipe pipe;
  std::promise<char> got;
  std::promise<void> performed;
  const auto source = loop.watchReadable(pipe.readEnd(), platform::RunLoopMode::defaultMode, [&] {
    char byte = 0;
    if (::read(pipe.readEnd(), &byte, 1) == 1) got.set_value(byte);
  });
  loop.perform(platform::RunLoopMode::defaultMode, [&] { performed.set_value(); });
  loop.wakeUp();
  performed.get_future().wait();
  pipe.write("z");
  EXPECT_EQ(got.get_future().get(), 'z');
  std::promise<void> performedAgain;  // lands while the loop waits on the pipe again
  loop.perform(platform::RunLoopMode::defaultMode, [&] { performedAgain.set_value(); });
  loop.wakeUp();
  performedAgain.get_future().wait();
}

// A stop of a loop that is not running does nothing; only a block performed on the loop ends a
// run that has not started yet.
TEST(ThreadRunLoop, StopBeforeRunIsLostAndAPerformedStopIsNot) {
  const auto loop = posix::RunLoopTesting::make();
  loop->stop();
  bool fired = false;
  loop->after(0.01, platform::RunLoopMode::defaultMode, [&] {
    fired = true;
    loop->stop();
  });
  loop->run();
  EXPECT_TRUE(fired);  // the earlier stop did not end this run

  loop->perform(platform::RunLoopMode::commonModes, [&] { loop->stop(); });
  loop->run();  // would hang if the performed stop were lost
}

}  // namespace
