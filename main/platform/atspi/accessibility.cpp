// Accessibility on the Linux desktops is AT-SPI2, spoken directly over D-Bus: each read is a
// blocking call with the element's messaging time-out, which libatspi (one time-out for the
// process, and a GLib main loop to run) could not give. An element is an object on the
// accessibility bus; an application element is the root object of the application whose process it
// names. Trust is the bus answering. A password field's text is never asked for: its role decides
// first. One exception keeps the system bar working: a panel's bar is read from its window, by the
// desktop (desktop.h). The focused element is found in focus_search.h, the element under a
// point in hit_testing.h. Secure event input is the desktop's own (x11/secure_input.cpp).
#include "platform/accessibility.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <variant>

#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/atspi_calls.h"
#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_events.h"
#include "platform/atspi/atspi_roles.h"
#include "platform/atspi/atspi_text.h"
#include "platform/atspi/desktop.h"
#include "platform/atspi/focus_search.h"
#include "platform/atspi/hit_testing.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/workspace.h"

namespace platform::ax {

namespace {

using atspi::announcedFocus;
using atspi::applicationFocus;
using atspi::childrenOf;
using atspi::Deadline;
using atspi::elementFor;
using atspi::elementRead;
using atspi::errorOf;
using atspi::extentsOf;
using atspi::invoke;
using atspi::kNullPath;
using atspi::parentOf;
using atspi::roleOfObject;
using atspi::rootOf;
using atspi::searchFocus;
using atspi::statesOf;
using atspi::Text;
using atspi::textOf;
using atspi::textRead;
using atspi::dbus::ObjectRef;

constexpr float kDefaultTimeout = 6.0f;  // the platform's default messaging time-out
constexpr int kAncestorLimit = 64;

std::atomic<float>& defaultTimeout() {
  static std::atomic<float> seconds{kDefaultTimeout};
  return seconds;
}

Deadline deadlineFor(const ElementRef& ref) {
  const float own = ref.timeout.load(std::memory_order_relaxed);
  const float seconds = own > 0 ? own : defaultTimeout().load(std::memory_order_relaxed);
  return atspi::Clock::now() +
         std::chrono::duration_cast<atspi::Clock::duration>(std::chrono::duration<double>(seconds));
}

Read fail(AXError error) { return Read{error, std::nullopt}; }
Read ok(Value value) { return Read{AXError::success, std::move(value)}; }
Read noValue() { return fail(AXError::noValue); }

Element makeElement(ElementRef::Kind kind, std::int32_t pid, std::uint64_t window,
                    ObjectRef object) {
  return Element(std::make_shared<const ElementRef>(kind, pid, window, std::move(object)));
}

Element applicationElementOf(std::int32_t pid) {
  return makeElement(ElementRef::Kind::application, pid, 0, {});
}

std::optional<std::uint32_t> roleOf(const ElementRef& ref, const ObjectRef& object,
                                    Deadline deadline, AXError* error = nullptr) {
  if (const auto known = ref.role.load(std::memory_order_relaxed); known >= 0) {
    return static_cast<std::uint32_t>(known);
  }
  const auto role = roleOfObject(object, deadline, error);
  if (role) ref.role.store(*role, std::memory_order_relaxed);
  return role;
}

// Whether the object's text may be read, asked anew each time: a field turns into a password
// field when its application hides what it shows (a sign-in form's second step), and the role
// its element was first seen with would read the secret. The fresh role is kept for the others.
std::variant<std::uint32_t, AXError> roleBeforeText(const ElementRef& ref, Deadline deadline) {
  AXError error = AXError::failure;
  const auto role = roleOfObject(ref.object, deadline, &error);
  if (!role) return error;
  ref.role.store(*role, std::memory_order_relaxed);
  return *role;
}

std::optional<Point> pointOf(const std::vector<std::int32_t>& extents) {
  if (extents.size() != 4) return std::nullopt;
  return Point{static_cast<double>(extents[0]), static_cast<double>(extents[1])};
}

Read extentsRead(const ObjectRef& object, std::string_view attribute, Deadline deadline) {
  const auto reply = extentsOf(object, deadline);
  const auto extents = atspi::dbus::readInt32s(reply.message);
  if (!extents || extents->size() != 4) return fail(reply.ok() ? AXError::failure : errorOf(reply));
  if (attribute == "AXPosition") return ok(*pointOf(*extents));
  return ok(Size{static_cast<double>((*extents)[2]), static_cast<double>((*extents)[3])});
}

Read childrenRead(const ObjectRef& object, Deadline deadline, std::int64_t index = 0,
                  std::int64_t maxCount = -1) {
  AXError error = AXError::failure;
  const auto children = childrenOf(object, deadline, &error);
  if (!children) return fail(error);
  Array items;
  for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(index, 0));
       i < children->size() && (maxCount < 0 || static_cast<std::int64_t>(items.size()) < maxCount);
       ++i) {
    if (auto element = elementFor((*children)[i], deadline))
      items.emplace_back(std::move(*element));
  }
  return ok(std::move(items));
}

