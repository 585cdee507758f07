#include "keyboard/key_monitor.h"

#include <algorithm>
#include <condition_variable>
#include <memory>

#include "keyboard/host_focus_navigation.h"
#include "keyboard/key_code_table.h"
#include "keyboard/posted_event_mark.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "protocol/helper_protocol.h"

namespace {

using platform::EventType;

// Key down, key up and flags changed.
constexpr platform::EventMask keyEventMask = platform::eventMaskBit(EventType::keyDown) |
                                             platform::eventMaskBit(EventType::keyUp) |
                                             platform::eventMaskBit(EventType::flagsChanged);
static_assert(keyEventMask == 0x1C00);

constexpr double watchdogInterval = 2.0;
// Well inside the system's time-out of a tap that gets no events.
constexpr double trustCheckInterval = 0.25;

void emitState(const char* state) {
  HelperProtocol::emit({{"type", "key-monitor"}, {"state", state}});
}

}  // namespace

// The tap thread's word to the waiting start that its tap is installed or has failed.
struct KeyMonitor::InstallSignal {
  std::mutex mutex;
  std::condition_variable signalled;
  bool done = false;

  void signal() {
    {
      const std::lock_guard guard(mutex);
      done = true;
    }
    signalled.notify_all();
  }
  bool waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock guard(mutex);
    return signalled.wait_for(guard, timeout, [&] { return done; });
  }
};

KeyMonitor& KeyMonitor::shared() {
  // Kept alive past exit: a tap thread may still be running when the process ends.
  union Holder {
    Holder() : monitor(create()) {}
    ~Holder() {}
    std::shared_ptr<KeyMonitor> monitor;
  };
  static Holder holder;
  return *holder.monitor;
}

std::shared_ptr<KeyMonitor> KeyMonitor::create() { return create(Options{}); }

std::shared_ptr<KeyMonitor> KeyMonitor::create(Options options) {
  return std::make_shared<KeyMonitor>(Private{}, options);
}

KeyMonitor::KeyMonitor(Private, Options options) : options_(options) {}

namespace {

// A stop reaches the tap thread's loop whether or not it runs yet: a stop of a loop that is
// not running does nothing, while a performed block waits for the loop to run. A loop that has
// already returned on its own (its tap's source went with an invalidated port) just keeps the
// block until it goes.
void endTapLoop(platform::RunLoop& loop) {
  loop.perform(platform::RunLoopMode::commonModes, [] { platform::RunLoop::current()->stop(); });
  loop.wakeUp();
}

// Takes a tap down and ends its thread's loop; any of the three may be absent.
void takeDownTap(const std::optional<platform::EventTap>& tap,
                 const std::optional<platform::EventTapSource>& source,
                 const std::shared_ptr<platform::RunLoop>& loop) {
  if (tap) {
    tap->enable(false);
    if (source && loop) source->removeFrom(loop);
    tap->invalidate();
  }
  if (loop) endTapLoop(*loop);
}

}  // namespace

KeyMonitor::~KeyMonitor() {
  // The tap and its source go with their fields; the loop is told to return.
  if (tapRunLoop_) endTapLoop(*tapRunLoop_);
}

// ---- Tap lifecycle ----

bool KeyMonitor::isRunning() const {
  const std::lock_guard guard(tapLock_);
  return eventTap_.has_value();
}

bool KeyMonitor::isCurrentSession(std::uint64_t session) const {
  const std::lock_guard guard(tapLock_);
  return session_ == session;
}

std::optional<platform::EventTap> KeyMonitor::currentTap() const {
  const std::lock_guard guard(tapLock_);
  return eventTap_;
}

bool KeyMonitor::start() {
  if (isRunning()) return true;
  if (!platform::ax::isProcessTrusted()) return false;
  {
    const std::lock_guard guard(lock_);
    wantsRunning_ = true;
  }
  Launch launch;
  {
    const std::lock_guard guard(tapLock_);
    launch.session = ++session_;
  }
  if (!launchTapThread(launch)) {
    stop();
    return false;
  }
  startWatchdog();
  startTrustCheck();
  return true;
}

bool KeyMonitor::launchTapThread(Launch launch) {
  auto installed = std::make_shared<InstallSignal>();
  platform::Thread::detachNew(KESTRIO_LABEL_PREFIX ".helper.keytap",
                              platform::QualityOfService::userInteractive,
                              [weakSelf = weak_from_this(), installed, launch] {
                                tapThreadBody(weakSelf, installed, launch);
                              });
  return installed->waitFor(options_.startTimeout) && isRunning();
}

