// A named thread that runs a run loop of its own until the handle goes. A stop of a loop that is
// not running yet does nothing, so the end is a block performed on the loop.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <utility>

#include "platform/run_loop.h"
#include "platform/thread.h"

// Makes `loop` return from run() as soon as it runs, whether or not it runs yet.
inline void stopWhenRunning(platform::RunLoop& loop) {
  loop.perform(platform::RunLoopMode::commonModes, [] { platform::RunLoop::current()->stop(); });
  loop.wakeUp();
}

class LoopThread {
 public:
  explicit LoopThread(std::string name = "test.loop") {
    auto started = std::make_shared<std::promise<std::shared_ptr<platform::RunLoop>>>();
    auto loop = started->get_future();
    auto ended = std::make_shared<std::promise<void>>();
    ended_ = ended->get_future();
    platform::Thread::detachNew(std::move(name), platform::QualityOfService::userInteractive,
                                [started, ended] {
                                  const auto own = platform::RunLoop::current();
                                  started->set_value(own);
                                  own->run();
                                  ended->set_value();
                                });
    loop_ = loop.get();
  }
  ~LoopThread() { end(); }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  const std::shared_ptr<platform::RunLoop>& loop() const { return loop_; }
  // Stops the loop and waits until the thread has left it.
  void end() {
    if (!ended_.valid()) return;
    stopWhenRunning(*loop_);
    ended_.get();
  }

 private:
  std::shared_ptr<platform::RunLoop> loop_;
  std::future<void> ended_;
};
