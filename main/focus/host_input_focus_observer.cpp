#include "focus/host_input_focus_observer.h"

#include <array>
#include <string_view>
#include <utility>

#include "insertion/text_injector.h"
#include "platform/run_loop.h"
#include "platform/thread.h"
#include "protocol/helper_protocol.h"

namespace {

constexpr std::array<const char*, 2> kObservedNotifications = {"AXFocusedUIElementChanged",
                                                               "AXFocusedWindowChanged"};

bool isHostApplication(const platform::workspace::RunningApplication& application) {
  constexpr std::string_view host = KESTRIO_HOST_BUNDLE_ID;
  // An application without a bundle identifier is never the host.
  return !application.bundleIdentifier.empty() &&
         std::string_view(application.bundleIdentifier).starts_with(host);
}

// Refreshes wait while a paste waits to be consumed; the paste's settling runs one after it.
bool pasteInFlight() { return TextInjector::isPasteDeferred(); }

}  // namespace

HostInputFocusObserver& HostInputFocusObserver::shared() {
  // Kept alive past exit: queued blocks and tap threads may still reach it.
  union Holder {
    Holder() : observer(create(HostPointerMonitor::sharedInstance())) {}
    ~Holder() {}
    std::shared_ptr<HostInputFocusObserver> observer;
  };
  static Holder holder;
  return *holder.observer;
}

std::shared_ptr<HostInputFocusObserver> HostInputFocusObserver::create(
    std::shared_ptr<HostPointerMonitor> pointerMonitor) {
  return std::make_shared<HostInputFocusObserver>(Private{}, std::move(pointerMonitor));
}

HostInputFocusObserver::HostInputFocusObserver(Private,
                                               std::shared_ptr<HostPointerMonitor> pointerMonitor)
    : pointerMonitor_(std::move(pointerMonitor)) {}

bool HostInputFocusObserver::movedToMain(void (HostInputFocusObserver::*operation)()) {
  if (platform::Thread::isMainThread()) return false;
  platform::MainQueue::async([weakSelf = weak_from_this(), operation] {
    if (const auto self = weakSelf.lock()) ((*self).*operation)();
  });
  return true;
}

void HostInputFocusObserver::report(bool focused) {
  if (lastFocused_ == focused) return;
  lastFocused_ = focused;
  HelperProtocol::emit({{"type", "host-input-focus"}, {"hostInputFocused", focused}});
}

void HostInputFocusObserver::start() {
  if (activationToken_) {
    refresh();
    return;
  }
  activationToken_ = platform::workspace::observeDidActivateApplication(
      [weakSelf = weak_from_this()](const platform::workspace::RunningApplication&) {
        if (const auto self = weakSelf.lock()) self->bindFrontmostApplication();
      });
  if (platform::ax::isProcessTrusted()) {
    pointerMonitor_->start();
  } else {
    pointerMonitor_->stop();
  }
  bindFrontmostApplication();
}

void HostInputFocusObserver::stop() {
  activationToken_.reset();
  ++pointerSequence_;
  pointerMonitor_->stop();
  unbind();
  report(false);
}

void HostInputFocusObserver::refresh() {
  if (movedToMain(&HostInputFocusObserver::refresh)) return;
  if (!isStarted()) return;
  const bool trusted = platform::ax::isProcessTrusted();
  if (trusted) {
    pointerMonitor_->start();
  } else {
    pointerMonitor_->stop();
  }
  if (trusted) {
    if (const auto front = platform::workspace::frontmostApplication()) {
      if (observedPid_ != front->pid) bindFrontmostApplication();
      return;
    }
  }
  unbind();
  report(false);
}

void HostInputFocusObserver::bindFrontmostApplication() {
  // Binding messages the application bound before and the one bound now, either of which may be
  // the waiting paste's target: it is done by the refresh after the paste settles.
  if (pasteInFlight()) {
    refreshDeferredByPaste_ = true;
    return;
  }
  unbind();
  const auto front = platform::workspace::frontmostApplication();
  if (!platform::ax::isProcessTrusted() || !front || isHostApplication(*front)) {
    report(false);
    return;
  }
  const std::int32_t pid = front->pid;
  const auto application = platform::ax::applicationElement(pid);
  platform::ax::setMessagingTimeout(application, kMessagingTimeout);
  applicationElement_ = application;
  observedPid_ = pid;

  auto created = platform::ax::Observer::create(
      pid, [weakSelf = weak_from_this()](const platform::ax::Observer&,
                                         const platform::ax::Element&, std::string_view) {
        if (const auto self = weakSelf.lock()) self->hostFocusNotification();
      });
  if (created.observer) {
    for (const char* name : kObservedNotifications) {
      if (created.observer->addNotification(application, name) == platform::ax::AXError::success) {
        registeredNotifications_.emplace_back(name);
      }
    }
    // With nothing registered the observer is let go; focus changes are then seen only through
    // activations, clicks, Tab and the settled refresh.
    if (!registeredNotifications_.empty()) {
      observer_ = std::move(created.observer);
      observer_->runLoopSource().addTo(platform::RunLoop::main());
    }
  }
  scheduleSettledFocusRefresh();
}