void KeyMonitor::tapThreadBody(const std::weak_ptr<KeyMonitor>& weakSelf,
                               const std::shared_ptr<InstallSignal>& installed, Launch launch) {
  const auto self = weakSelf.lock();
  if (!self) {
    installed->signal();
    return;
  }
  const std::uint64_t session = launch.session;
  const auto loop = platform::RunLoop::current();
  {
    const std::lock_guard guard(self->tapLock_);
    if (self->session_ == session) self->tapRunLoop_ = loop;
  }
  switch (self->installTap(launch, loop)) {
    case Install::failed: {
      // Asked before waking the caller, whose stop moves the session on: a start that gave up
      // waiting has already answered with "stopped".
      const bool current = self->isCurrentSession(session);
      installed->signal();
      if (current) emitState("tap-create-failed");
      return;
    }
    case Install::superseded:  // a stop (and perhaps a newer start) came first
      installed->signal();
      return;
    case Install::installed:
      break;
  }
  installed->signal();
  bool wantsRunning = false;
  {
    const std::lock_guard guard(self->lock_);
    wantsRunning = self->wantsRunning_;
  }
  // If a stop came first it has already torn this tap down; one that comes after this check
  // ends the loop through a block, even before run() starts.
  if (!wantsRunning || !self->isCurrentSession(session)) return;
  if (launch.announce) emitState("started");
  loop->run();
}

KeyMonitor::Install KeyMonitor::installTap(const Launch& launch,
                                           const std::shared_ptr<platform::RunLoop>& loop) {
  platform::TapOptions mode = platform::TapOptions::listenOnly;
  if (launch.options) {
    mode = *launch.options;
  } else {
    const std::lock_guard guard(lock_);
    if (!policy_.capturedBindings.empty()) mode = platform::TapOptions::defaultFilter;
  }
  auto tap = platform::EventTap::create(
      platform::TapLocation::hid, platform::TapPlacement::headInsert, mode, keyEventMask,
      [weakSelf = weak_from_this()](EventType type, const platform::Event& event) {
        const auto self = weakSelf.lock();
        return self && self->handle(type, event) ? platform::TapResult::drop
                                                 : platform::TapResult::pass;
      });
  if (!tap) return Install::failed;
  const auto source = tap->createRunLoopSource();
  source.addTo(loop);
  tap->enable(true);
  bool stored = false;
  {
    const std::lock_guard guard(tapLock_);
    if (session_ == launch.session) {
      eventTap_ = tap;
      runLoopSource_ = source;
      tapOptions_ = mode;
      stored = true;
    }
  }
  if (stored) {
    pushSwallowableBindings();
    return Install::installed;
  }
  tap->enable(false);
  source.removeFrom(loop);
  tap->invalidate();
  return Install::superseded;
}

void KeyMonitor::stop() {
  {
    const std::lock_guard guard(lock_);
    wantsRunning_ = false;
  }
  watchdog_.invalidate();
  trustCheck_.invalidate();
  std::optional<platform::EventTap> tap;
  std::optional<platform::EventTapSource> source;
  std::shared_ptr<platform::RunLoop> loop;
  {
    const std::lock_guard guard(tapLock_);
    ++session_;  // a tap thread still installing now finds itself superseded
    tap = std::exchange(eventTap_, std::nullopt);
    source = std::exchange(runLoopSource_, std::nullopt);
    loop = std::exchange(tapRunLoop_, nullptr);
  }
  takeDownTap(tap, source, loop);
  resetPressedKeys();
  emitState("stopped");
}

void KeyMonitor::startWatchdog() {
  watchdog_ = platform::RunLoop::main().every(watchdogInterval, platform::RunLoopMode::defaultMode,
                                              [weakSelf = weak_from_this()] {
                                                if (const auto self = weakSelf.lock())
                                                  self->watchdogTick();
                                              });
}

void KeyMonitor::watchdogTick() {
  const auto tap = currentTap();
  if (!tap) return;
  const bool valid = tap->isValid();
  if (valid && tap->isEnabled()) return;
  if (!platform::ax::isProcessTrusted()) {
    stop();
    return;
  }
  if (!valid) {
    replaceInvalidatedTap();
    return;
  }
  tap->enable(true);
  resetPressedKeys();
  emitState("re-enabled");
}

// While trust is gone the system gives an active tap no events and holds the user's keys for it
// until its own time-out, so a withdrawal is looked for much sooner, on a timer that a napping
// process does not have deferred. A listen-only tap holds nothing back.
void KeyMonitor::startTrustCheck() {
  bool active = false;
  {
    const std::lock_guard guard(tapLock_);
    active = eventTap_.has_value() && tapOptions_ == platform::TapOptions::defaultFilter;
  }
  if (!active || !platform::EventTap::starvedWithoutTrust()) {
    trustCheck_.invalidate();
    return;
  }
  trustCheck_ =
      platform::StrictTimer::onMainQueue(trustCheckInterval, [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) self->trustCheckTick();
      });
}

