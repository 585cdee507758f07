// Synthetic keys through XTest. A key event carries the platform's flags; X has no flags on a
// synthetic event, so the modifier keys themselves are pressed around the key, and the user's
// held modifiers that the flags exclude are lifted for the key and put back after it, if the
// user still holds them then. The keys are pressed on the XTest device, which keeps its own
// record of them (keyboard_devices.h).
#include "platform/event_posting.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/thread.h"
#include "platform/x11/focused_terminal.h"
#include "platform/x11/keyboard_devices.h"
#include "platform/x11/lifted_modifiers.h"
#include "platform/x11/main_connection.h"
#include "platform/x11/modifier_map.h"
#include "platform/x11/paste_chord.h"
#include "platform/x11/posted_events.h"
#include "platform/x11/thread_connection.h"
#include "platform/x11/xkb_keymap.h"

namespace platform {

class EventSourceRef {
 public:
  explicit EventSourceRef(EventSourceStateID source) : state(source) {}
  const EventSourceStateID state;
  std::mutex mutex;
  EventFilterMask suppressionFilter = 0;  // kept for the asking; X has no local suppression
};

class KeyboardEventRef {
 public:
  KeyboardEventRef(KeyCode code, bool isDown, EventFlags start)
      : key(code), down(isDown), flags(start) {}
  const KeyCode key;
  const bool down;
  mutable std::mutex mutex;
  EventFlags flags;
  std::int64_t userData = 0;
};

}  // namespace platform

namespace {

using platform::EventFlags;

// What a key-down changed, undone by its key-up.
struct Chord {
  ::KeyCode key = 0;                          // the key pressed (a paste chord may press another)
  std::vector<::KeyCode> pressed;             // modifiers we pressed for the key
  std::vector<x11::LiftedModifier> released;  // the user's modifiers we lifted for the key
};

struct Posting {
  std::mutex mutex;
  std::map<::KeyCode, Chord> chords;
};

Posting& posting() {
  static Posting shared;
  return shared;
}

void fake(::Display* display, ::KeyCode keycode, bool down, std::int64_t userData) {
  x11::posted_events::expect(keycode, down, userData);
  XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
}

x11::FakeKey faker(::Display* display, std::int64_t userData) {
  return
      [display, userData](::KeyCode keycode, bool down) { fake(display, keycode, down, userData); };
}

void post(x11::Connection& connection, const platform::KeyboardEventRef& event) {
  ::Display* display = connection.display();
  if (connection.broken()) return;
  const auto keymap = x11::XkbKeymap::fetch(display);
  if (!keymap) return;
  const auto keycode = keymap->keycode(event.key);
  if (!keycode) return;
  EventFlags flags = 0;
  std::int64_t userData = 0;
  {
    const std::lock_guard lock(event.mutex);
    flags = event.flags;
    userData = event.userData;
  }
  // Before the lock: it may read another client's PRIMARY first.
  const auto paste = event.down ? x11::preparePaste(connection, event.key, flags) : std::nullopt;
  auto& state = posting();
  const std::lock_guard lock(state.mutex);

  if (!event.down) {
    const auto found = state.chords.find(*keycode);
    fake(display, found != state.chords.end() ? found->second.key : *keycode, false, userData);
    if (found != state.chords.end()) {
      for (auto it = found->second.pressed.rbegin(); it != found->second.pressed.rend(); ++it) {
        fake(display, *it, false, userData);
      }
      x11::putBack(display, found->second.released, faker(display, userData));
      state.chords.erase(found);
    }
    XFlush(display);
    return;
  }

  ::KeyCode pressed = *keycode;
  if (paste) {
    flags = paste->flags;
    if (const auto key = keymap->keycode(paste->key)) pressed = *key;
  }
  // Command is Control here; a terminal keeps Control+key for its program, so it takes Shift
  // as well for the desktop's shortcuts.
  std::vector<std::int64_t> wanted;
  const bool command = (flags & platform::eventFlagMaskCommand) != 0;
  if (command || (flags & platform::eventFlagMaskControl) != 0) {
    wanted.push_back(x11::kLeftControlKey);
  }
  if ((flags & platform::eventFlagMaskShift) != 0 ||
      (command && x11::focusedWindowIsTerminal(connection))) {
    wanted.push_back(x11::kLeftShiftKey);
  }
  if ((flags & platform::eventFlagMaskAlternate) != 0) wanted.push_back(x11::kLeftOptionKey);

  const auto modifiers = x11::ModifierMap::read(display);
  const auto& rows = modifiers.rows();
  std::array<::KeyCode, 8> wantedRows{};  // a keycode per wanted row, 0 when unwanted
  for (const auto position : wanted) {
    const auto modifier = keymap->keycode(position);
    if (!modifier) continue;
    const auto row = rows.find(*modifier);
    if (row != rows.end()) wantedRows[static_cast<std::size_t>(row->second)] = *modifier;
  }

  std::array<char, 32> down{};
  XQueryKeymap(display, down.data());
  const auto held = x11::heldKeys(display);
  const auto isDown = [&](::KeyCode code) { return (down[code / 8] >> (code % 8)) & 1; };
  Chord chord;
  std::bitset<8> satisfied;
  for (const auto& [modifier, row] : rows) {
    if (row == LockMapIndex || !isDown(modifier)) continue;
    if (wantedRows[static_cast<std::size_t>(row)] != 0) {
      satisfied.set(static_cast<std::size_t>(row));
    } else {
      fake(display, modifier, false, userData);
      chord.released.push_back({modifier, held && held->onUserKeyboards.test(modifier)});
    }
  }
  for (std::size_t row = 0; row < wantedRows.size(); ++row) {
    if (wantedRows[row] == 0 || satisfied.test(row)) continue;
    x11::pressOnXTest(wantedRows[row], held, faker(display, userData));
    chord.pressed.push_back(wantedRows[row]);
  }
  chord.key = pressed;
  const auto serial = NextRequest(display);
  fake(display, pressed, true, userData);
  if (paste) x11::pastePosted(*paste, serial);
  // A key pressed again before its release keeps the first chord's record of the user's keys.
  if (const auto earlier = state.chords.find(*keycode); earlier != state.chords.end()) {
    chord.released.insert(chord.released.end(), earlier->second.released.begin(),
                          earlier->second.released.end());
  }
  state.chords[*keycode] = std::move(chord);
  XFlush(display);
}

EventFlags heldFlags(x11::Connection& connection) {
  XkbStateRec state{};
  if (connection.broken() || XkbGetState(connection.display(), XkbUseCoreKbd, &state) != Success) {
    return 0;
  }
  return x11::ModifierMap::read(connection.display()).flagsOf(state.mods);
}

}  // namespace

