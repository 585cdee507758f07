#include "platform/x11/posted_events.h"

#include <chrono>
#include <deque>
#include <mutex>

namespace x11::posted_events {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStaleAfter = std::chrono::seconds(1);

struct Record {
  KeyCode keycode;
  bool down;
  std::int64_t userData;
  Clock::time_point at;
};

struct Records {
  std::mutex mutex;
  std::deque<Record> queue;
};

Records& records() {
  static Records shared;
  return shared;
}

}  // namespace

void expect(KeyCode keycode, bool down, std::int64_t userData) {
  auto& shared = records();
  const std::lock_guard lock(shared.mutex);
  shared.queue.push_back({keycode, down, userData, Clock::now()});
}

std::int64_t claim(KeyCode keycode, bool down) {
  auto& shared = records();
  const std::lock_guard lock(shared.mutex);
  const auto now = Clock::now();
  while (!shared.queue.empty() && now - shared.queue.front().at > kStaleAfter) {
    shared.queue.pop_front();
  }
  for (auto it = shared.queue.begin(); it != shared.queue.end(); ++it) {
    if (it->keycode == keycode && it->down == down) {
      const auto userData = it->userData;
      shared.queue.erase(it);
      return userData;
    }
  }
  return 0;
}

void clear() {
  auto& shared = records();
  const std::lock_guard lock(shared.mutex);
  shared.queue.clear();
}

}  // namespace x11::posted_events
