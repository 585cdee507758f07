// The key tap on X11. Observation: XInput2 raw key events on the root window, which every client
// gets even while another one holds a grab, read on the tap's own connection by a descriptor
// source on the run loop its source is added to. Dropping: a filtering tap holds key grabs
// (key_grabs.h) while its source is on a run loop; pass replays a grabbed key to the focused
// window, drop keeps it, and a callback too slow to answer has the key replayed for it.
// A grab another client already holds (BadAccess) cannot be taken: the tap is switched off and
// its callback hears tapDisabledByUserInput, once per set of contested keys, so re-enabling it
// keeps the grabs it could take instead of failing over and over.
// Events: modifier keys are flags-changed events (Caps Lock on its press only, as it toggles);
// flags follow the held modifiers: Control, Shift, Alt as Option, Super as Command, each with its
// side bit. The tap sees key events only; a time-out never disables it here. Key events the
// helper posted itself (XTest, recorded in posted_events) carry their user data; all others 0.
#include "platform/event_taps.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <mutex>
#include <set>

#include "platform/posix/event_record.h"
#include "platform/x11/connection.h"
#include "platform/x11/frozen_key_watchdog.h"
#include "platform/x11/grabbed_key_events.h"
#include "platform/x11/key_codes.h"
#include "platform/x11/key_grabs.h"
#include "platform/x11/modifier_map.h"
#include "platform/x11/posted_events.h"

namespace platform {

namespace {

constexpr EventFlags kNonCoalesced = 0x100;
constexpr EventFlags kAlphaShift = 0x10000;

}  // namespace

class TapRef : public std::enable_shared_from_this<TapRef> {
 public:
  TapRef(x11::Connection connection, TapOptions options, EventMask mask,
         EventTap::Callback callback)
      : connection_(std::move(connection)),
        options_(options),
        mask_(mask),
        callback_(std::move(callback)) {}

  bool setUp();
  void addTo(const std::shared_ptr<RunLoop>& loop);
  void removeFrom(const std::shared_ptr<RunLoop>& loop);
  void enable(bool enabled);
  bool isEnabled();
  void invalidate();
  bool isValid();
  void setSwallowable(std::vector<std::vector<std::int64_t>> bindings);

 private:
  ::Display* display() const { return connection_->display(); }
  bool usable() const { return valid_ && connection_ && !connection_->broken(); }
  void pump();
  void handleRaw(::KeyCode keycode, bool down, Time time, int source);
  void handleCore(const XKeyEvent& event);
  void answerGrabbed(::KeyCode keycode, bool down, Time time, std::int64_t userData);
  TapResult deliver(::KeyCode keycode, bool down, std::int64_t userData);
  TapResult call(EventType type, const EventRecord& record);
  void applyGrabs();
  void releaseGrabs();
  void relayout(XMappingEvent& event);
  void notifyDisabled();
  EventFlags currentFlags() const;