void KeyMonitor::trustCheckTick() {
  if (!currentTap() || platform::ax::isProcessTrusted()) return;
  stop();
}

// An invalidated port cannot be enabled again. To the host a replacement is one more way the
// system switched the tap off and the monitor switched it back on: the same mode, "re-enabled"
// and no "started". A replacement the system refuses ends as a refused start does.
void KeyMonitor::replaceInvalidatedTap() {
  std::optional<platform::EventTap> tap;
  std::optional<platform::EventTapSource> source;
  std::shared_ptr<platform::RunLoop> loop;
  Launch launch{.session = 0, .options = std::nullopt, .announce = false};
  {
    const std::lock_guard guard(tapLock_);
    launch.session = ++session_;
    launch.options = tapOptions_;
    tap = std::exchange(eventTap_, std::nullopt);
    source = std::exchange(runLoopSource_, std::nullopt);
    loop = std::exchange(tapRunLoop_, nullptr);
  }
  takeDownTap(tap, source, loop);
  if (!launchTapThread(launch)) {
    stop();
    return;
  }
  resetPressedKeys();
  emitState("re-enabled");
}

void KeyMonitor::reenableAfterDisable() {
  if (!platform::ax::isProcessTrusted()) {
    endTapWithoutTrust();
    return;
  }
  if (const auto tap = currentTap()) tap->enable(true);
  resetPressedKeys();
  emitState("re-enabled");
}

// On the tap thread. The port goes at once, so the tap is off for good and the keys reach the
// applications again; the rest of the stop, and "stopped", follow on the main thread unless a
// stop or a start came first.
void KeyMonitor::endTapWithoutTrust() {
  std::optional<platform::EventTap> tap;
  std::uint64_t session = 0;
  {
    const std::lock_guard guard(tapLock_);
    tap = eventTap_;
    session = session_;
  }
  if (!tap) return;
  tap->invalidate();
  platform::MainQueue::async([weakSelf = weak_from_this(), session] {
    const auto self = weakSelf.lock();
    if (self && self->isCurrentSession(session)) self->stop();
  });
}

// ---- Binding policy ----

void KeyMonitor::setBindings(const std::vector<std::vector<std::string>>& bindings) {
  std::vector<KeySet> captured;
  captured.reserve(bindings.size());
  KeySet bound;
  for (const auto& binding : bindings) {
    KeySet names;
    for (const auto& entry : binding) {
      for (auto& side : KeyCodeTable::physicalSides(entry)) names.insert(std::move(side));
    }
    bound.insert(names.begin(), names.end());
    captured.push_back(std::move(names));
  }
  {
    const std::lock_guard guard(lock_);
    policy_.capturedBindings = std::move(captured);
    policy_.boundKeys = std::move(bound);
  }
  pushSwallowableBindings();
  resetPressedKeys();
}

void KeyMonitor::pushSwallowableBindings() {
  const std::lock_guard push(swallowablePushLock_);
  const auto tap = currentTap();
  if (!tap) return;
  std::vector<std::vector<std::int64_t>> codes;
  {
    const std::lock_guard guard(lock_);
    for (const auto& binding : policy_.capturedBindings) {
      std::vector<std::int64_t> keys;
      for (const auto& name : binding) {
        if (const auto keyCode = KeyCodeTable::code(name)) keys.push_back(*keyCode);
      }
      codes.push_back(std::move(keys));
    }
  }
  tap->setSwallowableBindings(std::move(codes));
}

void KeyMonitor::resetPressedKeys() {
  bool wasHolding = false;
  {
    const std::lock_guard guard(lock_);
    wasHolding = !policy_.pressedKeys.empty() || !policy_.otherPressedKeyCodes.empty();
    policy_.pressedKeys.clear();
    policy_.otherPressedKeyCodes.clear();
    policy_.swallowedKeyCodes.clear();
    policy_.globeFollowUpPending = false;
  }
  if (wasHolding) broadcast();
}

bool KeyMonitor::handle(EventType type, const platform::Event& event) {
  if (type == EventType::tapDisabledByTimeout || type == EventType::tapDisabledByUserInput) {
    reenableAfterDisable();
    return false;
  }
  // The helper's own Command-V is not the user's: no policy, no "keys".
  if (event.integerValueField(platform::EventField::eventSourceUserData) == kPostedEventMark) {
    return false;
  }
  switch (type) {
    case EventType::keyDown:
      return handleKey(true, event);
    case EventType::keyUp:
      return handleKey(false, event);
    case EventType::flagsChanged:
      return handleFlagsChanged(event);
    default:
      return false;
  }
}

