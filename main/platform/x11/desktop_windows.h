// What the window manager and the clients publish about top-level windows (EWMH and ICCCM
// properties), read on the caller's connection. Any thread, with that thread's connection.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/connection.h"

namespace x11 {

struct WindowClass {
  std::string instance;  // WM_CLASS res_name
  std::string name;      // WM_CLASS res_class
};

struct Bounds {
  int x = 0, y = 0;
  int width = 0, height = 0;
};

// The managed windows, bottom to top when `stacking` (else in mapping order).
std::vector<::Window> clientWindows(Connection& connection, bool stacking);
// The panels (dock-type windows): those the window manager lists, or when it lists none, those
// among the root's children.
std::vector<::Window> panelWindows(Connection& connection);
std::optional<::Window> activeWindow(Connection& connection);
// The process the server knows for the window's client (X Resource extension), else the one
// the client wrote in _NET_WM_PID.
std::optional<std::int32_t> windowPid(Connection& connection, ::Window window);
std::optional<WindowClass> windowClass(Connection& connection, ::Window window);
// _NET_WM_WINDOW_TYPE holds `type` (for example "_NET_WM_WINDOW_TYPE_DOCK").
bool hasWindowType(Connection& connection, ::Window window, const char* type);
bool hasState(Connection& connection, ::Window window, const char* state);
// Mapped and not in an unmapped ancestor.
bool isViewable(Connection& connection, ::Window window);
// The window in root coordinates as the user sees it: with the frame the window manager draws
// around it, without the shadows a window that draws its own frame draws inside it.
std::optional<Bounds> frameBounds(Connection& connection, ::Window window);
// The screen area a panel keeps for itself: the edge strip its strut reserves, or its own
// bounds when it reserves none.
std::optional<Bounds> panelPlace(Connection& connection, ::Window window);

}  // namespace x11
