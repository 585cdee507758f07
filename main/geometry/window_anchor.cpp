#include "geometry/window_anchor.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "geometry/screen_rect.h"
#include "platform/window_list.h"
#include "platform/workspace.h"

namespace windows = platform::windows;
using nlohmann::json;

namespace {

constexpr double kMinimumSide = 2;  // smaller windows are not windows a user works in
constexpr double kPreferredSide = 64;

json notFound(std::string_view reason) { return {{"found", false}, {"reason", reason}}; }

json describe(const ScreenRect& rect) {
  return {{"found", true},
          {"x", rect.x},
          {"y", rect.y},
          {"width", rect.standardWidth()},
          {"height", rect.standardHeight()}};
}

std::optional<std::int64_t> integerValue(const windows::Property* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* integer = value->get<windows::Integer>()) return integer->value;
  return std::nullopt;
}

std::optional<double> numberValue(const windows::Property* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* integer = value->get<windows::Integer>()) {
    return static_cast<double>(integer->value);
  }
  if (const auto* real = value->get<windows::Real>()) return real->value;
  return std::nullopt;
}

// The window's bounds when it can be the target's main window, else nullopt.
std::optional<ScreenRect> candidateBounds(const windows::Property& window, std::int32_t target) {
  if (integerValue(window.find(windows::kCGWindowOwnerPID)) != target) return std::nullopt;
  if (integerValue(window.find(windows::kCGWindowLayer)) != 0) return std::nullopt;
  if (const auto alpha = numberValue(window.find(windows::kCGWindowAlpha));
      alpha && !(*alpha > 0)) {
    return std::nullopt;
  }
  const auto* bounds = window.find(windows::kCGWindowBounds);
  if (bounds == nullptr) return std::nullopt;
  const auto rect = windows::rectFromDictionaryRepresentation(*bounds);
  if (!rect) return std::nullopt;
  const ScreenRect screen{rect->x, rect->y, rect->width, rect->height};
  if (!(screen.standardWidth() >= kMinimumSide) || !(screen.standardHeight() >= kMinimumSide)) {
    return std::nullopt;
  }
  return screen;
}

}  // namespace

namespace WindowAnchor {

json query(std::optional<std::int32_t> pid, std::optional<std::int32_t> excludePid) {
  std::int32_t target;
  if (pid) {
    target = *pid;
  } else {
    const auto frontmost = platform::workspace::frontmostApplication();
    if (!frontmost) return notFound("no_frontmost");
    if (excludePid && *excludePid == frontmost->pid) return notFound("self");
    target = frontmost->pid;
  }

  const auto info = windows::copyWindowInfo(
      windows::kCGWindowListOptionOnScreenOnly | windows::kCGWindowListExcludeDesktopElements,
      windows::nullWindowID);
  const auto* list = info ? info->get<windows::PropertyArray>() : nullptr;
  const auto isDictionary = [](const windows::Property& entry) {
    return entry.get<windows::PropertyDictionary>() != nullptr;
  };
  if (list == nullptr || !std::all_of(list->begin(), list->end(), isDictionary)) {
    return notFound("unavailable");
  }

  // Front to back: the first window of a useful size wins; failing that, the frontmost small one.
  std::optional<ScreenRect> small;
  for (const auto& window : *list) {
    const auto bounds = candidateBounds(window, target);
    if (!bounds) continue;
    if (bounds->standardWidth() >= kPreferredSide && bounds->standardHeight() >= kPreferredSide) {
      return describe(*bounds);
    }
    if (!small) small = bounds;
  }
  return small ? describe(*small) : notFound("no_window");
}

}  // namespace WindowAnchor

namespace WindowAnchorCommands {

namespace {
std::optional<std::int32_t> processId(const Arguments& args, std::string_view key) {
  const auto value = args.integer(key);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*value);
}
}  // namespace

std::optional<json> anchorBounds(const Command& command) {
  return WindowAnchor::query(processId(command.args, "pid"), processId(command.args, "excludePid"));
}

}  // namespace WindowAnchorCommands