void HostInputFocusObserver::unbind() {
  ++refreshSequence_;
  ++notificationSequence_;
  pointerEvidence_.reset();
  if (observer_ && applicationElement_) {
    for (const auto& name : registeredNotifications_) {
      observer_->removeNotification(*applicationElement_, name);
    }
    observer_->runLoopSource().removeFrom(platform::RunLoop::main());
  }
  observer_.reset();
  applicationElement_.reset();
  registeredNotifications_.clear();
  observedPid_.reset();
}

void HostInputFocusObserver::hostFocusNotification() {
  if (movedToMain(&HostInputFocusObserver::hostFocusNotification)) return;
  const Sequence sequence = ++notificationSequence_;
  // Every notification of one run-loop turn is queued before this block runs: one refresh.
  platform::MainQueue::async([weakSelf = weak_from_this(), sequence] {
    const auto self = weakSelf.lock();
    if (self && self->notificationSequence_ == sequence) self->refreshFocusedElement();
  });
}

void HostInputFocusObserver::scheduleSettledFocusRefresh() {
  if (movedToMain(&HostInputFocusObserver::scheduleSettledFocusRefresh)) return;
  const Sequence sequence = ++refreshSequence_;
  refreshFocusedElement();
  platform::MainQueue::after(kSettledRefreshDelay, [weakSelf = weak_from_this(), sequence] {
    const auto self = weakSelf.lock();
    if (self && self->refreshSequence_ == sequence) self->refreshFocusedElement();
  });
}

void HostInputFocusObserver::hostFocusNavigation() {
  platform::MainQueue::async([weakSelf = weak_from_this()] {
    const auto self = weakSelf.lock();
    if (!self || !self->isStarted()) return;
    ++self->pointerSequence_;
    self->pointerEvidence_.reset();
    self->scheduleSettledFocusRefresh();
  });
}

void HostInputFocusObserver::hostPointerDown(platform::ax::Point point) {
  platform::MainQueue::async([weakSelf = weak_from_this(), point] {
    const auto self = weakSelf.lock();
    if (!self) return;
    const Sequence sequence = ++self->pointerSequence_;
    // Of several clicks within the settle delay only the last is resolved.
    platform::MainQueue::after(kPointerSettleDelay, [weakSelf, point, sequence] {
      const auto current = weakSelf.lock();
      if (current && current->pointerSequence_ == sequence) {
        current->resolvePointerDown(point, sequence);
      }
    });
  });
}

bool HostInputFocusObserver::mayRead() {
  if (!isStarted()) return false;
  if (pasteInFlight()) {
    refreshDeferredByPaste_ = true;
    return false;
  }
  if (!platform::ax::isProcessTrusted()) {
    pointerEvidence_.reset();
    report(false);
    return false;
  }
  return true;
}

void HostInputFocusObserver::resolvePointerDown(platform::ax::Point point, Sequence sequence) {
  if (!mayRead()) return;
  const auto front = platform::workspace::frontmostApplication();
  if (!observedPid_ || !front || front->pid != *observedPid_) {
    bindFrontmostApplication();
    if (!observedPid_) {
      pointerEvidence_.reset();
      report(false);
      return;
    }
  }
  const Sequence refreshAtHitTest = ++refreshSequence_;
  const auto evidence = FocusContext::hitTestEvidence(point, *observedPid_);
  const bool editable = evidence == EditableFocusEvidence::editable;
  pointerEvidence_ = editable ? std::optional(EditableFocusEvidence::editable) : std::nullopt;
  report(editable);
  platform::MainQueue::after(kAfterHitTestDelay, [weakSelf = weak_from_this(), sequence,
                                                  refreshAtHitTest] {
    const auto self = weakSelf.lock();
    if (self && self->pointerSequence_ == sequence && self->refreshSequence_ == refreshAtHitTest) {
      self->refreshFocusedElement();
    }
  });
}

void HostInputFocusObserver::refreshFocusedElement() {
  if (movedToMain(&HostInputFocusObserver::refreshFocusedElement)) return;
  // Stopped means stopped: a late Tab, click or settled paste binds nothing again.
  if (!mayRead()) return;
  const auto front = platform::workspace::frontmostApplication();
  if (!observedPid_ || !front || front->pid != *observedPid_) {
    bindFrontmostApplication();
    return;
  }
  if (platform::ax::isSecureEventInputEnabled()) {
    pointerEvidence_.reset();
    report(false);
    return;
  }
  if (const auto focused = FocusContext::focusedElement()) {
    switch (FocusContext::evidence(*focused)) {
      case EditableFocusEvidence::editable:
        report(true);
        return;
      case EditableFocusEvidence::secure:
      case EditableFocusEvidence::nonEditable:
        pointerEvidence_.reset();
        report(false);
        return;
      case EditableFocusEvidence::unknown:
        break;
    }
  }
  // The accessibility tree cannot tell: the last click's hit test decides.
  report(pointerEvidence_ == EditableFocusEvidence::editable);
}

void HostInputFocusObserver::pasteSettled() {
  if (movedToMain(&HostInputFocusObserver::pasteSettled)) return;
  if (!refreshDeferredByPaste_) return;
  refreshDeferredByPaste_ = false;
  refreshFocusedElement();
}
