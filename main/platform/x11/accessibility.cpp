// Accessibility on X11 goes through AT-SPI. Trust is the accessibility bus answering: nothing on
// Linux grants or refuses it per application. The helper does not read applications over the
// bus yet, so element reads answer notImplemented, as the platform answers for an application
// without accessibility support. One exception keeps
// the system bar working: a panel (a dock-type window, the desktop's Dock) is read from its X
// window, since its place needs no accessibility at all — its application element has one child,
// the bar, whose AXPosition and AXSize are the screen strip the panel reserves.
// Secure event input is another client holding the keyboard grab.
#include "platform/accessibility.h"

#include <functional>

#include "platform/x11/accessibility_bus.h"
#include "platform/x11/desktop_windows.h"
#include "platform/x11/secure_input.h"
#include "platform/x11/thread_connection.h"

namespace platform::ax {

class ElementRef {
 public:
  enum class Kind { systemWide, application, panelBar };
  ElementRef(Kind kind, std::int32_t pid, ::Window window) : kind(kind), pid(pid), window(window) {}
  const Kind kind;
  const std::int32_t pid;  // application, panelBar
  const ::Window window;   // panelBar
};

class ObserverRef {};

namespace {

Read disabled() { return Read{AXError::notImplemented, std::nullopt}; }

// The first panel window of process `pid`, if it keeps one.
std::optional<::Window> panelOf(x11::Connection& connection, std::int32_t pid) {
  for (const ::Window window : x11::panelWindows(connection)) {
    if (x11::windowPid(connection, window) == pid) return window;
  }
  return std::nullopt;
}

Read panelRead(const ElementRef& ref, std::string_view attribute) {
  auto* connection = x11::threadConnection();
  if (connection == nullptr) return Read{AXError::cannotComplete, std::nullopt};
  if (ref.kind == ElementRef::Kind::application) {
    if (attribute != "AXChildren") return disabled();
    const auto panel = panelOf(*connection, ref.pid);
    if (!panel) return disabled();
    Array children{
        Element(std::make_shared<const ElementRef>(ElementRef::Kind::panelBar, ref.pid, *panel))};
    return Read{AXError::success, Value(std::move(children))};
  }
  const auto place = x11::panelPlace(*connection, ref.window);
  if (!place) return Read{AXError::invalidUIElement, std::nullopt};
  if (attribute == "AXPosition") {
    return Read{AXError::success,
                Value(Point{static_cast<double>(place->x), static_cast<double>(place->y)})};
  }
  if (attribute == "AXSize") {
    return Read{AXError::success,
                Value(Size{static_cast<double>(place->width), static_cast<double>(place->height)})};
  }
  return disabled();
}

// Only the panel's application answers AXChildren, and only its bar answers more.
bool readsFromX(const ElementRef& ref, std::string_view attribute) {
  return ref.kind == ElementRef::Kind::panelBar ||
         (ref.kind == ElementRef::Kind::application && attribute == "AXChildren");
}

}  // namespace

bool Element::operator==(const Element& other) const {
  if (ref_ == other.ref_) return true;
  if (!ref_ || !other.ref_) return false;
  return ref_->kind == other.ref_->kind && ref_->pid == other.ref_->pid &&
         ref_->window == other.ref_->window;
}

std::uint64_t Element::hash() const {
  if (!ref_) return 0;
  return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(ref_->kind) << 60) ^
                                    (static_cast<std::uint64_t>(ref_->pid) << 32) ^ ref_->window);
}

Element systemWideElement() {
  return Element(std::make_shared<const ElementRef>(ElementRef::Kind::systemWide, 0, None));
}

Element applicationElement(std::int32_t pid) {
  return Element(std::make_shared<const ElementRef>(ElementRef::Kind::application, pid, None));
}

// Nothing is messaged, so there is nothing to time out; the call is accepted.
AXError setMessagingTimeout(const Element& element, float seconds) {
  if (!element.ref() || seconds < 0) return AXError::illegalArgument;
  return AXError::success;
}

Read copyAttributeValue(const Element& element, std::string_view attribute) {
  if (!element.ref()) return Read{AXError::illegalArgument, std::nullopt};
  if (readsFromX(*element.ref(), attribute)) return panelRead(*element.ref(), attribute);
  return disabled();
}

Read copyAttributeValues(const Element& element, std::string_view, std::int64_t, std::int64_t) {
  if (!element.ref()) return Read{AXError::illegalArgument, std::nullopt};
  return disabled();
}

Read copyParameterizedAttributeValue(const Element& element, std::string_view, const Value&) {
  if (!element.ref()) return Read{AXError::illegalArgument, std::nullopt};
  return disabled();
}

AXError setAttributeValue(const Element& element, std::string_view, const Value&) {
  if (!element.ref()) return AXError::illegalArgument;
  return AXError::notImplemented;
}

std::optional<bool> isAttributeSettable(const Element&, std::string_view) { return std::nullopt; }

Read copyElementAtPosition(const Element& root, float, float) {
  if (!root.ref()) return Read{AXError::illegalArgument, std::nullopt};
  return disabled();
}

// Known without messaging, as on the platform.
std::optional<std::int32_t> pid(const Element& element) {
  if (!element.ref() || element.ref()->kind == ElementRef::Kind::systemWide) return std::nullopt;
  return element.ref()->pid;
}

bool isProcessTrusted() { return x11::accessibilityBusAnswers(); }
// There is no prompt to show: nothing on the desktop can grant the trust that is missing.
bool isProcessTrustedWithOptions(bool) { return x11::accessibilityBusAnswers(); }
bool isSecureEventInputEnabled() { return x11::keyboardGrabbedElsewhere(); }

Observer::Created Observer::create(std::int32_t, Callback callback) {
  if (!callback) return Created{AXError::illegalArgument, std::nullopt};
  return Created{AXError::notImplemented, std::nullopt};
}

AXError Observer::addNotification(const Element&, std::string_view) const {
  return AXError::notImplemented;
}
AXError Observer::removeNotification(const Element&, std::string_view) const {
  return AXError::notImplemented;
}
ObserverSource Observer::runLoopSource() const { return ObserverSource(ref_); }
void ObserverSource::addTo(RunLoop&) const {}
void ObserverSource::removeFrom(RunLoop&) const {}

}  // namespace platform::ax
