// Waiting for one X event with a deadline, leaving every other event queued for its usual
// handler. Called on the thread that owns the connection.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>

#include "platform/x11/connection.h"

namespace x11 {

using Deadline = std::chrono::steady_clock::time_point;

// The first event, queued or arriving before `deadline`, that `matches` accepts; nullopt once
// the deadline passes or the connection breaks. Other events stay in Xlib's queue in their
// order.
std::optional<::XEvent> waitForEvent(const Connection& connection,
                                     const std::function<bool(const ::XEvent&)>& matches,
                                     Deadline deadline);

}  // namespace x11
