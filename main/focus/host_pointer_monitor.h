// HostPointerMonitor: a listen-only session tap of mouse-button presses, on a thread of its own,
// handing each press location to the host input focus observer.
// start and stop may be called from any thread (the observer calls them on the main thread);
// the tap callback runs on the tap thread, the watchdog on the main thread. The monitor owns its
// tap, the tap's source and the watchdog; each tap thread owns its run loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/event_taps.h"
#include "platform/run_loop.h"

class HostPointerMonitor : public std::enable_shared_from_this<HostPointerMonitor> {
 public:
  // Called on the tap thread for every left, right or other button press, with its location in
  // global display coordinates (top-left origin). It must only hand the work on.
  using PointerDown = std::function<void(platform::EventLocation location)>;

  // Left, right and other mouse-down.
  static constexpr platform::EventMask kMouseDownMask =
      platform::eventMaskBit(platform::EventType::leftMouseDown) |
      platform::eventMaskBit(platform::EventType::rightMouseDown) |
      platform::eventMaskBit(platform::EventType::otherMouseDown);
  static_assert(kMouseDownMask == 0x200000A);

  // The process's monitor, reporting to the shared observer; created on first use.
  static HostPointerMonitor& shared();
  static const std::shared_ptr<HostPointerMonitor>& sharedInstance();
  // A monitor of its own, reporting to `onPointerDown`.
  static std::shared_ptr<HostPointerMonitor> create(PointerDown onPointerDown);

  struct Private {
    explicit Private() = default;
  };
  HostPointerMonitor(Private, PointerDown onPointerDown);  // through create
  HostPointerMonitor(const HostPointerMonitor&) = delete;
  HostPointerMonitor& operator=(const HostPointerMonitor&) = delete;

  // Both idempotent. start without accessibility trust is stop.
  void start();
  void stop();

  // Whether a tap is installed now.
  bool isRunning() const;
  // Tap threads started and not yet finished.
  int liveThreads() const;
  // Waits, up to `cap`, until only the wanted thread is alive and its tap is installed (or none
  // is wanted and none is alive); returns whether that happened.
  bool waitUntilSettled(std::chrono::milliseconds cap) const;

 private:
  // Each tap thread is tagged by a generation. The fields a thread registers (its run loop, tap
  // and source) carry its generation, so the clean-up of a thread that a stop and a quick start
  // left behind never clears what a newer thread registered.
  using Generation = std::uint64_t;

  static void tapThreadBody(const std::weak_ptr<HostPointerMonitor>& weakSelf,
                            Generation generation);
  void spawnTapThread(Generation generation);
  void runTapThread(Generation generation);
  // Posts the tap's teardown and the end of the loop to the thread of `generation`.
  void endTapThread(const std::shared_ptr<platform::RunLoop>& loop, Generation generation);
  void teardownTap(Generation generation);
  // Every 2 s on the main loop while wanted: a thread whose tap the system invalidated is
  // replaced by a new one.
  void watchdogTick();
  void handle(platform::EventType type, const platform::Event& event);
  bool isWanted(Generation generation) const;  // with lock_ held
  bool isSettled() const;                      // with lock_ held

  const PointerDown onPointerDown_;

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;  // a thread registered, installed or finished
  std::optional<platform::EventTap> eventTap_;
  std::optional<platform::EventTapSource> runLoopSource_;
  std::shared_ptr<platform::RunLoop> tapRunLoop_;
  Generation registered_ = 0;         // the thread whose loop, tap and source the fields hold
  std::optional<Generation> thread_;  // the newest thread, while it runs
  bool wantsRunning_ = false;
  Generation lastGeneration_ = 0;
  int liveThreads_ = 0;
  platform::Timer watchdog_;
};
