// A serial dispatch queue. Its blocks run on the system's worker threads, one at a time.
#include "platform/serial_queue.h"

#include <dispatch/dispatch.h>

namespace platform {

class SerialQueueImpl {
 public:
  explicit SerialQueueImpl(const std::string& label)
      : queue(dispatch_queue_create(label.c_str(), DISPATCH_QUEUE_SERIAL)) {}
  dispatch_queue_t const queue;
};

SerialQueue::SerialQueue(std::string label) : impl_(std::make_unique<SerialQueueImpl>(label)) {}

// What is queued runs before the queue goes; the queue has no thread of its own to join, and is
// released by ARC.
SerialQueue::~SerialQueue() { drain(); }

void SerialQueue::async(std::function<void()> block) {
  dispatch_async(impl_->queue, ^{
    block();
  });
}

void SerialQueue::drain() {
  dispatch_sync(impl_->queue, ^{
                });
}

}  // namespace platform
