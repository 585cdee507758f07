// The window list from the window manager's stacking list, front to back and then by layer as
// the platform orders it. Layers use the platform's window level numbers: panels at the Dock's
// level, "above" windows at the floating level, desktop windows at the desktop level (left out
// when desktop elements are excluded), everything else 0. A window's number is its X window id,
// its bounds are in root coordinates with the frame the window manager draws, and on-screen
// means viewable (mapped, with mapped ancestors).
#include "platform/window_list.h"

#include <algorithm>

#include "platform/x11/desktop_windows.h"
#include "platform/x11/thread_connection.h"

namespace platform::windows {

namespace {

constexpr std::int64_t kDesktopLevel = -2147483623;  // kCGDesktopWindowLevel
constexpr std::int64_t kFloatingLevel = 3;           // kCGFloatingWindowLevel
constexpr std::int64_t kDockLevel = 20;              // kCGDockWindowLevel

std::int64_t layerOf(x11::Connection& connection, ::Window window) {
  if (x11::hasWindowType(connection, window, "_NET_WM_WINDOW_TYPE_DESKTOP")) return kDesktopLevel;
  if (x11::hasWindowType(connection, window, "_NET_WM_WINDOW_TYPE_DOCK")) return kDockLevel;
  if (x11::hasState(connection, window, "_NET_WM_STATE_ABOVE")) return kFloatingLevel;
  return 0;
}

Property boundsDictionary(const x11::Bounds& bounds) {
  return PropertyDictionary{{"X", Real{static_cast<double>(bounds.x)}},
                            {"Y", Real{static_cast<double>(bounds.y)}},
                            {"Width", Real{static_cast<double>(bounds.width)}},
                            {"Height", Real{static_cast<double>(bounds.height)}}};
}

struct Entry {
  std::int64_t layer;
  Property info;
};

}  // namespace

// Without an above/below option the platform ignores the window the list is relative to.
std::optional<Property> copyWindowInfo(std::uint32_t option, std::uint32_t /*relativeToWindow*/) {
  auto* connection = x11::threadConnection();
  if (connection == nullptr) return std::nullopt;
  const bool onScreenOnly = (option & kCGWindowListOptionOnScreenOnly) != 0;
  const bool excludeDesktop = (option & kCGWindowListExcludeDesktopElements) != 0;
  auto windows = x11::clientWindows(*connection, true);
  std::reverse(windows.begin(), windows.end());  // front first
  for (const ::Window panel : x11::panelWindows(*connection)) {
    if (std::find(windows.begin(), windows.end(), panel) == windows.end()) windows.push_back(panel);
  }
  std::vector<Entry> entries;
  for (const ::Window window : windows) {
    if (onScreenOnly && !x11::isViewable(*connection, window)) continue;
    const auto layer = layerOf(*connection, window);
    if (excludeDesktop && layer == kDesktopLevel) continue;
    const auto bounds = x11::frameBounds(*connection, window);
    if (!bounds) continue;  // gone meanwhile
    PropertyDictionary info{
        {std::string(kCGWindowNumber), Integer{static_cast<std::int64_t>(window)}},
        {std::string(kCGWindowLayer), Integer{layer}},
        {std::string(kCGWindowAlpha), Real{1.0}},
        {std::string(kCGWindowBounds), boundsDictionary(*bounds)}};
    if (const auto pid = x11::windowPid(*connection, window)) {
      info.push_back({std::string(kCGWindowOwnerPID), Integer{*pid}});
    }
    if (const auto found = x11::windowClass(*connection, window)) {
      info.push_back({std::string(kCGWindowOwnerName), found->name});
    }
    entries.push_back({layer, std::move(info)});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.layer > b.layer; });
  PropertyArray list;
  list.reserve(entries.size());
  for (auto& entry : entries) list.push_back(std::move(entry.info));
  return list;
}

std::optional<Rect> rectFromDictionaryRepresentation(const Property& dictionary) {
  const auto number = [&](std::string_view key) -> std::optional<double> {
    const auto* value = dictionary.find(key);
    if (value == nullptr) return std::nullopt;
    if (const auto* integer = value->get<Integer>()) return static_cast<double>(integer->value);
    if (const auto* real = value->get<Real>()) return real->value;
    return std::nullopt;
  };
  const auto x = number("X"), y = number("Y"), width = number("Width"), height = number("Height");
  if (!x || !y || !width || !height) return std::nullopt;
  return Rect{*x, *y, *width, *height};
}

}  // namespace platform::windows
