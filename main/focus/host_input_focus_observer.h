// HostInputFocusObserver: tells the host, as "host-input-focus" events, whether the frontmost
// application (never the host's own) has an editable element focused.
// Its state lives on the main thread: start and stop are called there; the other entry points
// may be called from any thread and move their work to the main queue. It owns its activation
// registration and its accessibility observer; it starts and stops the pointer monitor it is
// given, which it does not own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "focus/focus_context.h"
#include "focus/host_pointer_monitor.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"

class HostInputFocusObserver : public std::enable_shared_from_this<HostInputFocusObserver> {
 public:
  // Seconds, on the main queue.
  static constexpr double kPointerSettleDelay = 0.02;   // mouse-down to its hit test
  static constexpr double kAfterHitTestDelay = 0.14;    // hit test to the refresh confirming it
  static constexpr double kSettledRefreshDelay = 0.16;  // a refresh to its repetition
  static constexpr float kMessagingTimeout = 0.25f;

  // The process's observer, with the shared pointer monitor; created on first use.
  static HostInputFocusObserver& shared();
  // An observer of its own that starts and stops `pointerMonitor`.
  static std::shared_ptr<HostInputFocusObserver> create(
      std::shared_ptr<HostPointerMonitor> pointerMonitor);

  struct Private {
    explicit Private() = default;
  };
  HostInputFocusObserver(Private, std::shared_ptr<HostPointerMonitor> pointerMonitor);
  HostInputFocusObserver(const HostInputFocusObserver&) = delete;
  HostInputFocusObserver& operator=(const HostInputFocusObserver&) = delete;

  // Main thread.
  void start();
  void stop();

  // Any thread; moved to the main queue. Like the two below, they do nothing while stopped.
  void refresh();
  void refreshFocusedElement();
  // A paste settled: runs the refresh it held back, if one was.
  void pasteSettled();

  // Any thread; always queued. A mouse-down at a global point (top-left origin), and a Tab
  // key-down that went to the frontmost application.
  void hostPointerDown(platform::ax::Point point);
  void hostFocusNavigation();

  // Main thread: what the observer holds now.
  bool isStarted() const { return activationToken_.has_value(); }
  std::optional<std::int32_t> observedPid() const { return observedPid_; }
  const std::vector<std::string>& registeredNotifications() const {
    return registeredNotifications_;
  }
  bool isRefreshDeferredByPaste() const { return refreshDeferredByPaste_; }

 private:
  using Sequence = std::int64_t;

  void bindFrontmostApplication();
  void unbind();
  void scheduleSettledFocusRefresh();
  void hostFocusNotification();
  void resolvePointerDown(platform::ax::Point point, Sequence sequence);
  // What every read of the focus checks first: started, no paste waiting (the read is deferred
  // until it settles), trusted (else false is reported). False when the read must not happen.
  bool mayRead();
  void report(bool focused);
  // Queues `operation` on the main queue when called elsewhere; returns whether it did.
  bool movedToMain(void (HostInputFocusObserver::*operation)());

  const std::shared_ptr<HostPointerMonitor> pointerMonitor_;

  std::optional<platform::workspace::NotificationToken> activationToken_;
  std::optional<platform::ax::Observer> observer_;
  std::optional<platform::ax::Element> applicationElement_;
  std::vector<std::string> registeredNotifications_;
  std::optional<std::int32_t> observedPid_;
  std::optional<EditableFocusEvidence> pointerEvidence_;  // kept only when `editable`
  std::optional<bool> lastFocused_;
  // Generations of delayed work: a block acts only if its counter has not moved since.
  Sequence refreshSequence_ = 0;
  Sequence pointerSequence_ = 0;
  Sequence notificationSequence_ = 0;
  bool refreshDeferredByPaste_ = false;
};
