// A key one of the tap's grabs takes reaches the tap's connection twice: as an XInput2 raw event,
// which every key gives, and as the core event of the grab, which the keyboard waits on. This
// pairs the two, so that each key is reported once and answered once, whichever comes first.
// The tap's thread, on the tap's connection.
#pragma once

#include <X11/Xlib.h>

#include <deque>
#include <optional>
#include <tuple>

namespace x11 {

class GrabbedKeyEvents {
 public:
  // The core event of a raw key that a grab took. The server sends it before it answers a round
  // trip, so one round trip tells; nullopt when the grab did not take the key.
  static std::optional<XKeyEvent> coreEventOf(::Display* display, ::KeyCode keycode, bool down,
                                              ::Time time);

  // A core event handled before its raw event came: that raw event is then skipped.
  void handledFirst(const XKeyEvent& event);
  // Whether the raw event was already handled through its core event (the record is consumed).
  bool wasHandled(::KeyCode keycode, bool down, ::Time time);

 private:
  using Key = std::tuple<::Time, ::KeyCode, bool>;
  std::deque<Key> handled_;
};

}  // namespace x11