// The nearest window at or above the element.
Read windowRead(const ElementRef& ref, Deadline deadline) {
  ObjectRef current = ref.object;
  for (int examined = 0; examined < kAncestorLimit; ++examined) {
    AXError error = AXError::failure;
    const auto role = roleOfObject(current, deadline, &error);
    if (!role) return fail(error);
    if (atspi::isWindowRole(*role)) return elementRead(current, deadline);
    if (*role == ATSPI_ROLE_APPLICATION) return noValue();
    auto parent = parentOf(current, deadline);
    if (!parent || parent->path == kNullPath) return noValue();
    current = std::move(*parent);
  }
  return noValue();
}

Read systemWideRead(std::string_view attribute, Deadline deadline) {
  const auto front = workspace::frontmostApplication();
  if (attribute == "AXFocusedApplication") {
    if (!front) return noValue();
    return ok(applicationElementOf(front->pid));
  }
  if (attribute == "AXFocusedUIElement") {
    // An event is the freshest word, while the application it came from is still in front.
    if (!front) {
      if (auto announced = announcedFocus(std::nullopt, deadline)) return std::move(*announced);
      return noValue();
    }
    return applicationFocus(front->pid, deadline);
  }
  if (attribute == "AXRole") return ok(std::u16string(u"AXSystemWide"));
  return fail(AXError::attributeUnsupported);
}

Read applicationRead(const ElementRef& ref, std::string_view attribute, Deadline deadline) {
  if (attribute == "AXRole") return ok(std::u16string(u"AXApplication"));
  if (attribute == "AXFocusedUIElement") return applicationFocus(ref.pid, deadline);
  if (attribute == "AXFrontmost") {
    const auto front = workspace::frontmostApplication();
    return ok(front && front->pid == ref.pid);
  }
  if (attribute == "AXParent") return noValue();
  const auto root = rootOf(ref.pid, deadline);
  if (!root) return fail(AXError::cannotComplete);
  if (attribute == "AXChildren" || attribute == "AXWindows") return childrenRead(*root, deadline);
  if (attribute == "AXTitle") {
    const auto reply = atspi::property(*root, "org.a11y.atspi.Accessible", "Name", deadline);
    if (auto name = atspi::dbus::readString(reply.message)) {
      return ok(platform::utf16FromUtf8(*name));
    }
    return fail(errorOf(reply));
  }
  if (attribute == "AXFocusedWindow" || attribute == "AXMainWindow") {
    const auto windows = childrenOf(*root, deadline);
    if (!windows) return fail(AXError::cannotComplete);
    for (const auto& window : *windows) {
      const auto states = statesOf(window, deadline);
      if (states && states->has(ATSPI_STATE_ACTIVE)) return elementRead(window, deadline);
    }
    return noValue();
  }
  return fail(AXError::attributeUnsupported);
}

