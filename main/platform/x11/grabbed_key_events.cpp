#include "platform/x11/grabbed_key_events.h"

#include <algorithm>

namespace x11 {

namespace {

// Raw events of keys typed while a dropped key held the grab never find their core event; the
// records of such keys are bounded.
constexpr std::size_t kMaxHandled = 64;

struct Match {
  ::KeyCode keycode;
  int type;
  ::Time time;
};

Bool matches(::Display*, XEvent* event, XPointer argument) {
  const auto* wanted = reinterpret_cast<const Match*>(argument);
  return event->type == wanted->type && event->xkey.keycode == wanted->keycode &&
         event->xkey.time == wanted->time;
}

}  // namespace

std::optional<XKeyEvent> GrabbedKeyEvents::coreEventOf(::Display* display, ::KeyCode keycode,
                                                       bool down, ::Time time) {
  XSync(display, False);
  Match match{keycode, down ? KeyPress : KeyRelease, time};
  XEvent core;
  if (!XCheckIfEvent(display, &core, matches, reinterpret_cast<XPointer>(&match))) {
    return std::nullopt;
  }
  return core.xkey;
}

void GrabbedKeyEvents::handledFirst(const XKeyEvent& event) {
  handled_.emplace_back(event.time, static_cast<::KeyCode>(event.keycode), event.type == KeyPress);
  if (handled_.size() > kMaxHandled) handled_.pop_front();
}

bool GrabbedKeyEvents::wasHandled(::KeyCode keycode, bool down, ::Time time) {
  const Key key{time, keycode, down};
  const auto found = std::find(handled_.begin(), handled_.end(), key);
  if (found == handled_.end()) return false;
  handled_.erase(found);
  return true;
}

}  // namespace x11
