// While a key tap's callback decides on a grabbed key, the whole keyboard is frozen. A callback
// that is slow to answer would stall all typing; after about 200 ms the watchdog replays the key
// to the focused window itself, as the callback's pass would, and the late answer no longer
// matters. It runs on a thread of its own and answers over the tap's connection, which Xlib's
// thread locks make safe. arm and disarm: the tap's thread.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace x11 {

class FrozenKeyWatchdog {
 public:
  static constexpr std::chrono::milliseconds kDefaultDelay{200};

  explicit FrozenKeyWatchdog(std::chrono::milliseconds delay = kDefaultDelay);
  FrozenKeyWatchdog(const FrozenKeyWatchdog&) = delete;
  FrozenKeyWatchdog& operator=(const FrozenKeyWatchdog&) = delete;
  ~FrozenKeyWatchdog();

  // `display`'s grab froze the keyboard on the key of `time`. The display stays open until
  // disarm() returns.
  void arm(::Display* display, ::Time time);
  // Whether the watchdog replayed the key before the answer came.
  bool disarm();

 private:
  void run(const std::stop_token& stop);

  const std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  struct Frozen {
    ::Display* display;
    ::Time time;
    std::chrono::steady_clock::time_point deadline;
  };
  std::optional<Frozen> frozen_;
  bool replayed_ = false;
  std::jthread thread_;  // last: it starts once the fields above exist
};

}  // namespace x11
