// A serial queue: blocks run one at a time, in submission order, off the caller's thread (on the
// platform on the system's worker threads, not always the same one: nothing is kept per thread).
// async() may be called from any thread and never waits for earlier blocks.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

class SerialQueueImpl;

class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue();  // waits until what is queued has run
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(std::function<void()> block);
  // Blocks until everything submitted before the call has run.
  void drain();

 private:
  std::unique_ptr<SerialQueueImpl> impl_;
};

}  // namespace platform
