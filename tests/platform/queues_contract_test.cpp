// The main queue, serial queues, named threads and the clock, against whichever implementation
// is built. The main loop runs on the test's own (main) thread, in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/run_loop.h"
#include "platform/serial_queue.h"
#include "platform/thread.h"

namespace {

using platform::RunLoop;
namespace MainQueue = platform::MainQueue;

// Runs the main loop on this (the main) thread until `done` is set on it.
void runMainLoopUntil(const bool& done) {
  // A timer keeps the loop's mode from running empty while it waits.
  const auto keepAlive = RunLoop::main().every(0.01, platform::RunLoopMode::commonModes, [&done] {
    if (done) RunLoop::main().stop();
  });
  while (!done) RunLoop::main().run();
}

TEST(MainQueueContract, BlocksAndDelayedWorkRunInOrderOnTheMainThread) {
  ASSERT_TRUE(platform::Thread::isMainThread());
  std::vector<std::string> ran;  // main thread only
  bool onMain = true;
  bool done = false;
  auto record = [&](std::string name) {
    return [&, name] {
      onMain = onMain && platform::Thread::isMainThread();
      ran.push_back(name);
    };
  };
  MainQueue::after(0.04, [&] {
    record("later")();
    done = true;
    RunLoop::main().stop();
  });
  MainQueue::after(0.01, record("sooner"));
  MainQueue::after(0.005, record("cancelled")).cancel();
  std::thread([&] { MainQueue::async(record("from another thread")); }).join();
  MainQueue::async(record("now"));
  runMainLoopUntil(done);
  EXPECT_EQ(ran, (std::vector<std::string>{"from another thread", "now", "sooner", "later"}));
  EXPECT_TRUE(onMain);
}

TEST(SerialQueueContract, BlocksRunOneAtATimeInOrderOffTheCallersThread) {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  int running = 0, overlap = 0;
  {
    platform::SerialQueue queue("com.kestrio.app.contract");
    for (int i = 0; i < 50; ++i) {
      queue.async([&, i] {
        {
          const std::lock_guard lock(mutex);
          if (++running > 1) ++overlap;
          order.push_back(i);
          threads.push_back(std::this_thread::get_id());
        }
        const std::lock_guard lock(mutex);
        --running;
      });
    }
    queue.drain();
    const std::lock_guard lock(mutex);
    EXPECT_EQ(order.size(), 50u);
  }
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(overlap, 0);
  for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(ThreadContract, DetachedThreadsCarryTheirNameAndQualityOfService) {
  std::promise<std::pair<std::string, platform::QualityOfService>> seen;
  std::promise<bool> main;
  platform::Thread::detachNew(
      "com.kestrio.app.contract.thread", platform::QualityOfService::userInteractive, [&] {
        main.set_value(platform::Thread::isMainThread());
        seen.set_value(
            {platform::Thread::currentName(), platform::Thread::currentQualityOfService()});
      });
  EXPECT_FALSE(main.get_future().get());
  EXPECT_EQ(seen.get_future().get(),
            (std::pair<std::string, platform::QualityOfService>{
                "com.kestrio.app.contract.thread", platform::QualityOfService::userInteractive}));
  EXPECT_TRUE(platform::Thread::isMainThread());
}

TEST(ClockContract, UptimeNeverGoesBackAndMovesWithRealTime) {
  const double start = platform::Clock::uptime();
  EXPECT_GT(start, 0);
  double last = start;
  for (int i = 0; i < 1000; ++i) {
    const double now = platform::Clock::uptime();
    EXPECT_GE(now, last);
    last = now;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(platform::Clock::uptime() - start, 0.019);
}

}  // namespace
