// A panel (a dock-type window, the desktop's Dock) read from its X window.
#include "platform/atspi/desktop.h"

#include <memory>

#include "platform/x11/desktop_windows.h"
#include "platform/x11/thread_connection.h"

namespace atspi::desktop {

using x11::Connection;

using platform::ax::Array;
using platform::ax::AXError;
using platform::ax::Element;
using platform::ax::ElementRef;
using platform::ax::Point;
using platform::ax::Read;
using platform::ax::Size;

namespace {

Read fail(AXError error) { return Read{error, std::nullopt}; }
Read ok(platform::ax::Value value) { return Read{AXError::success, std::move(value)}; }

// The first panel window of process `pid`, if it keeps one.
std::optional<::Window> panelOf(Connection& connection, std::int32_t pid) {
  for (const ::Window window : panelWindows(connection)) {
    if (windowPid(connection, window) == pid) return window;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Read> panelBarRead(const ElementRef& ref, std::string_view attribute) {
  if (ref.kind != ElementRef::Kind::panelBar &&
      !(ref.kind == ElementRef::Kind::application && attribute == "AXChildren")) {
    return std::nullopt;
  }
  auto* connection = x11::threadConnection();
  if (connection == nullptr) return fail(AXError::cannotComplete);
  if (ref.kind == ElementRef::Kind::application) {
    const auto panel = panelOf(*connection, ref.pid);
    if (!panel) return std::nullopt;
    Array children{Element(std::make_shared<const ElementRef>(ElementRef::Kind::panelBar, ref.pid,
                                                              *panel, dbus::ObjectRef{}))};
    return ok(std::move(children));
  }
  const auto place = panelPlace(*connection, ref.window);
  if (!place) return fail(AXError::invalidUIElement);
  if (attribute == "AXPosition") {
    return ok(Point{static_cast<double>(place->x), static_cast<double>(place->y)});
  }
  if (attribute == "AXSize") {
    return ok(Size{static_cast<double>(place->width), static_cast<double>(place->height)});
  }
  return fail(AXError::attributeUnsupported);
}

}  // namespace atspi::desktop