  // Every field is used under mutex_, which the callback also runs under: it is recursive so
  // that the callback may enable the tap again.
  std::recursive_mutex mutex_;
  std::optional<x11::Connection> connection_;
  const TapOptions options_;
  const EventMask mask_;
  const EventTap::Callback callback_;
  bool valid_ = true;
  bool enabled_ = true;
  int xiOpcode_ = 0;
  int xtestKeyboard_ = -1;
  x11::KeyCodeMap keys_;
  x11::ModifierMap modifiers_;
  std::vector<std::vector<std::int64_t>> bindings_;
  x11::KeyGrabs grabs_;
  std::set<::KeyCode> contested_;  // the keys whose grab was refused, as last reported
  std::set<::KeyCode> held_;
  bool capsLocked_ = false;
  x11::GrabbedKeyEvents grabbedEvents_;
  x11::FrozenKeyWatchdog watchdog_;
  std::shared_ptr<RunLoop> loop_;
  DescriptorSource source_;
  bool notificationPending_ = false;
};

bool TapRef::setUp() {
  int event = 0, error = 0;
  if (!XQueryExtension(display(), "XInputExtension", &xiOpcode_, &event, &error)) return false;
  int major = 2, minor = 2;
  if (XIQueryVersion(display(), &major, &minor) != Success) return false;

  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XISelectEvents(display(), connection_->root(), &mask, 1);

  int count = 0;
  if (XIDeviceInfo* devices = XIQueryDevice(display(), XIAllDevices, &count)) {
    for (int i = 0; i < count; ++i) {
      const std::string_view name = devices[i].name ? devices[i].name : "";
      if (devices[i].use == XISlaveKeyboard && name.find("XTEST") != std::string_view::npos) {
        xtestKeyboard_ = devices[i].deviceid;
      }
    }
    XIFreeDeviceInfo(devices);
  }

  keys_ = x11::KeyCodeMap::read(display());
  modifiers_ = x11::ModifierMap::read(display());

  // The keys already down when the tap starts, so their releases and the flags come out right.
  char keymap[32] = {};
  XQueryKeymap(display(), keymap);
  for (int keycode = 0; keycode < 256; ++keycode) {
    if ((keymap[keycode / 8] >> (keycode % 8)) & 1) held_.insert(static_cast<::KeyCode>(keycode));
  }
  XkbStateRec state{};
  if (XkbGetState(display(), XkbUseCoreKbd, &state) == Success) {
    capsLocked_ = (state.locked_mods & LockMask) != 0;
  }
  XSync(display(), False);
  return !connection_->broken();
}

void TapRef::addTo(const std::shared_ptr<RunLoop>& loop) {
  const std::lock_guard lock(mutex_);
  if (!usable() || !loop) return;
  loop_ = loop;
  std::weak_ptr<TapRef> weak = weak_from_this();
  source_ = loop->watchReadable(connection_->descriptor(), RunLoopMode::commonModes, [weak] {
    if (const auto self = weak.lock()) self->pump();
  });
  // Events Xlib has already queued leave nothing on the socket to wake the source.
  loop->perform(RunLoopMode::commonModes, [weak] {
    if (const auto self = weak.lock()) self->pump();
  });
  if (notificationPending_) {
    notificationPending_ = false;
    notifyDisabled();
  }
  applyGrabs();
  loop->wakeUp();
}

// Nothing reads the connection once the source is off its loop: a grab left in place would
// freeze the keyboard at the next bound key, with nobody to answer.
void TapRef::removeFrom(const std::shared_ptr<RunLoop>& loop) {
  const std::lock_guard lock(mutex_);
  if (loop_ != loop) return;
  source_.invalidate();
  loop_.reset();
  if (usable()) releaseGrabs();
}

void TapRef::enable(bool enabled) {
  const std::lock_guard lock(mutex_);
  if (!usable()) return;
  enabled_ = enabled;
  applyGrabs();
}

bool TapRef::isEnabled() {
  const std::lock_guard lock(mutex_);
  return usable() && enabled_;
}

void TapRef::invalidate() {
  const std::lock_guard lock(mutex_);
  if (!valid_) return;
  valid_ = false;
  source_.invalidate();
  loop_.reset();
  // The callback may invalidate the tap while the watchdog waits to answer on this connection.
  watchdog_.disarm();
  // Closing the connection ends its grabs and thaws a keyboard it froze.
  connection_.reset();
}

bool TapRef::isValid() {
  const std::lock_guard lock(mutex_);
  if (valid_ && connection_ && connection_->broken()) {
    // The display went away: the tap is gone for good, as the platform invalidates a tap.
    valid_ = false;
    source_.invalidate();
  }
  return valid_;
}

void TapRef::setSwallowable(std::vector<std::vector<std::int64_t>> bindings) {
  const std::lock_guard lock(mutex_);
  bindings_ = std::move(bindings);
  if (usable()) applyGrabs();
}

void TapRef::releaseGrabs() { grabs_.releaseAll(display(), connection_->root()); }

// Grabs only while the source is on a run loop, where the keys they freeze are answered.
void TapRef::applyGrabs() {
  const bool filtering = enabled_ && loop_ && options_ == TapOptions::defaultFilter;
  const auto wanted = filtering ? x11::KeyGrabs::wanted(bindings_, keys_, modifiers_)
                                : std::set<x11::KeyGrabs::Grab>{};
  const auto refused = grabs_.apply(display(), connection_->root(), wanted);
  if (refused.empty()) {
    contested_.clear();
    return;
  }
  if (refused == contested_) return;  // already reported; the keys it could grab stay grabbed
  contested_ = refused;
  enabled_ = false;
  releaseGrabs();
  notifyDisabled();
}

// A new layout moves keysyms to other keycodes, and a new modifier map may add locks: the names
// follow, and so do the grabs.
void TapRef::relayout(XMappingEvent& event) {
  XRefreshKeyboardMapping(&event);
  if (event.request == MappingPointer) return;
  keys_ = x11::KeyCodeMap::read(display());
  modifiers_ = x11::ModifierMap::read(display());
  releaseGrabs();
  contested_.clear();
  applyGrabs();
}

void TapRef::notifyDisabled() {
  if (!loop_) {
    notificationPending_ = true;
    return;
  }
  std::weak_ptr<TapRef> weak = weak_from_this();
  loop_->perform(RunLoopMode::commonModes, [weak] {
    const auto self = weak.lock();
    if (!self) return;
    const std::lock_guard lock(self->mutex_);
    if (!self->valid_) return;
    self->call(EventType::tapDisabledByUserInput, EventRecord{});
  });
  loop_->wakeUp();
}

void TapRef::pump() {
  const std::lock_guard lock(mutex_);
  if (!valid_ || !connection_) return;
  while (!connection_->broken() && XPending(display()) > 0) {
    XEvent event;
    XNextEvent(display(), &event);
    if (event.type == KeyPress || event.type == KeyRelease) {
      handleCore(event.xkey);
    } else if (event.type == MappingNotify) {
      relayout(event.xmapping);
    } else if (event.xcookie.type == GenericEvent && event.xcookie.extension == xiOpcode_ &&
               XGetEventData(display(), &event.xcookie)) {
      const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
      const int type = event.xcookie.evtype;
      const auto keycode = static_cast<::KeyCode>(raw->detail);
      const Time time = raw->time;
      const int source = raw->sourceid;
      XFreeEventData(display(), &event.xcookie);
      if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
        handleRaw(keycode, type == XI_RawKeyPress, time, source);
      }
    }
    if (!valid_) return;  // the callback invalidated the tap
  }
  if (connection_ && connection_->broken()) source_.invalidate();
}

