// The helper's main-thread connection to the display, shared by the services that run on the
// main thread (workspace, window list, pasteboard, event posting). It is opened on first use and
// watched by a descriptor source on the main run loop in the common modes, so the events it
// receives are dispatched there to the handlers registered below. Main thread only.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>

#include "platform/x11/connection.h"

namespace x11 {

// The shared connection. When no display answers, the helper cannot do anything: the reason goes
// to standard error as one line and the process exits with status 1.
Connection& mainConnection();

// Whether mainConnection() has been opened and its display has not gone away.
bool mainConnectionAlive();

// A registration of an event handler; destroying or resetting it removes the handler, also from
// inside a handler (a removed handler is not called again, not even for the event being
// dispatched).
class EventSubscription {
 public:
  EventSubscription() = default;
  EventSubscription(EventSubscription&& other) noexcept;
  EventSubscription& operator=(EventSubscription&& other) noexcept;
  EventSubscription(const EventSubscription&) = delete;
  EventSubscription& operator=(const EventSubscription&) = delete;
  ~EventSubscription();
  void reset();
  bool isActive() const { return id_ != 0; }

 private:
  friend EventSubscription onEvent(::Window, int, std::function<void(const XEvent&)>);
  explicit EventSubscription(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

// Calls `handler` for each event of `type` (XEvent::type: core types such as PropertyNotify or
// SelectionRequest, or an extension's base + offset such as XFixes selection events) whose
// xany.window is `window`; `window` None matches every window. The caller still selects the
// events it wants on the server (XSelectInput, XFixesSelectSelectionInput).
EventSubscription onEvent(::Window window, int type, std::function<void(const XEvent&)> handler);

// Adds `mask` to the events this connection selects on `window`, keeping what other services of
// the helper selected there (XSelectInput replaces a client's whole mask).
void selectEvents(::Window window, long mask);

// Dispatches the events Xlib has already read into its queue. The descriptor source only sees
// bytes still on the socket, and a round trip (a property read, XSync) moves pending events into
// the queue; every mainConnection() call therefore schedules this on the main loop, so those
// events are not left waiting for the next byte from the server. One pass handles a bounded
// number of events and schedules the next, so a client that floods the connection with events
// cannot hold the main loop's other sources (standard input) off. Exposed for tests that wait on
// an event without running the main loop.
void dispatchPendingEvents();

}  // namespace x11
