// The key tap on X11. Observation: XInput2 raw key events on the root window, which every client
// gets even while another one holds a grab, read on the tap's own connection by a descriptor
// source on the run loop its source is added to. Dropping: X can only withhold a key that was
// grabbed beforehand, so a filtering tap grabs the keys its bindings may complete with (with the
// binding's modifiers, under every Caps Lock / Num Lock combination) in synchronous keyboard
// mode; when such a key goes down the keyboard waits for the tap's answer, and pass replays the
// key to the focused window while drop keeps it (and, until its release, the keys typed with it).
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

#include <algorithm>
#include <deque>
#include <mutex>
#include <set>
#include <tuple>

#include "platform/posix/event_record.h"
#include "platform/x11/connection.h"
#include "platform/x11/key_codes.h"
#include "platform/x11/posted_events.h"

namespace platform {

namespace {

constexpr EventFlags kNonCoalesced = 0x100;
constexpr EventFlags kAlphaShift = 0x10000;
constexpr std::int64_t kCapsLockKey = 57;

// Virtual key code of each modifier key: its side bit and its generic bit.
struct ModifierKey {
  std::int64_t virtualKey;
  EventFlags sideBit;
  EventFlags genericBit;
};
constexpr ModifierKey kModifierKeys[] = {
    {59, 0x1, 0x40000},  {62, 0x2000, 0x40000},  // Control
    {56, 0x2, 0x20000},  {60, 0x4, 0x20000},     // Shift
    {55, 0x8, 0x100000}, {54, 0x10, 0x100000},   // Command
    {58, 0x20, 0x80000}, {61, 0x40, 0x80000},    // Option
    {63, 0x800000, 0},                           // Fn
};

const ModifierKey* modifierKey(std::int64_t virtualKey) {
  for (const auto& key : kModifierKeys) {
    if (key.virtualKey == virtualKey) return &key;
  }
  return nullptr;
}

bool isModifier(std::int64_t virtualKey) {
  return virtualKey == kCapsLockKey || modifierKey(virtualKey) != nullptr;
}

using HandledEvent = std::tuple<Time, KeyCode, bool>;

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
  struct Grab {
    KeyCode keycode;
    unsigned int modifiers;
    bool operator<(const Grab& other) const {
      return std::tie(keycode, modifiers) < std::tie(other.keycode, other.modifiers);
    }
  };

  ::Display* display() const { return connection_->display(); }
  bool usable() const { return valid_ && connection_ && !connection_->broken(); }
  void pump();
  void handleRaw(KeyCode keycode, bool down, Time time, int source);
  void handleCore(const XKeyEvent& event);
  TapResult deliver(KeyCode keycode, bool down, std::int64_t userData);
  TapResult call(EventType type, const EventRecord& record);
  void applyGrabs();
  void releaseGrabs();
  void relayout(XMappingEvent& event);
  std::set<Grab> wantedGrabs() const;
  unsigned int maskOf(std::int64_t virtualKey) const;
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
  unsigned int numLockMask_ = 0, altMask_ = Mod1Mask, superMask_ = Mod4Mask;
  std::vector<std::vector<std::int64_t>> bindings_;
  std::set<Grab> grabs_;
  std::set<KeyCode> grabbedKeycodes_;
  std::set<KeyCode> contested_;  // the keys whose grab was refused, as last reported
  std::set<KeyCode> held_;
  bool capsLocked_ = false;
  std::deque<HandledEvent> handledByGrab_;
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
  if (XModifierKeymap* modifiers = XGetModifierMapping(display())) {
    for (int index = 0; index < 8; ++index) {
      for (int k = 0; k < modifiers->max_keypermod; ++k) {
        const KeyCode keycode = modifiers->modifiermap[index * modifiers->max_keypermod + k];
        if (keycode == 0) continue;
        const KeySym keysym = XkbKeycodeToKeysym(display(), keycode, 0, 0);
        const unsigned int bit = 1u << index;
        if (keysym == XK_Num_Lock) numLockMask_ = bit;
        if (keysym == XK_Alt_L || keysym == XK_Alt_R) altMask_ = bit;
        if (keysym == XK_Super_L || keysym == XK_Super_R) superMask_ = bit;
      }
    }
    XFreeModifiermap(modifiers);
  }

