#include "platform/x11/event_wait.h"

#include <poll.h>

#include <algorithm>

namespace x11 {

namespace {

Bool trampoline(::Display*, ::XEvent* event, XPointer argument) {
  const auto& matches = *reinterpret_cast<const std::function<bool(const ::XEvent&)>*>(argument);
  return matches(*event) ? True : False;
}

}  // namespace

std::optional<::XEvent> waitForEvent(const Connection& connection,
                                     const std::function<bool(const ::XEvent&)>& matches,
                                     Deadline deadline) {
  auto* argument =
      reinterpret_cast<XPointer>(const_cast<std::function<bool(const ::XEvent&)>*>(&matches));
  ::Display* display = connection.display();
  for (;;) {
    if (connection.broken()) return std::nullopt;
    ::XEvent event{};
    // Searches the queue, then flushes and reads what the server sent meanwhile.
    if (XCheckIfEvent(display, &event, trampoline, argument)) return event;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    ::pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    ::poll(&descriptor, 1, static_cast<int>(std::clamp<long long>(left, 1, 1000)));
  }
}

}  // namespace x11
