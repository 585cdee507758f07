// The passive key grabs a filtering key tap holds on the root window, and its answer to a key one
// of them froze. X can only withhold a key that was grabbed beforehand: the grabs take the keys
// its bindings may complete with, in synchronous keyboard mode, so that when such a key goes down
// the keyboard waits for the tap's answer. The tap's thread, on the tap's connection.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "platform/x11/key_codes.h"
#include "platform/x11/modifier_map.h"

namespace x11 {

class KeyGrabs {
 public:
  struct Grab {
    ::KeyCode keycode;
    unsigned int modifiers;
    bool operator<(const Grab& other) const {
      return std::tie(keycode, modifiers) < std::tie(other.keycode, other.modifiers);
    }
  };

  // Each key of a binding may be the one that completes it, with the binding's other modifiers
  // held, under every combination of the lock modifiers. Side-specific modifiers themselves are
  // never withheld, so they are not grabbed.
  static std::set<Grab> wanted(const std::vector<std::vector<std::int64_t>>& bindings,
                               const KeyCodeMap& keys, const ModifierMap& modifiers);

  // Holds exactly `wanted`, as far as the server allows; returns the keycodes it refused
  // (another client grabbed them first).
  std::set<::KeyCode> apply(::Display* display, ::Window root, const std::set<Grab>& wanted);
  void releaseAll(::Display* display, ::Window root);
  bool holds(::KeyCode keycode) const { return keycodes_.contains(keycode); }

  // Answers the key that froze the keyboard at `time`: pass replays it to the focused window;
  // drop keeps it and gives the keyboard back at once, so that keys typed or posted while the
  // dropped key is still held reach the focused window.
  static void answer(::Display* display, bool drop, ::Time time);

 private:
  std::set<Grab> grabs_;
  std::set<::KeyCode> keycodes_;
};

}  // namespace x11