  // The keys already down when the tap starts, so their releases and the flags come out right.
  char keymap[32] = {};
  XQueryKeymap(display(), keymap);
  for (int keycode = 0; keycode < 256; ++keycode) {
    if ((keymap[keycode / 8] >> (keycode % 8)) & 1) held_.insert(static_cast<KeyCode>(keycode));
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
  loop->wakeUp();
}

void TapRef::removeFrom(const std::shared_ptr<RunLoop>& loop) {
  const std::lock_guard lock(mutex_);
  if (loop_ != loop) return;
  source_.invalidate();
  loop_.reset();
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

unsigned int TapRef::maskOf(std::int64_t virtualKey) const {
  switch (virtualKey) {
    case 59:
    case 62:
      return ControlMask;
    case 56:
    case 60:
      return ShiftMask;
    case 58:
    case 61:
      return altMask_;
    case 55:
    case 54:
      return superMask_;
    default:
      return 0;
  }
}

// Each key of a binding may be the one that completes it, with the binding's other modifiers
// held; side-specific modifiers themselves are never withheld, so they are not grabbed.
std::set<TapRef::Grab> TapRef::wantedGrabs() const {
  std::set<Grab> wanted;
  const unsigned int locks[] = {0, LockMask, numLockMask_, LockMask | numLockMask_};
  for (const auto& binding : bindings_) {
    for (const auto key : binding) {
      if (maskOf(key) != 0) continue;
      unsigned int held = 0;
      for (const auto other : binding) {
        if (other != key) held |= maskOf(other);
      }
      for (const KeyCode keycode : keys_.keycodes(key)) {
        for (const unsigned int lock : locks) wanted.insert({keycode, held | lock});
      }
    }
  }
  return wanted;
}

void TapRef::releaseGrabs() {
  for (const auto& grab : grabs_) {
    XUngrabKey(display(), grab.keycode, grab.modifiers, connection_->root());
  }
  grabs_.clear();
  grabbedKeycodes_.clear();
}

void TapRef::applyGrabs() {
  const auto wanted =
      (enabled_ && options_ == TapOptions::defaultFilter) ? wantedGrabs() : std::set<Grab>{};
  for (auto it = grabs_.begin(); it != grabs_.end();) {
    if (wanted.contains(*it)) {
      ++it;
    } else {
      XUngrabKey(display(), it->keycode, it->modifiers, connection_->root());
      it = grabs_.erase(it);
    }
  }
  std::set<KeyCode> refused;
  for (const auto& grab : wanted) {
    if (grabs_.contains(grab)) continue;
    x11::ErrorTrap trap(display());
    XGrabKey(display(), grab.keycode, grab.modifiers, connection_->root(), False, GrabModeAsync,
             GrabModeSync);
    if (trap.check() == Success) {
      grabs_.insert(grab);
    } else {
      refused.insert(grab.keycode);
    }
  }
  grabbedKeycodes_.clear();
  for (const auto& grab : grabs_) grabbedKeycodes_.insert(grab.keycode);
  XFlush(display());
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

// A new layout moves keysyms to other keycodes: the names follow, and so do the grabs.
void TapRef::relayout(XMappingEvent& event) {
  XRefreshKeyboardMapping(&event);
  if (event.request == MappingPointer) return;
  keys_ = x11::KeyCodeMap::read(display());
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
      const auto keycode = static_cast<KeyCode>(raw->detail);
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

void TapRef::handleRaw(KeyCode keycode, bool down, Time time, int source) {
  const HandledEvent key{time, keycode, down};
  if (const auto found = std::find(handledByGrab_.begin(), handledByGrab_.end(), key);
      found != handledByGrab_.end()) {
    handledByGrab_.erase(found);
    return;
  }
  const std::int64_t userData =
      source == xtestKeyboard_ ? x11::posted_events::claim(keycode, down) : 0;
  if (grabbedKeycodes_.contains(keycode)) {
    // When the grab took the key, its core event is on its way: the server sends it before it
    // answers the sync, and the keyboard waits for the answer to it.
    XSync(display(), False);
    XEvent core;
    struct Match {
      KeyCode keycode;
      int type;
      Time time;
    } match{keycode, down ? KeyPress : KeyRelease, time};
    const auto matches = [](::Display*, XEvent* event, XPointer argument) -> Bool {
      const auto* wanted = reinterpret_cast<const Match*>(argument);
      return event->type == wanted->type && event->xkey.keycode == wanted->keycode &&
             event->xkey.time == wanted->time;
    };
    if (XCheckIfEvent(display(), &core, matches, reinterpret_cast<XPointer>(&match))) {
      const TapResult result = deliver(keycode, down, userData);
      if (down && connection_) {
        XAllowEvents(display(), result == TapResult::drop ? AsyncKeyboard : ReplayKeyboard,
                     core.xkey.time);
        XFlush(display());
      }
      return;
    }
  }
  deliver(keycode, down, userData);
}

// A grabbed key's core event that came before its raw one (or a key typed while a dropped key
// holds the grab, already seen raw and ignored here).
void TapRef::handleCore(const XKeyEvent& event) {
  const auto keycode = static_cast<KeyCode>(event.keycode);
  const bool down = event.type == KeyPress;
  if (!grabbedKeycodes_.contains(keycode)) return;
  handledByGrab_.emplace_back(event.time, keycode, down);
  if (handledByGrab_.size() > 64) handledByGrab_.pop_front();
  const TapResult result = deliver(keycode, down, 0);
  if (down && connection_) {
    XAllowEvents(display(), result == TapResult::drop ? AsyncKeyboard : ReplayKeyboard, event.time);
    XFlush(display());
  }
}

EventFlags TapRef::currentFlags() const {
  EventFlags flags = kNonCoalesced | (capsLocked_ ? kAlphaShift : 0);
  for (const KeyCode keycode : held_) {
    if (const auto* key = modifierKey(keys_.virtualKey(keycode))) {
      flags |= key->sideBit | key->genericBit;
    }
  }
  return flags;
}

TapResult TapRef::deliver(KeyCode keycode, bool down, std::int64_t userData) {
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
  if (isModifier(virtualKey)) {
    // A modifier released that was not down (a client releasing it twice) changes no flag.
    if (!down && !wasHeld) return TapResult::pass;
    if (virtualKey == kCapsLockKey) {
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
