#include "platform/serial_queue.h"

#include "platform/posix/spin.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace platform {

class SerialQueueImpl {
 public:
  explicit SerialQueueImpl(std::string name) : label(std::move(name)) {
    worker = std::thread([this] { work(); });
  }

  ~SerialQueueImpl() {
    {
      const std::lock_guard lock(mutex);
      closing = true;
    }
    cv.notify_all();
    worker.join();
  }

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (blocks.empty() && !closing) {
        const std::uint64_t seen = posted.load();
        lock.unlock();
        posix::spinUntilChanged(posted, seen);
        lock.lock();
      }
      cv.wait(lock, [this] { return closing || !blocks.empty(); });
      if (blocks.empty()) return;
      auto block = std::move(blocks.front());
      blocks.pop_front();
      lock.unlock();
      block();
      block = nullptr;
      lock.lock();
    }
  }

  std::string label;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> blocks;
  std::atomic<std::uint64_t> posted{0};
  bool closing = false;
  std::thread worker;
};

SerialQueue::SerialQueue(std::string label)
    : impl_(std::make_unique<SerialQueueImpl>(std::move(label))) {}

SerialQueue::~SerialQueue() = default;

void SerialQueue::async(std::function<void()> block) {
  // Notified under the lock: a caller on a short-lived thread (a platform callback) then
  // finishes with the queue before the worker takes its block, so the queue's destruction at
  // exit is ordered after it.
  const std::lock_guard lock(impl_->mutex);
  impl_->blocks.push_back(std::move(block));
  ++impl_->posted;
  impl_->cv.notify_one();
}

void SerialQueue::drain() {
  std::promise<void> done;
  auto finished = done.get_future();
  async([&done] { done.set_value(); });
  finished.wait();
}

}  // namespace platform
