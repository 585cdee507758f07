// A short spin before sleeping: when the next block is already on its way (a command's reply
// right behind it), it saves a futex sleep and wake-up on the keyboard and reply paths.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace posix {

inline bool spinUntilChanged(const std::atomic<std::uint64_t>& counter, std::uint64_t seen) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  do {
    for (int i = 0; i < 64; ++i) {
      if (counter.load(std::memory_order_acquire) != seen) return true;
    }
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

}  // namespace posix
