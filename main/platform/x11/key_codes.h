// The keyboard as XKB describes it now: which X keycode sits at the position of each platform
// virtual key code (the codes name positions on a US keyboard), and what each key types in a
// group. Read fresh from the server on each fetch, so a layout switched meanwhile (setxkbmap)
// is what the answers follow. Use a Keymap on the thread that owns the connection it came from.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <memory>
#include <optional>

#include "platform/event_posting.h"

namespace x11 {

class Keymap {
 public:
  // nullopt when the server has no XKB.
  static std::optional<Keymap> fetch(::Display* display);

  // The X keycode at the position of `key`; nullopt for a position this keyboard lacks.
  std::optional<::KeyCode> xKeycode(platform::KeyCode key) const;
  // The platform key code of the position of `keycode`; nullopt for keys with no such code.
  std::optional<platform::KeyCode> platformKeyCode(::KeyCode keycode) const;
  // What `keycode` types in `group` at shift level `level`; NoSymbol when nothing.
  ::KeySym keysym(::KeyCode keycode, int group, int level) const;
  int groupCount(::KeyCode keycode) const;
  // The group in use now.
  int currentGroup() const { return group_; }
  int minKeycode() const;
  int maxKeycode() const;

 private:
  struct Free {
    void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, XkbAllComponentsMask, True); }
  };
  Keymap(XkbDescPtr desc, int group) : desc_(desc), group_(group) {}
  std::unique_ptr<XkbDescRec, Free> desc_;
  int group_ = 0;
};

}  // namespace x11
