#include "platform/sim/event_taps.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/sim/desktop.h"

namespace platform {

// The port: the last reference to it invalidates the tap.
class TapRef {
 public:
  explicit TapRef(std::shared_ptr<sim::TapRecord> record) : record_(std::move(record)) {}
  ~TapRef() { invalidate(); }
  TapRef(const TapRef&) = delete;
  TapRef& operator=(const TapRef&) = delete;

  void invalidate() const;
  const std::shared_ptr<sim::TapRecord>& record() const { return record_; }

 private:
  std::shared_ptr<sim::TapRecord> record_;
};

}  // namespace platform

namespace sim {

using platform::EventRecord;
using platform::EventType;
using platform::TapResult;

namespace {

// Wakes waitForTaps whenever the set of taps or their enabled state changes.
struct TapChanges {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t count = 0;
};

TapChanges& tapChanges() {
  static TapChanges changes;
  return changes;
}

void noteTapChange() {
  auto& changes = tapChanges();
  {
    const std::lock_guard lock(changes.mutex);
    ++changes.count;
  }
  changes.changed.notify_all();
}

// The answer of one callback; given once, by the callback or, if its block is dropped unrun
// (the loop went away), by the block's destruction.
struct CallOutcome {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  TapResult result = TapResult::pass;

  void give(TapResult value) {
    {
      const std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      result = value;
    }
    answered.notify_all();
  }
};

class CallGuard {
 public:
  explicit CallGuard(std::shared_ptr<CallOutcome> outcome) : outcome_(std::move(outcome)) {}
  ~CallGuard() { outcome_->give(TapResult::pass); }
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;
  CallOutcome& outcome() const { return *outcome_; }

