// SystemBar: whether the Dock covers the region the host watches, answered by watch() and then
// reported on every change as a "system-bar" event.
// Main thread only: watch() comes from the dispatcher and sampling runs on a main run loop
// timer that the instance owns. shared() is the helper's instance for the whole process; tests
// make instances of their own.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "geometry/screen_rect.h"
#include "platform/accessibility.h"
#include "platform/run_loop.h"
#include "protocol/command.h"

class SystemBar {
 public:
  struct Occupied {  // the Dock's frame intersects the region; `top` is its top edge
    double top = 0;
    bool operator==(const Occupied&) const = default;  // a NaN top equals nothing
  };
  struct Clear {  // the frame is known and misses the region, or is 1 point thin or less
    bool operator==(const Clear&) const = default;
  };
  struct AssumedOccupied {  // the frame is unavailable
    bool operator==(const AssumedOccupied&) const = default;
  };
  using Occupancy = std::variant<Occupied, Clear, AssumedOccupied>;

  static constexpr double kTimerInterval = 0.033;
  static constexpr std::int64_t kColdEvery = 15;  // cold regions are sampled every 15th tick
  static constexpr double kHotAfterChange = 0.5;  // seconds hot after a reported change
  static constexpr double kHotBand = 200;         // points above the region's bottom
  static constexpr float kDockMessagingTimeout = 0.2f;

  static SystemBar& shared();
  static nlohmann::json payload(const Occupancy& occupancy);

  SystemBar() = default;
  SystemBar(const SystemBar&) = delete;
  SystemBar& operator=(const SystemBar&) = delete;

  // Watches `display` from now on, replacing any earlier region, and returns the payload of its
  // current occupancy. The first call starts the sampling timer; no event is emitted here.
  nlohmann::json watch(const ScreenRect& display);

 private:
  void startTimer();
  void sample();
  bool isHot(const ScreenRect& display) const;
  std::optional<ScreenRect> dockFrame();
  Occupancy classify(const ScreenRect& region);

  std::optional<ScreenRect> watchedDisplay_;
  std::int64_t tick_ = 0;
  std::optional<Occupancy> lastState_;
  std::optional<platform::ax::Element> cachedDock_;
  double lastChangeAt_ = -std::numeric_limits<double>::infinity();
  platform::Timer timer_;  // last: stopped before the state its body reads goes away
  bool timerStarted_ = false;
};

namespace SystemBarCommands {
// "watch-system-bar": "x", "y", "width", "height" (numbers, 0 each).
std::optional<nlohmann::json> watchSystemBar(const Command& command);
}  // namespace SystemBarCommands
