// Run loops, the main queue, delayed cancellable work and timers.
// Any thread may post to any run loop; a run loop's blocks and timers run only on the
// thread inside its run(). Handles (WorkItem, Timer) are safe to use from any thread.
//
// A run loop runs in one mode at a time, and a block, timer or source runs only while its loop
// runs in a mode it was added to. A thread's own run() uses the default mode; the main loop
// switches to the event-tracking mode while a menu or a drag is tracking.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class RunLoopImpl;

// The modes work is added in.
enum class RunLoopMode {
  defaultMode,  // kCFRunLoopDefaultMode: waits while the main loop tracks a menu or a drag
  commonModes,  // kCFRunLoopCommonModes: the default and the event-tracking modes
};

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

// A repeating timer; destroying or invalidating the handle stops it (CFRunLoopTimerInvalidate).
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
  friend class RunLoopImpl;
  explicit Timer(WorkItem item) : item_(std::move(item)) {}
  WorkItem item_;
};

// A descriptor watched for reading (a CFFileDescriptor's read call-back). Destroying or
// invalidating the handle removes it. On the loop's thread no call-back runs once invalidate()
// returns, also when it is called from inside the call-back or while a call-back is pending;
// from another thread a call-back already running may still finish. The descriptor is never
// closed by the source.
class DescriptorSource {
 public:
  DescriptorSource() = default;
  DescriptorSource(DescriptorSource&&) noexcept = default;
  DescriptorSource& operator=(DescriptorSource&& other) noexcept;
  DescriptorSource(const DescriptorSource&) = delete;
  DescriptorSource& operator=(const DescriptorSource&) = delete;
  ~DescriptorSource();

  void invalidate();
  bool isValid() const;

 private:
  friend class RunLoop;
  friend class RunLoopImpl;
  struct State;
  explicit DescriptorSource(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// A CFRunLoopRef, retained. Only main(), current() and the implementation make one.
class RunLoop {
 public:
  class Key {
    friend class RunLoopImpl;
    Key() = default;
  };
  RunLoop(Key, std::unique_ptr<RunLoopImpl> impl);

  // CFRunLoopGetMain: the run loop of the main thread (the one the application runs).
  static RunLoop& main();
  // CFRunLoopGetCurrent: the calling thread's own run loop, created on first use; others may
  // keep it past the thread.
  static std::shared_ptr<RunLoop> current();

  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // CFRunLoopRun: runs blocks, sources and due timers in the default mode until stop().
  // Call it only on the loop's own thread. On the platform it also returns once the mode holds
  // no source, timer or block at all (kCFRunLoopRunFinished), so a thread that must stay in it
  // keeps a source or a timer added while it runs.
  void run();
  // CFRunLoopStop: makes the innermost run() return. On a loop that is not running it does
  // nothing, and a later run() runs as usual. To stop a loop whatever it is doing, perform a
  // block that calls stop() and wake the loop: the block runs as soon as the loop runs.
  void stop();
  // CFRunLoopPerformBlock: the block runs, in order, the next time the loop runs in `mode`;
  // a sleeping loop needs wakeUp() to notice it.
  void perform(RunLoopMode mode, std::function<void()> block);
  // CFRunLoopWakeUp.
  void wakeUp();

  // A one-shot CFRunLoopTimer added to this loop in `mode` (CFRunLoopAddTimer).
  WorkItem after(double seconds, RunLoopMode mode, std::function<void()> block);
  // A repeating CFRunLoopTimer (CFRunLoopTimerCreateWithHandler) added in `mode`. It keeps the
  // schedule it started with: a timer that falls behind fires once, and then at the first of
  // its scheduled times (start + n * interval) that is still ahead, not an interval from now.
  Timer every(double interval, RunLoopMode mode, std::function<void()> block);
  // Calls `onReadable` on the loop's thread, in `mode`, whenever `descriptor` is readable; end
  // of file and errors count as readable. It fires again while bytes remain, so a call-back
  // that reads once and returns lets the loop's other work run between two reads. The
  // descriptor must stay open while the source is valid.
  DescriptorSource watchReadable(int descriptor, RunLoopMode mode,
                                 std::function<void()> onReadable);

 private:
  friend class RunLoopImpl;
  std::unique_ptr<RunLoopImpl> impl_;
};

// The main queue (dispatch_get_main_queue): blocks run in submission order on the main thread,
// in the main loop's common modes, so they also run while a menu is tracking.
namespace MainQueue {
// dispatch_async.
void async(std::function<void()> block);
// dispatch_after with a DispatchWorkItem.
WorkItem after(double seconds, std::function<void()> block);
}  // namespace MainQueue

}  // namespace platform
