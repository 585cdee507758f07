// KeyMonitor: a global keyboard tap on a thread of its own, and the binding policy that decides
// for each key event which held keys the host is told about and whether the event is swallowed.
// start, stop, the watchdog, the trust check and the commands run on the main thread; handle and
// the per-event policy on the tap thread. The monitor owns its tap, the tap's source and the
// timers.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/event_taps.h"
#include "platform/run_loop.h"
#include "platform/strict_timer.h"

class KeyMonitor : public std::enable_shared_from_this<KeyMonitor> {
 public:
  using KeySet = std::set<std::string, std::less<>>;
  using CodeSet = std::set<std::int64_t>;

  // The policy fields, reached only through withPolicyState, under the monitor's lock.
  struct PolicyState {
    KeySet boundKeys;                      // every name of every binding
    std::vector<KeySet> capturedBindings;  // also picks the tap's mode when it is created
    bool captureMode = false;              // every named key reported, nothing swallowed
    bool observeReturn = false;            // Return and KeypadEnter reported by name
    KeySet pressedKeys;                    // held keys reported by name
    CodeSet otherPressedKeyCodes;          // held keys reported only as the other-key name
    CodeSet swallowedKeyCodes;             // swallowed presses whose release is to come
    bool globeFollowUpPending = false;     // the next Globe key-down is to be swallowed
    KeySet lastBroadcast;                  // the pressed set of the last "keys" event
  };

  struct Options {
    // How long start waits for the tap thread to install its tap.
    std::chrono::milliseconds startTimeout{2000};
  };

  // The process's monitor, created on first use and never destroyed.
  static KeyMonitor& shared();
  // A monitor of its own (the shared one is made the same way).
  static std::shared_ptr<KeyMonitor> create();
  static std::shared_ptr<KeyMonitor> create(Options options);

  struct Private {
    explicit Private() = default;
  };
  KeyMonitor(Private, Options options);  // through create
  KeyMonitor(const KeyMonitor&) = delete;
  KeyMonitor& operator=(const KeyMonitor&) = delete;
  ~KeyMonitor();

  // Main thread. start returns whether a tap is installed; a running tap keeps its mode.
  bool start();
  void stop();
  bool isRunning() const;  // any thread

  // setBindings and resetPressedKeys from the main thread, handle from the tap thread; the
  // other operations from either.
  void setBindings(const std::vector<std::vector<std::string>>& bindings);
  void resetPressedKeys();
  // Returns whether the event is to be swallowed.
  bool handle(platform::EventType type, const platform::Event& event);
  void recordKey(std::optional<std::string_view> name, std::int64_t keyCode, bool isDown);
  bool swallowIfComplete(std::int64_t keyCode);
  KeySet broadcastSnapshot();
  void broadcast();

  // Runs `body` on the policy fields with the lock held; body must not call back into the
  // monitor, emit, or call the platform.
  template <class F>
  decltype(auto) withPolicyState(F&& body) {
    const std::lock_guard guard(lock_);
    return std::forward<F>(body)(policy_);
  }

 private:
  enum class Install { installed, failed, superseded };
  struct InstallSignal;
  // What a tap thread is asked to do: the session it belongs to, the tap's mode (absent: from
  // the bindings at creation) and whether it tells the host "started".
  struct Launch {
    std::uint64_t session = 0;
    std::optional<platform::TapOptions> options;
    bool announce = true;
  };

  static void tapThreadBody(const std::weak_ptr<KeyMonitor>& weakSelf,
                            const std::shared_ptr<InstallSignal>& installed, Launch launch);
  // Starts a tap thread and waits up to the start time-out; returns whether its tap is in.
  bool launchTapThread(Launch launch);
  Install installTap(const Launch& launch, const std::shared_ptr<platform::RunLoop>& loop);
  bool isCurrentSession(std::uint64_t session) const;
  void startWatchdog();
  void watchdogTick();
  void startTrustCheck();
  void trustCheckTick();
  void replaceInvalidatedTap();
  void reenableAfterDisable();
  // A tap whose process lost the user's trust must not be switched back on: the system delivers
  // nothing to it, so an active tap would hold every key until the next time-out.
  void endTapWithoutTrust();
  std::optional<platform::EventTap> currentTap() const;
  // Tells the current tap which bindings it may be asked to drop.
  void pushSwallowableBindings();

  bool handleKey(bool isDown, const platform::Event& event);
  bool handleFlagsChanged(const platform::Event& event);

  const Options options_;

  // The tap's fields, written by start and stop on the main thread and by the tap thread
  // while it installs. A session number tells a tap thread whether it is still the current
  // one, so that a late thread of an abandoned start never touches a newer tap.
  mutable std::mutex tapLock_;
  std::optional<platform::EventTap> eventTap_;
  std::optional<platform::EventTapSource> runLoopSource_;
  std::shared_ptr<platform::RunLoop> tapRunLoop_;
  platform::TapOptions tapOptions_ = platform::TapOptions::listenOnly;  // the mode of eventTap_
  std::uint64_t session_ = 0;

  platform::Timer watchdog_;          // main thread only
  platform::StrictTimer trustCheck_;  // main thread only; while an active tap exists

  // Held while the bindings go to the tap, so the last push carries the latest bindings; never
  // taken by the tap's callback.
  std::mutex swallowablePushLock_;

  std::mutex lock_;  // guards wantsRunning_ and policy_
  bool wantsRunning_ = false;
  PolicyState policy_;
};

// Removes `name` from a key set (std::set has no erase by a key of another type before C++23).
inline void eraseKeyName(KeyMonitor::KeySet& keys, std::string_view name) {
  if (const auto it = keys.find(name); it != keys.end()) keys.erase(it);
}
