// Typed text through XTest on the main connection. A character the layout has is typed with its
// key and the Shift it needs in the current group and lock state; any other goes through a spare
// keycode (one with no keysyms) given the character for the moment. A spare keeps its character
// while typing goes on, so a repeated character costs no new mapping, and it is given another
// only once it was last typed long enough ago that the target has looked it up: a target reads
// the mapping when it handles the key, not when the key was posted, and would otherwise read the
// newer character for the older key. The spares go back to no keysyms after a quiet second.
// Each character's keys are posted under a server grab, so another client's keys (the user's,
// through XTest) never fall between a Shift and its key; the user's held modifiers are lifted
// for the character and put back after it, as for the paste chord.
#include "platform/typing.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "keyboard/posted_event_mark.h"
#include "platform/run_loop.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/x11/keyboard_devices.h"
#include "platform/x11/lifted_modifiers.h"
#include "platform/x11/main_connection.h"
#include "platform/x11/modifier_map.h"
#include "platform/x11/posted_events.h"
#include "platform/x11/typing_spares.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long after a spare's last key it may be given another character. Targets that keep up
// with the typing handle a key within milliseconds; this covers a busy one.
constexpr auto kRemapSettle = std::chrono::milliseconds(200);
// Quiet time after the last typed character before the spares lose their characters.
constexpr double kRestoreAfter = 1.0;

struct KeymapFree {
  void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, XkbAllComponentsMask, True); }
};
using Keymap = std::unique_ptr<XkbDescRec, KeymapFree>;

struct Spare {
  ::KeySym keysym = NoSymbol;
  Clock::time_point typed{};
};

// Main thread only: typeUnits and the restore timer both run there.
struct Typing {
  std::map<::KeyCode, Spare> mapped;  // spares holding a character of ours
  std::optional<platform::WorkItem> restore;
  Clock::time_point lastTyped{};
};

Typing& typing() {
  static Typing state;
  return state;
}

struct Placement {
  ::KeyCode keycode = 0;
  bool shift = false;
};

bool hasNoSymbols(XkbDescPtr xkb, ::KeyCode keycode) { return XkbKeyNumSyms(xkb, keycode) == 0; }

::KeySym firstKeysym(XkbDescPtr xkb, ::KeyCode keycode) {
  return XkbKeyNumSyms(xkb, keycode) > 0 ? XkbKeySymEntry(xkb, keycode, 0, 0) : NoSymbol;
}

// The key and Shift that type `character` in the current group with the locks as they are.
// Keypad keys are passed over: terminals in keypad application mode send them as sequences.
// Dead keys have no character, so a character is never typed through one.
std::optional<Placement> placementOf(XkbDescPtr xkb, char32_t character, unsigned int locked,
                                     int group) {
  const auto& mapped = typing().mapped;
  for (const bool shift : {false, true}) {
    const unsigned int state =
        locked | (shift ? ShiftMask : 0u) | (static_cast<unsigned>(group) << 13);
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
      const auto keycode = static_cast<::KeyCode>(code);
      if (mapped.contains(keycode)) continue;
      ::KeySym keysym = NoSymbol;
      unsigned int consumed = 0;
      if (!XkbTranslateKeyCode(xkb, keycode, state, &consumed, &keysym) || keysym == NoSymbol) {
        continue;
      }
      if (IsKeypadKey(keysym)) continue;
      if (xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym)) == character) {
        return Placement{keycode, shift};
      }
    }
  }
  return std::nullopt;
}

void fake(::Display* display, ::KeyCode keycode, bool down) {
  // The helper's own key tap lets its marked keys through, unreported.
  x11::posted_events::expect(keycode, down, kPostedEventMark);
  XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
}

void setKeysym(::Display* display, ::KeyCode keycode, ::KeySym keysym) {
  // Both levels, so that no Shift or Caps Lock state changes what the key types.
  std::array<::KeySym, 2> syms{keysym, keysym};
  XChangeKeyboardMapping(display, keycode, 2, syms.data(), 1);
}

void restoreSpares() {
  auto& state = typing();
  state.restore.reset();
  if (state.mapped.empty() || !x11::mainConnectionAlive()) return;
  auto& connection = x11::mainConnection();
  if (connection.broken()) return;
  ::Display* display = connection.display();
  const Keymap xkb(XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd));
  for (const auto& [keycode, spare] : state.mapped) {
    // A layout loaded meanwhile has replaced the mapping: the key is not ours any more.
    if (xkb && firstKeysym(xkb.get(), keycode) != spare.keysym) continue;
    setKeysym(display, keycode, NoSymbol);
  }
  state.mapped.clear();
  XFlush(display);
}

void scheduleRestore() {
  auto& state = typing();
  state.lastTyped = Clock::now();
  if (state.restore) state.restore->cancel();
  state.restore = platform::MainQueue::after(kRestoreAfter, restoreSpares);
}