 private:
  std::shared_ptr<CallOutcome> outcome_;
};

bool isLive(const TapRecord& record, bool needEnabled) {
  return Desktop::shared().withState(
      [&](DesktopState&) { return !record.invalidated && (!needEnabled || record.enabled); });
}

// Runs the tap's callback on its run loop; the outcome is answered when it returns.
std::shared_ptr<CallOutcome> callOnTapThread(const std::shared_ptr<TapRecord>& record,
                                             const std::shared_ptr<platform::RunLoop>& loop,
                                             const EventRecord& event, bool needEnabled) {
  auto outcome = std::make_shared<CallOutcome>();
  auto guard = std::make_shared<CallGuard>(outcome);
  loop->perform(platform::RunLoopMode::commonModes, [record, guard, event, needEnabled] {
    if (!isLive(*record, needEnabled)) return;
    // As on the platform, a callback that throws lets the event pass.
    try {
      guard->outcome().give(record->callback(event.type, platform::Event(event)));
    } catch (...) {
      guard->outcome().give(TapResult::pass);
    }
  });
  return outcome;
}

bool waitFor(CallOutcome& outcome, double timeoutMs, TapResult& result) {
  std::unique_lock lock(outcome.mutex);
  const bool done = outcome.answered.wait_for(
      lock, std::chrono::duration<double, std::milli>(timeoutMs), [&] { return outcome.done; });
  result = outcome.result;
  return done;
}

int locationRank(platform::TapLocation location) {
  switch (location) {
    case platform::TapLocation::hid:
      return 0;
    case platform::TapLocation::session:
      return 1;
    case platform::TapLocation::annotatedSession:
      return 2;
  }
  return 3;
}

// Delivery order: by location; at one location the head taps newest first, then the tail
// taps oldest first.
bool deliveredBefore(const TapRecord& a, const TapRecord& b) {
  if (locationRank(a.location) != locationRank(b.location)) {
    return locationRank(a.location) < locationRank(b.location);
  }
  const bool aHead = a.placement == platform::TapPlacement::headInsert;
  const bool bHead = b.placement == platform::TapPlacement::headInsert;
  if (aHead != bHead) return aHead;
  return aHead ? a.sequence > b.sequence : a.sequence < b.sequence;
}

using LiveTap = std::pair<std::shared_ptr<TapRecord>, std::shared_ptr<platform::RunLoop>>;

std::vector<LiveTap> liveTaps(DesktopState& state, platform::EventMask mask) {
  std::vector<LiveTap> taps;
  for (const auto& record : state.eventTaps) {
    if (record->invalidated || !record->enabled || (record->mask & mask) == 0) continue;
    if (auto loop = record->loop.lock()) taps.emplace_back(record, std::move(loop));
  }
  std::sort(taps.begin(), taps.end(),
            [](const LiveTap& a, const LiveTap& b) { return deliveredBefore(*a.first, *b.first); });
  return taps;
}

EventRecord notification(EventType type) {
  EventRecord record;
  record.type = type;
  return record;
}

// The system's answer to an overrunning callback: the tap goes off and learns why once the
// callback has returned.
void disableByTimeout(const std::shared_ptr<TapRecord>& record,
                      const std::shared_ptr<platform::RunLoop>& loop) {
  const bool disabled = Desktop::shared().withState([&](DesktopState&) {
    if (record->invalidated || !record->enabled) return false;
    record->enabled = false;
    return true;
  });
  if (!disabled) return;
  noteTapChange();
  callOnTapThread(record, loop, notification(EventType::tapDisabledByTimeout), false);
}

// What every invalidation does to a tap, the helper's own or the system's; called while
// holding the state. Returns whether the tap was live.
bool markInvalidated(DesktopState& state, const std::shared_ptr<TapRecord>& record) {
  if (record->invalidated) return false;
  record->invalidated = true;
  record->enabled = false;
  record->loop.reset();
  std::erase(state.eventTaps, record);
  return true;
}

const char* locationName(platform::TapLocation location) {
  switch (location) {
    case platform::TapLocation::hid:
      return "hid";
    case platform::TapLocation::session:
      return "session";
    case platform::TapLocation::annotatedSession:
      return "annotated-session";
  }
  return "";
}

}  // namespace

bool postThroughTaps(const EventRecord& event) {
  const auto [taps, timeoutMs, trusted] = Desktop::shared().withState([&](DesktopState& s) {
    return std::tuple{liveTaps(s, platform::eventMaskBit(event.type)), s.scene.eventTaps.timeoutMs,
                      s.scene.trusted};
  });
  for (const auto& [record, loop] : taps) {
    // Trust withdrawn from the taps' owner: its taps stay valid and enabled but get nothing. An
    // active one holds the event, and the user's keyboard is frozen until the system disables
    // the tap for its time-out ("disable-taps"); a listen-only one just misses the event.
    if (!trusted) {
      if (record->options == platform::TapOptions::defaultFilter) return false;
      continue;
    }
    TapResult result = TapResult::pass;
    if (!waitFor(*callOnTapThread(record, loop, event, true), timeoutMs, result)) {
      disableByTimeout(record, loop);
      continue;  // the event goes on without this tap's verdict
    }
    if (result == TapResult::drop && record->options == platform::TapOptions::defaultFilter) {
      return false;
    }
  }
  return true;
}

bool postKeyEvent(std::int64_t code, KeyKind kind, platform::EventFlags flags, bool autorepeat,
                  std::int64_t sourceUserData, const std::u16string* text) {
  EventRecord event;
  event.type = kind == KeyKind::down ? EventType::keyDown
               : kind == KeyKind::up ? EventType::keyUp
                                     : EventType::flagsChanged;
  event.keyCode = code;
  event.autorepeat = autorepeat ? 1 : 0;
  event.flags = flags;
  event.sourceUserData = sourceUserData;
  event.location = Desktop::shared().withState([](DesktopState& s) {
    return platform::EventLocation{s.scene.pointer.x, s.scene.pointer.y};
  });
  if (!postThroughTaps(event)) return false;
  return Desktop::shared().withState([&](DesktopState& s) {
    if (!s.scene.frontmostPid || s.scene.app(*s.scene.frontmostPid) == nullptr) return false;
    const char* kindName = kind == KeyKind::down ? "down" : kind == KeyKind::up ? "up" : "flags";
    nlohmann::json received{
        {"code", code}, {"kind", kindName}, {"flags", flags}, {"autorepeat", autorepeat}};
    if (text != nullptr) received["text"] = textToJson(*text);
    s.receivedKeys[*s.scene.frontmostPid].push_back(std::move(received));
    return true;
  });
}

void postClick(double x, double y, MouseButton button) {
  Desktop::shared().withState([&](DesktopState& s) { s.scene.pointer = {x, y}; });
  const auto [down, up] = button == MouseButton::left
                              ? std::pair{EventType::leftMouseDown, EventType::leftMouseUp}
                          : button == MouseButton::right
                              ? std::pair{EventType::rightMouseDown, EventType::rightMouseUp}
                              : std::pair{EventType::otherMouseDown, EventType::otherMouseUp};
  for (const EventType type : {down, up}) {
    EventRecord event;
    event.type = type;
    event.location = {x, y};
    postThroughTaps(event);
  }
}

void disableTaps(EventType kind, bool silent) {
  const auto [taps, timeoutMs] = Desktop::shared().withState([](DesktopState& s) {
    auto live = liveTaps(s, ~platform::EventMask{0});
    for (const auto& [record, loop] : live) record->enabled = false;
    return std::pair{std::move(live), s.scene.eventTaps.timeoutMs};
  });
  if (taps.empty()) return;
  noteTapChange();
  if (silent) return;
  std::vector<std::shared_ptr<CallOutcome>> calls;
  for (const auto& [record, loop] : taps) {
    calls.push_back(callOnTapThread(record, loop, notification(kind), false));
  }
  TapResult ignored;
  for (const auto& call : calls) waitFor(*call, timeoutMs, ignored);
}

int invalidateTaps(std::optional<platform::TapLocation> location) {
  const int count = Desktop::shared().withState([&](DesktopState& s) {
    std::vector<std::shared_ptr<TapRecord>> chosen;
    for (const auto& record : s.eventTaps) {
      if (!location || record->location == *location) chosen.push_back(record);
    }
    int invalidated = 0;
    for (const auto& record : chosen) invalidated += markInvalidated(s, record) ? 1 : 0;
    return invalidated;
  });
  if (count > 0) noteTapChange();
  return count;
}

std::vector<TapInfo> tapInfos() {
  return Desktop::shared().withState([](DesktopState& s) {
    std::vector<TapInfo> infos;
    for (const auto& record : s.eventTaps) {
      infos.push_back({record->location, record->placement, record->options, record->mask,
                       record->enabled, record->swallowableBindings});
    }
    return infos;
  });
}

bool waitForTaps(const std::function<bool(const DesktopState&)>& predicate,
                 std::chrono::milliseconds cap) {
  const auto deadline = std::chrono::steady_clock::now() + cap;
  auto& changes = tapChanges();
  for (;;) {
    std::uint64_t seen = 0;
    {
      const std::lock_guard lock(changes.mutex);
      seen = changes.count;
    }
    if (Desktop::shared().withState([&](DesktopState& s) { return predicate(s); })) return true;
    std::unique_lock lock(changes.mutex);
    if (!changes.changed.wait_until(lock, deadline, [&] { return changes.count != seen; })) {
      return false;
    }
  }
}

nlohmann::json tapsToJson(const DesktopState& state) {
  auto taps = nlohmann::json::array();
  for (const auto& record : state.eventTaps) {
    taps.push_back(
        {{"location", locationName(record->location)},
         {"placement", record->placement == platform::TapPlacement::headInsert ? "head" : "tail"},
         {"options",
          record->options == platform::TapOptions::listenOnly ? "listen-only" : "default"},
         {"mask", record->mask},
         {"enabled", record->enabled}});
  }
  return taps;
}

EventTapSettings eventTapSettingsFromJson(const nlohmann::json& value, EventTapSettings base) {
  if (!value.is_object()) throw std::invalid_argument("\"eventTaps\" must be an object");
  if (const auto it = value.find("createFails"); it != value.end()) {
    if (!it->is_boolean()) throw std::invalid_argument("\"createFails\" must be a boolean");
    base.createFails = it->get<bool>();
  }
  for (const auto& [key, field] : {std::pair{"installDelayMs", &EventTapSettings::installDelayMs},
                                   std::pair{"timeoutMs", &EventTapSettings::timeoutMs}}) {
    if (const auto it = value.find(key); it != value.end()) {
      if (!it->is_number() || it->get<double>() < 0) {
        throw std::invalid_argument(std::string("\"") + key +
                                    "\" must be a number of milliseconds");
      }
      base.*field = it->get<double>();
    }
  }
  return base;
}

}  // namespace sim

