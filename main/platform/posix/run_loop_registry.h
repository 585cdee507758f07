// Every live run loop, so a manual clock step can wake the ones waiting for a timer.
#pragma once

#include <mutex>
#include <set>

namespace platform {
class RunLoopImpl;
}

namespace posix {

class RunLoopRegistry {
 public:
  static RunLoopRegistry& shared();
  void add(platform::RunLoopImpl* loop);
  void remove(platform::RunLoopImpl* loop);
  void wakeAll();

 private:
  std::mutex mutex_;
  std::set<platform::RunLoopImpl*> loops_;
};

}  // namespace posix