void TapRef::handleRaw(::KeyCode keycode, bool down, Time time, int source) {
  if (grabbedEvents_.wasHandled(keycode, down, time)) return;
  const std::int64_t userData =
      source == xtestKeyboard_ ? x11::posted_events::claim(keycode, down) : 0;
  if (grabs_.holds(keycode)) {
    if (const auto core = x11::GrabbedKeyEvents::coreEventOf(display(), keycode, down, time)) {
      answerGrabbed(keycode, down, core->time, userData);
      return;
    }
  }
  deliver(keycode, down, userData);
}

// A grabbed key's core event that came before its raw one (or a key typed while a dropped key
// held the grab, already seen raw and ignored here).
void TapRef::handleCore(const XKeyEvent& event) {
  const auto keycode = static_cast<::KeyCode>(event.keycode);
  if (!grabs_.holds(keycode)) return;
  grabbedEvents_.handledFirst(event);
  answerGrabbed(keycode, event.type == KeyPress, event.time, 0);
}

// Only a press freezes the keyboard; its release comes after the grab has ended.
void TapRef::answerGrabbed(::KeyCode keycode, bool down, Time time, std::int64_t userData) {
  if (!down) {
    deliver(keycode, down, userData);
    return;
  }
  watchdog_.arm(display(), time);
  const TapResult result = deliver(keycode, down, userData);
  const bool replayed = watchdog_.disarm();
  if (connection_ && !replayed) {
    x11::KeyGrabs::answer(display(), result == TapResult::drop, time);
  }
}

EventFlags TapRef::currentFlags() const {
  EventFlags flags = kNonCoalesced | (capsLocked_ ? kAlphaShift : 0);
  for (const ::KeyCode keycode : held_) {
    if (const auto* key = x11::modifierKey(keys_.virtualKey(keycode))) {
      flags |= key->sideBit | key->genericBit;
    }
  }
  return flags;
}

TapResult TapRef::deliver(::KeyCode keycode, bool down, std::int64_t userData) {
  const bool wasHeld = held_.contains(keycode);
  const bool repeat = down && wasHeld;
  if (down) {
    held_.insert(keycode);
  } else {
    held_.erase(keycode);
  }
  const std::int64_t virtualKey = keys_.virtualKey(keycode);
  EventRecord record;
  record.keyCode = virtualKey;
  record.sourceUserData = userData;
  if (x11::isModifierKey(virtualKey)) {
    // A modifier released that was not down (a client releasing it twice) changes no flag.
    if (!down && !wasHeld) return TapResult::pass;
    if (virtualKey == x11::kCapsLockKey) {
      if (!down || repeat) return TapResult::pass;
      capsLocked_ = !capsLocked_;
    } else if (repeat) {
      return TapResult::pass;
    }
    record.type = EventType::flagsChanged;
  } else {
    record.type = down ? EventType::keyDown : EventType::keyUp;
    record.autorepeat = repeat ? 1 : 0;
  }
  record.flags = currentFlags();
  if (!enabled_ || (mask_ & eventMaskBit(record.type)) == 0) return TapResult::pass;
  const TapResult result = call(record.type, record);
  return options_ == TapOptions::defaultFilter ? result : TapResult::pass;
}

TapResult TapRef::call(EventType type, const EventRecord& record) {
  try {
    return callback_(type, Event(record));
  } catch (...) {
    return TapResult::pass;
  }
}

void EventTapSource::addTo(const std::shared_ptr<RunLoop>& loop) const { tap_->addTo(loop); }
void EventTapSource::removeFrom(const std::shared_ptr<RunLoop>& loop) const {
  tap_->removeFrom(loop);
}

// The location and placement have no X counterpart: raw events reach every listener alike.
std::optional<EventTap> EventTap::create(TapLocation, TapPlacement, TapOptions options,
                                         EventMask mask, Callback callback) {
  if (!callback) return std::nullopt;
  auto connection = x11::Connection::open();
  if (!connection) return std::nullopt;
  auto tap = std::make_shared<TapRef>(std::move(*connection), options, mask, std::move(callback));
  if (!tap->setUp()) return std::nullopt;
  return EventTap(std::move(tap));
}

EventTapSource EventTap::createRunLoopSource() const { return EventTapSource(tap_); }
void EventTap::enable(bool enabled) const { tap_->enable(enabled); }
bool EventTap::isEnabled() const { return tap_->isEnabled(); }
void EventTap::invalidate() const { tap_->invalidate(); }
bool EventTap::isValid() const { return tap_->isValid(); }
// Keys are withheld by passive grabs, which the accessibility bus has no say in.
bool EventTap::starvedWithoutTrust() { return false; }

void EventTap::setSwallowableBindings(std::vector<std::vector<std::int64_t>> bindings) const {
  tap_->setSwallowable(std::move(bindings));
}

}  // namespace platform
