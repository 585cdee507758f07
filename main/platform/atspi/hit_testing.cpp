#include "platform/atspi/hit_testing.h"

#include <atspi/atspi-constants.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/atspi/atspi_calls.h"
#include "platform/atspi/desktop.h"

namespace atspi {

using dbus::ObjectRef;
using platform::ax::AXError;
using platform::ax::ElementRef;
using platform::ax::Read;

namespace {

constexpr int kDepthLimit = 64;

Read fail(AXError error) { return Read{error, std::nullopt}; }
Read noValue() { return fail(AXError::noValue); }

bool contains(const std::vector<std::int32_t>& extents, std::int32_t x, std::int32_t y) {
  return extents.size() == 4 && x >= extents[0] && y >= extents[1] && x < extents[0] + extents[2] &&
         y < extents[1] + extents[3];
}

std::optional<ObjectRef> accessibleAtPoint(const ObjectRef& object, std::int32_t x, std::int32_t y,
                                           Deadline deadline) {
  auto message = dbus::methodCall(object.name, object.path, "org.a11y.atspi.Component",
                                  "GetAccessibleAtPoint");
  const dbus_int32_t px = x;
  const dbus_int32_t py = y;
  const dbus_uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
  if (!message || !dbus_message_append_args(message.get(), DBUS_TYPE_INT32, &px, DBUS_TYPE_INT32,
                                            &py, DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  auto child = dbus::readObject(callBus(message, deadline).message);
  if (!child || child->path == kNullPath) return std::nullopt;
  return child;
}

// The child of `object` under the point. GTK 3's tab lists answer none, and their tabs have no
// extents (-1) though the tab's own answer is right: the children are asked then.
std::optional<ObjectRef> childAtPoint(const ObjectRef& object, std::int32_t x, std::int32_t y,
                                      Deadline deadline) {
  if (auto child = accessibleAtPoint(object, x, y, deadline)) return child;
  const auto children = childrenOf(object, deadline);
  if (!children) return std::nullopt;
  for (const auto& child : *children) {
    const auto extents = dbus::readInt32s(extentsOf(child, deadline).message);
    if (!extents) continue;
    if (contains(*extents, x, y)) return child;
    if (extents->size() == 4 && (*extents)[2] < 0 && (*extents)[3] < 0) {
      if (auto inner = accessibleAtPoint(child, x, y, deadline)) return inner;
    }
  }
  return std::nullopt;
}

}  // namespace

Read elementAtPosition(const ElementRef& root, float x, float y, Deadline deadline) {
  const auto pid = root.kind == ElementRef::Kind::application ? std::optional(root.pid)
                                                              : desktop::pidAtPoint(x, y);
  if (!pid) return noValue();
  const auto application = rootOf(*pid, deadline);
  if (!application) return noValue();
  const auto windows = childrenOf(*application, deadline);
  if (!windows) return fail(AXError::cannotComplete);
  const auto px = static_cast<std::int32_t>(x);
  const auto py = static_cast<std::int32_t>(y);
  for (const auto& window : *windows) {
    const auto states = statesOf(window, deadline);
    if (!states || !(states->has(ATSPI_STATE_SHOWING) || states->has(ATSPI_STATE_VISIBLE))) {
      continue;
    }
    const auto extents = dbus::readInt32s(extentsOf(window, deadline).message);
    if (!extents || !contains(*extents, px, py)) continue;
    ObjectRef current = window;
    for (int depth = 0; depth < kDepthLimit; ++depth) {
      auto child = childAtPoint(current, px, py, deadline);
      if (!child || *child == current) break;
      current = std::move(*child);
    }
    return elementRead(current, deadline);
  }
  return noValue();
}

}  // namespace atspi