Read objectRead(const ElementRef& ref, std::string_view attribute, Deadline deadline) {
  const ObjectRef& object = ref.object;
  AXError error = AXError::failure;
  const bool roleKnown = ref.role.load(std::memory_order_relaxed) >= 0;
  const auto role = roleOf(ref, object, deadline, &error);
  if (!role) return fail(error);
  const auto mapped = atspi::axRoleOf(*role);
  if (attribute == "AXRole") return ok(std::u16string(mapped.role));
  if (attribute == "AXSubrole") {
    if (!mapped.subrole) return noValue();
    return ok(std::u16string(*mapped.subrole));
  }
  if (attribute == "AXValue" || attribute == "AXNumberOfCharacters" ||
      attribute == "AXSelectedTextRange" || attribute == "AXSelectedText" ||
      attribute == "AXVisibleCharacterRange") {
    const auto current =
        roleKnown ? roleBeforeText(ref, deadline) : std::variant<std::uint32_t, AXError>(*role);
    if (const auto* failed = std::get_if<AXError>(&current)) return fail(*failed);
    if (atspi::isSecureRole(std::get<std::uint32_t>(current))) return noValue();
    return textRead(object, attribute, deadline);
  }
  if (attribute == "AXTitle" || attribute == "AXDescription") {
    const char* property = attribute == "AXTitle" ? "Name" : "Description";
    const auto reply = atspi::property(object, "org.a11y.atspi.Accessible", property, deadline);
    if (auto text = atspi::dbus::readString(reply.message)) {
      return ok(platform::utf16FromUtf8(*text));
    }
    return fail(errorOf(reply));
  }
  if (attribute == "AXEnabled" || attribute == "AXFocused") {
    const auto states = statesOf(object, deadline, &error);
    if (!states) return fail(error);
    if (attribute == "AXFocused") return ok(states->has(ATSPI_STATE_FOCUSED));
    return ok(states->has(ATSPI_STATE_ENABLED) || states->has(ATSPI_STATE_SENSITIVE));
  }
  if (attribute == "AXParent") return elementRead(parentOf(object, deadline), deadline);
  if (attribute == "AXChildren") return childrenRead(object, deadline);
  if (attribute == "AXWindow") return windowRead(ref, deadline);
  if (attribute == "AXPosition" || attribute == "AXSize") {
    return extentsRead(object, attribute, deadline);
  }
  return fail(AXError::attributeUnsupported);
}

// Replaces the selection, or inserts at the caret. The role is read again first: a field that
// has turned into a password field is never written into.
AXError setSelectedText(const ElementRef& ref, const Value& value, Deadline deadline) {
  const auto* text = value.get<std::u16string>();
  if (text == nullptr) return AXError::illegalArgument;
  const auto role = roleBeforeText(ref, deadline);
  if (const auto* failed = std::get_if<AXError>(&role)) return *failed;
  if (atspi::isSecureRole(std::get<std::uint32_t>(role))) return AXError::cannotComplete;
  AXError error = AXError::failure;
  const auto states = statesOf(ref.object, deadline, &error);
  if (!states) return error;
  const auto editable = atspi::isEditableText(ref.object, deadline);
  if (!editable) return AXError::cannotComplete;
  if (!*editable || !states->has(ATSPI_STATE_EDITABLE)) return AXError::attributeUnsupported;
  return atspi::replaceSelection(ref.object, *text, deadline);
}

// Reads are refused, as the platform refuses an untrusted process, while the bus is absent.
constexpr auto kPatientSearch = std::chrono::seconds(5);

bool busReachable() {
  if (!atspi::callConnection()) return false;
  static std::once_flag searchSet;
  std::call_once(searchSet, [] {
    atspi::setFocusSearch([](const std::string& busName) {
      return searchFocus({busName, atspi::kRootPath}, atspi::Clock::now() + kPatientSearch);
    });
  });
  atspi::followEvents();
  return true;
}

}  // namespace

}  // namespace platform::ax

