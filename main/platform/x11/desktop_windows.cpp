#include "platform/x11/desktop_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>

#include "platform/x11/client_ids.h"

namespace x11 {

namespace {

bool listHolds(Connection& connection, ::Window window, const char* property, const char* value) {
  const auto items = connection.longs(window, connection.atom(property));
  if (!items) return false;
  const auto wanted = static_cast<long>(connection.atom(value));
  return std::find(items->begin(), items->end(), wanted) != items->end();
}

std::vector<::Window> rootChildren(Connection& connection) {
  ErrorTrap trap(connection.display());
  ::Window root = None, parent = None;
  ::Window* children = nullptr;
  unsigned int count = 0;
  const Status status =
      XQueryTree(connection.display(), connection.root(), &root, &parent, &children, &count);
  const std::unique_ptr<::Window, int (*)(void*)> owned(children, XFree);
  if (status == 0 || children == nullptr) return {};
  return {children, children + count};
}

}  // namespace

std::vector<::Window> clientWindows(Connection& connection, bool stacking) {
  std::vector<::Window> windows;
  const auto listed = connection.longs(
      connection.root(),
      connection.atom(stacking ? "_NET_CLIENT_LIST_STACKING" : "_NET_CLIENT_LIST"));
  if (listed) {
    for (const long item : *listed) windows.push_back(static_cast<::Window>(item));
  }
  return windows;
}

std::vector<::Window> panelWindows(Connection& connection) {
  std::vector<::Window> panels;
  for (const ::Window window : clientWindows(connection, false)) {
    if (hasWindowType(connection, window, "_NET_WM_WINDOW_TYPE_DOCK")) panels.push_back(window);
  }
  if (!panels.empty()) return panels;
  for (const ::Window child : rootChildren(connection)) {
    if (hasWindowType(connection, child, "_NET_WM_WINDOW_TYPE_DOCK")) panels.push_back(child);
  }
  return panels;
}

std::optional<::Window> activeWindow(Connection& connection) {
  const auto items = connection.longs(connection.root(), connection.atom("_NET_ACTIVE_WINDOW"));
  if (!items || items->empty() || (*items)[0] == 0) return std::nullopt;
  return static_cast<::Window>((*items)[0]);
}

// The process of the client that made `window`, as the server knows it from its socket: the
// number a client writes in _NET_WM_PID is its own namespace's (a sandbox's) or its machine's.
std::optional<std::int32_t> serverPid(Connection& connection, ::Window window) {
  const auto ids = clientIdsOf(connection.display(), window);
  if (!ids || !ids->pid) return std::nullopt;
  return static_cast<std::int32_t>(*ids->pid);
}

std::optional<std::int32_t> windowPid(Connection& connection, ::Window window) {
  if (const auto pid = serverPid(connection, window)) return pid;
  // A remote client: the server knows no process for it.
  const auto items = connection.longs(window, connection.atom("_NET_WM_PID"));
  if (!items || items->empty() || (*items)[0] <= 0) return std::nullopt;
  return static_cast<std::int32_t>((*items)[0]);
}

std::optional<WindowClass> windowClass(Connection& connection, ::Window window) {
  const auto text = connection.text(window, XA_WM_CLASS);
  if (!text) return std::nullopt;
  // Two null-terminated strings: the instance, then the class.
  const auto split = text->find('\0');
  WindowClass result;
  result.instance = text->substr(0, split);
  if (split != std::string::npos) {
    result.name = text->substr(split + 1);
    if (const auto end = result.name.find('\0'); end != std::string::npos) result.name.resize(end);
  }
  return result;
}

bool hasWindowType(Connection& connection, ::Window window, const char* type) {
  return listHolds(connection, window, "_NET_WM_WINDOW_TYPE", type);
}

bool hasState(Connection& connection, ::Window window, const char* state) {
  return listHolds(connection, window, "_NET_WM_STATE", state);
}

bool isViewable(Connection& connection, ::Window window) {
  ErrorTrap trap(connection.display());
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(connection.display(), window, &attributes) == 0) return false;
  return trap.check() == Success && attributes.map_state == IsViewable;
}

std::optional<Bounds> frameBounds(Connection& connection, ::Window window) {
  ErrorTrap trap(connection.display());
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(connection.display(), window, &attributes) == 0) return std::nullopt;
  int x = 0, y = 0;
  ::Window child = None;
  if (!XTranslateCoordinates(connection.display(), window, connection.root(), 0, 0, &x, &y,
                             &child)) {
    return std::nullopt;
  }
  if (trap.check() != Success) return std::nullopt;
  Bounds bounds{x, y, attributes.width, attributes.height};
  // left, right, top, bottom
  if (const auto extents = connection.longs(window, connection.atom("_NET_FRAME_EXTENTS"));
      extents && extents->size() == 4) {
    const auto& e = *extents;
    bounds.x -= static_cast<int>(e[0]);
    bounds.y -= static_cast<int>(e[2]);
    bounds.width += static_cast<int>(e[0] + e[1]);
    bounds.height += static_cast<int>(e[2] + e[3]);
  }
  // A window that draws its own frame (GTK's client-side decorations) draws its shadows inside
  // itself and names their margins here, in the same order: the user sees the window without them.
  if (const auto shadows = connection.longs(window, connection.atom("_GTK_FRAME_EXTENTS"));
      shadows && shadows->size() == 4) {
    const auto& s = *shadows;
    // A CARDINAL past 2^31 arrives negative; margins that leave nothing visible are not margins.
    const bool sound = std::all_of(s.begin(), s.end(), [](long v) { return v >= 0; }) &&
                       s[0] + s[1] < bounds.width && s[2] + s[3] < bounds.height;
    if (sound) {
      bounds.x += static_cast<int>(s[0]);
      bounds.y += static_cast<int>(s[2]);
      bounds.width -= static_cast<int>(s[0] + s[1]);
      bounds.height -= static_cast<int>(s[2] + s[3]);
    }
  }
  return bounds;
}

std::optional<Bounds> panelPlace(Connection& connection, ::Window window) {
  const auto own = frameBounds(connection, window);
  const auto strut = connection.longs(window, connection.atom("_NET_WM_STRUT_PARTIAL"));
  XWindowAttributes rootAttributes{};
  if (!strut || strut->size() != 12 ||
      XGetWindowAttributes(connection.display(), connection.root(), &rootAttributes) == 0) {
    return own;
  }
  // left, right, top, bottom, then the start and end of each edge's strip in that order.
  const auto& s = *strut;
  const int width = rootAttributes.width, height = rootAttributes.height;
  const auto span = [](long start, long end) { return static_cast<int>(end - start + 1); };
  if (s[3] > 0)
    return Bounds{static_cast<int>(s[10]), height - static_cast<int>(s[3]), span(s[10], s[11]),
                  static_cast<int>(s[3])};
  if (s[2] > 0) return Bounds{static_cast<int>(s[8]), 0, span(s[8], s[9]), static_cast<int>(s[2])};
  if (s[0] > 0) return Bounds{0, static_cast<int>(s[4]), static_cast<int>(s[0]), span(s[4], s[5])};
  if (s[1] > 0)
    return Bounds{width - static_cast<int>(s[1]), static_cast<int>(s[6]), static_cast<int>(s[1]),
                  span(s[6], s[7])};
  return own;
}

}  // namespace x11
