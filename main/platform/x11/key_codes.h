// X keycodes and the platform's virtual key codes (positions on a US ANSI keyboard), matched by
// the keysym a key produces in the first group of the current layout, so that a key is named the
// same on every platform whatever keycodes the server uses. Keys without a virtual key code
// (media keys, for example) get kUnmappedBase + their X keycode: a code no real key has, stable
// for as long as the layout is.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace x11 {

inline constexpr std::int64_t kUnmappedBase = 0x1000;

// The virtual key code of a keysym; nullopt for keysyms no virtual key stands for. Any thread.
std::optional<std::int64_t> virtualKeyForKeysym(KeySym keysym);

// The keycode map of one display's current layout. Immutable once built; any thread may read it.
class KeyCodeMap {
 public:
  // Reads the layout through `display`, on the thread that owns that connection.
  static KeyCodeMap read(::Display* display);

  std::int64_t virtualKey(KeyCode keycode) const;
  // Every X keycode that gives the virtual key (a layout may put one keysym on two keys).
  std::vector<KeyCode> keycodes(std::int64_t virtualKey) const;

 private:
  std::unordered_map<KeyCode, std::int64_t> toVirtual_;
};

}  // namespace x11
