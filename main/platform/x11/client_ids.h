// Which client made an X resource, from the X-Resource extension. libXRes is loaded when first
// needed rather than linked, so a desktop without it still runs the helper: the answers are then
// unknown, and callers fall back to what the clients publish (_NET_WM_PID).
// Any thread, with that thread's own connection.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <optional>

namespace x11 {

struct ClientIds {
  ::XID base;                // the client's resource-id base
  std::optional<pid_t> pid;  // its process, when local and the server knows it
};

// nullopt when the resource is unknown, the server lacks the extension, or libXRes is missing.
std::optional<ClientIds> clientIdsOf(::Display* display, ::XID resource);

// Whether both are known and one client, or connections of one local process (some
// applications read the clipboard over a connection of their own).
bool sameClient(const std::optional<ClientIds>& a, const std::optional<ClientIds>& b);

}  // namespace x11