namespace platform {

std::optional<EventSource> EventSource::create(EventSourceStateID state) {
  if (Thread::isMainThread()) {
    auto& connection = x11::mainConnection();
    int event = 0, error = 0, major = 0, minor = 0;
    if (connection.broken() ||
        !XTestQueryExtension(connection.display(), &event, &error, &major, &minor)) {
      return std::nullopt;
    }
  }
  return EventSource(std::make_shared<EventSourceRef>(state));
}

void EventSource::setLocalEventsFilterDuringSuppressionState(EventFilterMask filter,
                                                             EventSuppressionState state) const {
  if (state != EventSuppressionState::suppressionInterval) return;
  const std::lock_guard lock(ref_->mutex);
  ref_->suppressionFilter = filter;
}

std::optional<KeyboardEvent> KeyboardEvent::create(const EventSource& source, KeyCode key,
                                                   bool keyDown) {
  if (!Thread::isMainThread()) return std::nullopt;
  auto& connection = x11::mainConnection();
  const auto keymap = x11::XkbKeymap::fetch(connection.display());
  if (!keymap || !keymap->keycode(key)) return std::nullopt;
  const EventFlags start =
      source.ref()->state == EventSourceStateID::privateState ? 0 : heldFlags(connection);
  return KeyboardEvent(std::make_shared<KeyboardEventRef>(key, keyDown, start));
}

void KeyboardEvent::setFlags(EventFlags flags) const {
  const std::lock_guard lock(ref_->mutex);
  ref_->flags = flags;
}

EventFlags KeyboardEvent::flags() const {
  const std::lock_guard lock(ref_->mutex);
  return ref_->flags;
}

void KeyboardEvent::setSourceUserData(std::int64_t value) const {
  const std::lock_guard lock(ref_->mutex);
  ref_->userData = value;
}

// Every location reaches the focused client the same way: XTest input is the server's own.
void postEvent(EventPostLocation, const KeyboardEvent& event) {
  if (Thread::isMainThread()) {
    post(x11::mainConnection(), *event.ref());
    return;
  }
  // Xlib connections stay on their thread: another thread posts over the one it keeps.
  if (auto* own = x11::threadConnection()) post(*own, *event.ref());
}

}  // namespace platform
