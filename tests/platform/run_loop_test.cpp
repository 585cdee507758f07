#include "platform/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/clock.h"
#include "platform/sim/manual_time.h"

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
    const auto timer = RunLoop::main().every(0.033, [&] { ++ticks; });
    sim::ManualTime::advance(0.033 * 15 + 0.001);
    EXPECT_EQ(ticks, 15);
  }
  sim::ManualTime::advance(1.0);
  EXPECT_EQ(ticks, 15);
}

TEST_F(ManualMainLoop, MovedTimerKeepsRunningAndReassignmentStopsTheOld) {
  int a = 0, b = 0;
  platform::Timer held = RunLoop::main().every(0.1, [&] { ++a; });
  platform::Timer moved = std::move(held);
  EXPECT_FALSE(held.isValid());
  sim::ManualTime::advance(0.1);
  EXPECT_EQ(a, 1);
  moved = RunLoop::main().every(0.1, [&] { ++b; });
  sim::ManualTime::advance(0.1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
}

TEST(ThreadRunLoop, RunsPerformedBlocksUntilStopped) {
  std::promise<std::shared_ptr<RunLoop>> loopPromise;
  std::atomic<int> ran{0};
  std::thread thread([&] {
    loopPromise.set_value(RunLoop::current());
    RunLoop::current()->run();
  });
  const auto loop = loopPromise.get_future().get();
  std::promise<std::thread::id> where;
  loop->perform([&] {
    ++ran;
    where.set_value(std::this_thread::get_id());
  });
  EXPECT_EQ(where.get_future().get(), thread.get_id());
  loop->stop();
  thread.join();
  EXPECT_EQ(ran.load(), 1);
}

TEST(ThreadRunLoop, StopBeforeRunMakesTheNextRunReturnAtOnce) {
  RunLoop loop;
  loop.stop();
  loop.run();  // would hang if the stop were lost
  SUCCEED();
}

TEST(ThreadRunLoop, RealTimeTimerWakesTheLoop) {
  RunLoop loop;
  const auto item = loop.after(0.01, [&] { loop.stop(); });
  loop.run();
  EXPECT_TRUE(item.isCancelled());  // a fired one-shot item reads as done
}

}  // namespace