namespace atspi {

std::optional<platform::ax::Element> elementFor(const dbus::ObjectRef& object, Deadline deadline) {
  using platform::ax::ElementRef;
  if (object.name.empty() || object.path == kNullPath) return std::nullopt;
  if (object.path == kRootPath) {
    const auto pid = pidOf(object.name, deadline);
    if (!pid) return std::nullopt;
    return platform::ax::applicationElement(*pid);
  }
  return platform::ax::Element(
      std::make_shared<const ElementRef>(ElementRef::Kind::object, 0, 0, object));
}

platform::ax::Read elementRead(std::optional<dbus::ObjectRef> object, Deadline deadline) {
  using platform::ax::AXError;
  if (!object) return {AXError::noValue, std::nullopt};
  auto element = elementFor(*object, deadline);
  if (!element) return {AXError::noValue, std::nullopt};
  return {AXError::success, std::move(*element)};
}

}  // namespace atspi

namespace platform::ax {

bool Element::operator==(const Element& other) const {
  if (ref_ == other.ref_) return true;
  if (!ref_ || !other.ref_ || ref_->kind != other.ref_->kind) return false;
  return ref_->pid == other.ref_->pid && ref_->window == other.ref_->window &&
         ref_->object == other.ref_->object;
}

std::uint64_t Element::hash() const {
  if (!ref_) return 0;
  const std::uint64_t kind = static_cast<std::uint64_t>(ref_->kind) << 60;
  if (ref_->kind == ElementRef::Kind::object) {
    return kind ^ std::hash<std::string>{}(ref_->object.name + '\n' + ref_->object.path);
  }
  return kind ^ (static_cast<std::uint64_t>(ref_->pid) << 32) ^ ref_->window;
}

Element systemWideElement() { return makeElement(ElementRef::Kind::systemWide, 0, 0, {}); }

Element applicationElement(std::int32_t pid) { return applicationElementOf(pid); }

AXError setMessagingTimeout(const Element& element, float seconds) {
  if (!element.ref() || seconds < 0) return AXError::illegalArgument;
  if (element.ref()->kind == ElementRef::Kind::systemWide) {
    defaultTimeout().store(seconds > 0 ? seconds : kDefaultTimeout, std::memory_order_relaxed);
  } else {
    element.ref()->timeout.store(seconds, std::memory_order_relaxed);
  }
  return AXError::success;
}

Read copyAttributeValue(const Element& element, std::string_view attribute) {
  if (!element.ref()) return fail(AXError::illegalArgument);
  const ElementRef& ref = *element.ref();
  if (auto panel = atspi::desktop::panelBarRead(ref, attribute)) return std::move(*panel);
  if (!busReachable()) return fail(AXError::apiDisabled);
  const Deadline deadline = deadlineFor(ref);
  switch (ref.kind) {
    case ElementRef::Kind::systemWide:
      return systemWideRead(attribute, deadline);
    case ElementRef::Kind::application:
      return applicationRead(ref, attribute, deadline);
    case ElementRef::Kind::object:
      return objectRead(ref, attribute, deadline);
    case ElementRef::Kind::panelBar:
      break;
  }
  return fail(AXError::attributeUnsupported);
}

Read copyAttributeValues(const Element& element, std::string_view attribute, std::int64_t index,
                         std::int64_t maxCount) {
  if (!element.ref() || index < 0 || maxCount < 0) return fail(AXError::illegalArgument);
  const ElementRef& ref = *element.ref();
  if (attribute != "AXChildren" || ref.kind == ElementRef::Kind::application ||
      ref.kind == ElementRef::Kind::panelBar) {
    Read whole = copyAttributeValue(element, attribute);
    const auto* items = whole.as<Array>();
    if (items == nullptr) return whole;
    const auto from = std::min<std::size_t>(static_cast<std::size_t>(index), items->size());
    const auto to = std::min<std::size_t>(from + static_cast<std::size_t>(maxCount), items->size());
    return ok(Array(items->begin() + static_cast<std::ptrdiff_t>(from),
                    items->begin() + static_cast<std::ptrdiff_t>(to)));
  }
  if (!busReachable()) return fail(AXError::apiDisabled);
  const Deadline deadline = deadlineFor(ref);
  if (ref.kind != ElementRef::Kind::object) return fail(AXError::attributeUnsupported);
  return childrenRead(ref.object, deadline, index, maxCount);
}

Read copyParameterizedAttributeValue(const Element& element, std::string_view attribute,
                                     const Value& parameter) {
  if (!element.ref()) return fail(AXError::illegalArgument);
  const ElementRef& ref = *element.ref();
  if (attribute != "AXStringForRange" || ref.kind != ElementRef::Kind::object) {
    return fail(AXError::parameterizedAttributeUnsupported);
  }
  const auto* range = parameter.get<Range>();
  if (range == nullptr) return fail(AXError::illegalArgument);
  if (!busReachable()) return fail(AXError::apiDisabled);
  const Deadline deadline = deadlineFor(ref);
  const auto role = roleBeforeText(ref, deadline);
  if (const auto* failed = std::get_if<AXError>(&role)) return fail(*failed);
  if (atspi::isSecureRole(std::get<std::uint32_t>(role))) {
    return fail(AXError::parameterizedAttributeUnsupported);
  }
  auto loaded = textOf(ref.object, deadline);
  if (const auto* failed = std::get_if<AXError>(&loaded)) {
    return fail(*failed == AXError::attributeUnsupported
                    ? AXError::parameterizedAttributeUnsupported
                    : *failed);
  }
  const auto& text = std::get<Text>(loaded).text;
  const auto size = static_cast<std::int64_t>(text.size());
  if (range->location < 0 || range->length < 0 || range->location > size ||
      range->length > size - range->location) {
    return fail(AXError::illegalArgument);
  }
  return ok(text.substr(static_cast<std::size_t>(range->location),
                        static_cast<std::size_t>(range->length)));
}

AXError setAttributeValue(const Element& element, std::string_view attribute, const Value& value) {
  if (!element.ref()) return AXError::illegalArgument;
  const ElementRef& ref = *element.ref();
  if (!busReachable()) return AXError::apiDisabled;
  // Reaching the bus has already asked the toolkits to expose their trees.
  if (attribute == "AXManualAccessibility" && ref.kind == ElementRef::Kind::application) {
    return value.get<bool>() != nullptr ? AXError::success : AXError::illegalArgument;
  }
  if (ref.kind != ElementRef::Kind::object) return AXError::attributeUnsupported;
  const Deadline deadline = deadlineFor(ref);
  if (attribute == "AXFocused") {
    const auto* focus = value.get<bool>();
    if (focus == nullptr) return AXError::illegalArgument;
    if (!*focus) return AXError::success;
    const auto reply = invoke(ref.object, "org.a11y.atspi.Component", "GrabFocus", deadline);
    if (!reply.ok()) return errorOf(reply);
    return atspi::dbus::readBool(reply.message).value_or(false) ? AXError::success
                                                                : AXError::cannotComplete;
  }
  if (attribute == "AXSelectedText") return setSelectedText(ref, value, deadline);
  if (attribute != "AXSelectedTextRange") return AXError::attributeUnsupported;
  const auto* range = value.get<Range>();
  if (range == nullptr || range->location < 0 || range->length < 0) {
    return AXError::illegalArgument;
  }
  // Placing it needs the text, whose length the answer would give away.
  const auto role = roleBeforeText(ref, deadline);
  if (const auto* failed = std::get_if<AXError>(&role)) return *failed;
  if (atspi::isSecureRole(std::get<std::uint32_t>(role))) return AXError::cannotComplete;
  auto loaded = textOf(ref.object, deadline);
  if (const auto* error = std::get_if<AXError>(&loaded)) return *error;
  const Text& text = std::get<Text>(loaded);
  // Written so that a host's huge location and length cannot overflow the sum.
  const auto size = static_cast<std::int64_t>(text.text.size());
  if (range->location > size || range->length > size - range->location) {
    return AXError::illegalArgument;
  }
  const auto start = static_cast<std::int32_t>(text.toToolkit(range->location));
  const auto end = static_cast<std::int32_t>(text.toToolkit(range->location + range->length));
  const auto count = atspi::dbus::readInt32(
      invoke(ref.object, "org.a11y.atspi.Text", "GetNSelections", deadline).message);
  atspi::dbus::Reply reply;
  if (start == end) {
    if (count.value_or(0) > 0) {
      invoke(ref.object, "org.a11y.atspi.Text", "RemoveSelection", deadline, {0});
    }
    reply = invoke(ref.object, "org.a11y.atspi.Text", "SetCaretOffset", deadline, {start});
  } else if (count.value_or(0) > 0) {
    reply = invoke(ref.object, "org.a11y.atspi.Text", "SetSelection", deadline, {0, start, end});
  } else {
    reply = invoke(ref.object, "org.a11y.atspi.Text", "AddSelection", deadline, {start, end});
  }
  if (!reply.ok()) return errorOf(reply);
  return atspi::dbus::readBool(reply.message).value_or(false) ? AXError::success
                                                              : AXError::cannotComplete;
}

std::optional<bool> isAttributeSettable(const Element& element, std::string_view attribute) {
  if (!element.ref()) return std::nullopt;
  const ElementRef& ref = *element.ref();
  if (ref.kind != ElementRef::Kind::object) return false;
  if (attribute != "AXSelectedTextRange" && attribute != "AXValue" &&
      attribute != "AXSelectedText") {
    return false;
  }
  if (!busReachable()) return std::nullopt;
  const Deadline deadline = deadlineFor(ref);
  if (attribute == "AXSelectedText") {
    const auto role = roleBeforeText(ref, deadline);
    if (std::holds_alternative<AXError>(role)) return std::nullopt;
    if (atspi::isSecureRole(std::get<std::uint32_t>(role))) return false;
    const auto editable = atspi::isEditableText(ref.object, deadline);
    if (!editable) return std::nullopt;
    if (!*editable) return false;
  }
  const auto states = statesOf(ref.object, deadline);
  if (!states) return std::nullopt;
  return states->has(ATSPI_STATE_EDITABLE);
}

Read copyElementAtPosition(const Element& root, float x, float y) {
  if (!root.ref()) return fail(AXError::illegalArgument);
  const ElementRef& ref = *root.ref();
  if (ref.kind != ElementRef::Kind::systemWide && ref.kind != ElementRef::Kind::application) {
    return fail(AXError::illegalArgument);
  }
  if (!busReachable()) return fail(AXError::apiDisabled);
  return atspi::elementAtPosition(ref, x, y, deadlineFor(ref));
}

std::optional<std::int32_t> pid(const Element& element) {
  if (!element.ref()) return std::nullopt;
  const ElementRef& ref = *element.ref();
  switch (ref.kind) {
    case ElementRef::Kind::systemWide:
      return std::nullopt;
    case ElementRef::Kind::application:
    case ElementRef::Kind::panelBar:
      return ref.pid;
    case ElementRef::Kind::object:
      return atspi::pidOf(ref.object.name, deadlineFor(ref));
  }
  return std::nullopt;
}

bool isProcessTrusted() { return busReachable(); }
// There is no prompt to show: nothing on the desktop can grant the trust that is missing.
bool isProcessTrustedWithOptions(bool) { return busReachable(); }

}  // namespace platform::ax