namespace platform {

void TapRef::invalidate() const {
  const bool changed = sim::Desktop::shared().withState(
      [&](sim::DesktopState& s) { return sim::markInvalidated(s, record_); });
  if (changed) sim::noteTapChange();
}

void EventTapSource::addTo(const std::shared_ptr<RunLoop>& loop) const {
  sim::Desktop::shared().withState([&](sim::DesktopState&) {
    if (!tap_->record()->invalidated) tap_->record()->loop = loop;
  });
}

void EventTapSource::removeFrom(const std::shared_ptr<RunLoop>& loop) const {
  sim::Desktop::shared().withState([&](sim::DesktopState&) {
    auto& current = tap_->record()->loop;
    if (current.lock() == loop) current.reset();
  });
}

std::optional<EventTap> EventTap::create(TapLocation location, TapPlacement placement,
                                         TapOptions options, EventMask mask, Callback callback) {
  if (!callback) return std::nullopt;
  const double delayMs = sim::Desktop::shared().withState(
      [](sim::DesktopState& s) { return s.scene.eventTaps.installDelayMs; });
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delayMs));
  auto record = std::make_shared<sim::TapRecord>();
  record->location = location;
  record->placement = placement;
  record->options = options;
  record->mask = mask;
  record->callback = std::move(callback);
  const bool created = sim::Desktop::shared().withState([&](sim::DesktopState& s) {
    // Keyboard and mouse taps need the user's permission, as on the platform.
    if (!s.scene.trusted || s.scene.eventTaps.createFails) return false;
    record->sequence = s.nextTapSequence++;
    s.eventTaps.push_back(record);
    return true;
  });
  if (!created) return std::nullopt;
  sim::noteTapChange();
  return EventTap(std::make_shared<TapRef>(std::move(record)));
}

EventTapSource EventTap::createRunLoopSource() const { return EventTapSource(tap_); }

void EventTap::enable(bool enabled) const {
  const bool changed = sim::Desktop::shared().withState([&](sim::DesktopState&) {
    auto& record = *tap_->record();
    if (record.invalidated || record.enabled == enabled) return false;
    record.enabled = enabled;
    return true;
  });
  if (changed) sim::noteTapChange();
}

bool EventTap::isEnabled() const {
  return sim::Desktop::shared().withState(
      [&](sim::DesktopState&) { return !tap_->record()->invalidated && tap_->record()->enabled; });
}

void EventTap::invalidate() const { tap_->invalidate(); }

// Modelled as on the Mac: an untrusted process's active tap holds the keys it gets no more.
bool EventTap::starvedWithoutTrust() { return true; }

void EventTap::setSwallowableBindings(std::vector<std::vector<std::int64_t>> bindings) const {
  sim::Desktop::shared().withState(
      [&](sim::DesktopState&) { tap_->record()->swallowableBindings = std::move(bindings); });
}

bool EventTap::isValid() const {
  return sim::Desktop::shared().withState(
      [&](sim::DesktopState&) { return !tap_->record()->invalidated; });
}

}  // namespace platform
