// The keyboard layout as the server has it at this moment (XKB, fetched fresh, so a layout
// switched a moment ago with setxkbmap is already the one used), with the keys named by virtual
// key codes the way the key tap names them: by the keysym of the key's first group. Use it on
// the thread that owns the connection it was fetched through.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace x11 {

class XkbKeymap {
 public:
  // nullopt when the server has no XKB.
  static std::optional<XkbKeymap> fetch(::Display* display);

  // What `keycode` types in `group` at shift level `level`; NoSymbol when nothing.
  ::KeySym keysym(::KeyCode keycode, int group, int level) const;
  int groupCount(::KeyCode keycode) const;
  int currentGroup() const { return group_; }
  int minKeycode() const;
  int maxKeycode() const;

  // The virtual key code of `keycode` (x11/key_codes.h); the key tap names keys by it too.
  std::int64_t virtualKey(::KeyCode keycode) const;
  // The X key that the virtual key code names; nullopt when no key of this layout does.
  std::optional<::KeyCode> keycode(std::int64_t virtualKey) const;

 private:
  struct Free {
    void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, XkbAllComponentsMask, True); }
  };
  XkbKeymap(XkbDescPtr desc, int group) : desc_(desc), group_(group) {}
  std::unique_ptr<XkbDescRec, Free> desc_;
  int group_ = 0;
};

}  // namespace x11
