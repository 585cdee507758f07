// Helpers of the keyboard tests: protocol lines recorded with a way to wait for one, and
// synthetic key events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "keyboard/key_code_table.h"
#include "platform/sim/event_taps.h"
#include "protocol/helper_protocol.h"

// Records every protocol line from construction on; lines arrive on the write queue.
class OutputRecorder {
 public:
  OutputRecorder() {
    HelperProtocol::setLineSink([this](std::string_view line) {
      {
        const std::lock_guard lock(mutex_);
        messages_.push_back(nlohmann::json::parse(line));
      }
      arrived_.notify_all();
      return true;
    });
  }
  ~OutputRecorder() {
    HelperProtocol::flush();
    HelperProtocol::setLineSink([](std::string_view) { return true; });
  }
  OutputRecorder(const OutputRecorder&) = delete;
  OutputRecorder& operator=(const OutputRecorder&) = delete;

  std::vector<nlohmann::json> messages() {
    HelperProtocol::flush();
    const std::lock_guard lock(mutex_);
    return messages_;
  }
  void clear() {
    HelperProtocol::flush();
    const std::lock_guard lock(mutex_);
    messages_.clear();
  }
  // Waits for lines emitted from other threads (the tap thread), up to `cap`.
  bool waitFor(const std::function<bool(const std::vector<nlohmann::json>&)>& predicate,
               std::chrono::milliseconds cap = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, cap, [&] { return predicate(messages_); });
  }

  // The "state" of each "key-monitor" event, in order.
  std::vector<std::string> states() {
    std::vector<std::string> found;
    for (const auto& m : messages()) {
      if (m["type"] == "key-monitor") found.push_back(m["state"]);
    }
    return found;
  }
  // The "pressed" list of each "keys" event, in order.
  std::vector<std::vector<std::string>> keys() {
    std::vector<std::vector<std::string>> found;
    for (const auto& m : messages()) {
      if (m["type"] == "keys") found.push_back(m["pressed"]);
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<nlohmann::json> messages_;
};

inline bool hasState(const std::vector<nlohmann::json>& messages, const std::string& state) {
  for (const auto& m : messages) {
    if (m["type"] == "key-monitor" && m["state"] == state) return true;
  }
  return false;
}

inline platform::EventRecord keyEvent(platform::EventType type, std::int64_t code,
                                      platform::EventFlags flags = 0, bool autorepeat = false) {
  platform::EventRecord record;
  record.type = type;
  record.keyCode = code;
  record.flags = flags;
  record.autorepeat = autorepeat ? 1 : 0;
  return record;
}

// The flag bit of a modifier key code.
inline platform::EventFlags flagOf(std::int64_t code) {
  const auto modifier = KeyCodeTable::modifier(code);
  return modifier ? modifier->flagBit : 0;
}
