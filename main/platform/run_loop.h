// Run loops, the main queue, delayed cancellable work and timers.
// Any thread may post to any run loop; a run loop's blocks and timers run only on the
// thread inside its run(). Handles (WorkItem, Timer) are safe to use from any thread.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class RunLoopImpl;

// A cancellable delayed block. Dropping the handle does not cancel the work.
class WorkItem {
 public:
  WorkItem() = default;
  void cancel() const;
  bool isCancelled() const;

 private:
  friend class RunLoop;
  friend class Timer;
  friend class RunLoopImpl;
  struct State;
  explicit WorkItem(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// A repeating timer; destroying or invalidating the handle stops it.
class Timer {
 public:
  Timer() = default;
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  void invalidate();
  bool isValid() const;

 private:
  friend class RunLoop;
  explicit Timer(WorkItem item) : item_(std::move(item)) {}
  WorkItem item_;
};

class RunLoop {
 public:
  // The run loop of the main thread (the one the application runs).
  static RunLoop& main();
  // The calling thread's own run loop, created on first use; others may keep it past the thread.
  static std::shared_ptr<RunLoop> current();

  RunLoop();
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Runs blocks and due timers until stop(); returns at once if stop() came first.
  void run();
  // Makes the innermost run() return; a later run() starts afresh.
  void stop();
  void perform(std::function<void()> block);
  void wakeUp();

  WorkItem after(double seconds, std::function<void()> block);
  Timer every(double interval, std::function<void()> block);

  // Runs the blocks already queued and the timers due now, on the calling thread.
  // Returns how many ran. Used by the manual clock to drive the main loop in tests.
  int runPending();
  // Uptime of the earliest timer that is not cancelled, if any.
  double nextFireTime() const;

 private:
  std::unique_ptr<RunLoopImpl> impl_;
};

// The main queue: blocks run in submission order on the main thread.
namespace MainQueue {
void async(std::function<void()> block);
WorkItem after(double seconds, std::function<void()> block);
}  // namespace MainQueue

}  // namespace platform