bool KeyMonitor::handleKey(bool isDown, const platform::Event& event) {
  const std::int64_t code = event.integerValueField(platform::EventField::keyboardEventKeycode);
  if (code == KeyCodeTable::globeKeyCode) {
    const std::lock_guard guard(lock_);
    if (isDown) {
      if (policy_.globeFollowUpPending) {
        policy_.globeFollowUpPending = false;
        policy_.swallowedKeyCodes.insert(code);
        return true;
      }
    } else if (policy_.swallowedKeyCodes.erase(code) > 0) {
      return true;
    }
  }
  const auto name = KeyCodeTable::name(code);
  bool swallow = false;
  if (!isDown) {
    const std::lock_guard guard(lock_);
    swallow = policy_.swallowedKeyCodes.erase(code) > 0;
  }
  recordKey(name, code, isDown);
  broadcast();
  if (!isDown) return swallow;
  swallow = swallowIfComplete(code);
  if (code == KeyCodeTable::tabKeyCode && !swallow &&
      event.integerValueField(platform::EventField::keyboardEventAutorepeat) == 0) {
    reportHostFocusNavigation();
    return false;
  }
  return swallow;
}

bool KeyMonitor::handleFlagsChanged(const platform::Event& event) {
  const std::int64_t code = event.integerValueField(platform::EventField::keyboardEventKeycode);
  const auto modifier = KeyCodeTable::modifier(code);
  if (!modifier) return false;
  const bool isDown = (event.flags() & modifier->flagBit) != 0;
  const bool isFn = code == KeyCodeTable::fnKeyCode;
  bool swallow = false;
  if (isDown) {
    if (isFn) {
      const std::lock_guard guard(lock_);
      policy_.globeFollowUpPending = false;
    }
  } else {
    const std::lock_guard guard(lock_);
    swallow = policy_.swallowedKeyCodes.erase(code) > 0;
    if (isFn) policy_.globeFollowUpPending = swallow;
  }
  recordKey(modifier->name, code, isDown);
  broadcast();
  if (isDown) swallow = swallowIfComplete(code);
  return swallow;
}

void KeyMonitor::recordKey(std::optional<std::string_view> name, std::int64_t keyCode,
                           bool isDown) {
  const std::lock_guard guard(lock_);
  if (!isDown) {
    // Both places, whatever decided the key's place when it went down.
    if (name) eraseKeyName(policy_.pressedKeys, *name);
    policy_.otherPressedKeyCodes.erase(keyCode);
    return;
  }
  const bool byName =
      name && (policy_.captureMode || policy_.boundKeys.contains(*name) || *name == "Escape" ||
               (policy_.observeReturn && (*name == "Return" || *name == "KeypadEnter")));
  if (byName) {
    policy_.pressedKeys.emplace(*name);
  } else {
    policy_.otherPressedKeyCodes.insert(keyCode);
  }
}

bool KeyMonitor::swallowIfComplete(std::int64_t keyCode) {
  const std::lock_guard guard(lock_);
  if (policy_.captureMode || !policy_.otherPressedKeyCodes.empty()) return false;
  const bool complete =
      std::any_of(policy_.capturedBindings.begin(), policy_.capturedBindings.end(),
                  [&](const KeySet& binding) { return binding == policy_.pressedKeys; });
  if (!complete || KeyCodeTable::isInertModifier(keyCode)) return false;
  policy_.swallowedKeyCodes.insert(keyCode);
  return true;
}

KeyMonitor::KeySet KeyMonitor::broadcastSnapshot() {
  const std::lock_guard guard(lock_);
  KeySet snapshot = policy_.pressedKeys;
  if (!policy_.otherPressedKeyCodes.empty()) snapshot.emplace(KeyCodeTable::otherKeyName);
  return snapshot;
}

void KeyMonitor::broadcast() {
  KeySet snapshot = broadcastSnapshot();
  {
    const std::lock_guard guard(lock_);
    if (snapshot == policy_.lastBroadcast) return;
    policy_.lastBroadcast = snapshot;
  }
  // A std::set is already in ascending byte order.
  HelperProtocol::emit({{"type", "keys"},
                        {"pressed", std::move(snapshot)},
                        {"at", platform::Clock::uptime() * 1000.0},
                        {"clockId", "darwin-system-uptime"}});
}