// A spare for `keysym`: the one holding it already, or the one typed longest ago, waited for
// until the target has had time to look its last key up. nullopt when the layout leaves none.
std::optional<::KeyCode> spareFor(::Display* display, XkbDescPtr xkb, ::KeySym keysym,
                                  const x11::ModifierMap& modifiers) {
  auto& mapped = typing().mapped;
  // Drop spares whose mapping another client (setxkbmap) has replaced.
  for (auto it = mapped.begin(); it != mapped.end();) {
    it = firstKeysym(xkb, it->first) == it->second.keysym ? std::next(it) : mapped.erase(it);
  }
  for (const auto& [keycode, spare] : mapped) {
    if (spare.keysym == keysym) return keycode;
  }
  std::optional<::KeyCode> chosen;
  Clock::time_point oldest = Clock::time_point::max();
  for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
    const auto keycode = static_cast<::KeyCode>(code);
    if (modifiers.rows().contains(keycode)) continue;
    const auto found = mapped.find(keycode);
    if (found == mapped.end()) {
      if (!hasNoSymbols(xkb, keycode)) continue;
      chosen = keycode;  // never typed: nothing of it can be pending
      break;
    }
    if (found->second.typed < oldest) {
      oldest = found->second.typed;
      chosen = keycode;
    }
  }
  if (!chosen) return std::nullopt;
  if (const auto found = mapped.find(*chosen); found != mapped.end()) {
    std::this_thread::sleep_until(found->second.typed + kRemapSettle);
  }
  setKeysym(display, *chosen, keysym);
  mapped[*chosen] = Spare{keysym, Clock::now()};
  return chosen;
}

// Releases the modifier keys held now (locks excepted) and returns them.
std::vector<x11::LiftedModifier> liftModifiers(::Display* display,
                                               const x11::ModifierMap& modifiers) {
  std::array<char, 32> down{};
  XQueryKeymap(display, down.data());
  std::vector<x11::LiftedModifier> lifted;
  std::optional<x11::HeldKeys> held;
  for (const auto& [keycode, row] : modifiers.rows()) {
    if (row == LockMapIndex || ((down[keycode / 8] >> (keycode % 8)) & 1) == 0) continue;
    if (!held) held = x11::heldKeys(display);
    fake(display, keycode, false);
    lifted.push_back({keycode, held && held->onUserKeyboards.test(keycode)});
  }
  return lifted;
}

// Releases the server grab however the character's posting ends.
class ServerGrab {
 public:
  explicit ServerGrab(::Display* display) : display_(display) { XGrabServer(display_); }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;
  ~ServerGrab() {
    XUngrabServer(display_);
    XFlush(display_);
  }

 private:
  ::Display* display_;
};

bool typeCharacter(char32_t character) {
  if (!platform::Thread::isMainThread()) return false;
  auto& connection = x11::mainConnection();
  if (connection.broken()) return false;
  ::Display* display = connection.display();
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return false;
  const Keymap xkb(XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd));
  if (!xkb) return false;
  const auto modifiers = x11::ModifierMap::read(display);
  auto placement = placementOf(xkb.get(), character, state.locked_mods, state.group);
  if (!placement) {
    const auto keysym = static_cast<::KeySym>(xkb_utf32_to_keysym(character));
    if (keysym == NoSymbol) return false;
    const auto spare = spareFor(display, xkb.get(), keysym, modifiers);
    if (!spare) return false;
    placement = Placement{*spare, false};
  }
  std::optional<::KeyCode> shift;
  if (placement->shift) {
    for (const auto& [keycode, row] : modifiers.rows()) {
      if (row == ShiftMapIndex) {
        shift = keycode;
        break;
      }
    }
    if (!shift) return false;
  }
  {
    const ServerGrab grab(display);
    const auto lifted = liftModifiers(display, modifiers);
    if (shift) fake(display, *shift, true);
    fake(display, placement->keycode, true);
    fake(display, placement->keycode, false);
    if (shift) fake(display, *shift, false);
    x11::putBack(display, lifted,
                 [display](::KeyCode keycode, bool down) { fake(display, keycode, down); });
  }
  if (auto found = typing().mapped.find(placement->keycode); found != typing().mapped.end()) {
    found->second.typed = Clock::now();
  }
  scheduleRestore();
  return true;
}

}  // namespace

namespace platform {

// One character per key on X11: a surrogate pair is the most one event carries.
std::size_t maxTypedUnits() { return 2; }

bool typeUnits(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t character = units[i];
    if (isHighSurrogate(units[i]) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
      character = 0x10000 + ((character - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    if (character == u'\n' || !typeCharacter(character)) return false;
  }
  return true;
}

bool typeReturn() { return typeCharacter(U'\r'); }

}  // namespace platform

void x11::giveBackTypingSpares() {
  auto& state = typing();
  if (state.mapped.empty()) return;
  std::this_thread::sleep_until(
      state.lastTyped +
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kRestoreAfter)));
  restoreSpares();
}
