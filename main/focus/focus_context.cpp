#include "focus/focus_context.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "focus/manual_accessibility.h"
#include "platform/workspace.h"

namespace FocusContext {

namespace ax = platform::ax;
using nlohmann::json;

namespace {

constexpr std::array<std::u16string_view, 5> kEditableRoles = {
    u"AXTextField", u"AXTextArea", u"AXComboBox", u"AXDateField", u"AXTimeField"};
constexpr std::array<std::u16string_view, 8> kContainerRoles = {
    u"AXApplication", u"AXWindow",     u"AXGroup",   u"AXScrollArea",
    u"AXBrowser",     u"AXLayoutArea", u"AXWebArea", u"AXUnknown"};

template <std::size_t N>
bool isIn(const std::array<std::u16string_view, N>& set, std::u16string_view role) {
  for (const auto candidate : set) {
    if (candidate == role) return true;
  }
  return false;
}

// The element an attribute names, given the time-out every element here gets.
std::optional<ax::Element> elementAttribute(const ax::Element& element, std::string_view name) {
  const ax::Read read = ax::copyAttributeValue(element, name);
  const auto* found = read.as<ax::Element>();
  if (found == nullptr) return std::nullopt;
  ax::setMessagingTimeout(*found, kMessagingTimeout);
  return *found;
}

std::optional<ax::Element> focusedUIElementOf(const ax::Element& element) {
  ax::setMessagingTimeout(element, kMessagingTimeout);
  return elementAttribute(element, "AXFocusedUIElement");
}

bool readsAsTrue(const ax::Element& element, std::string_view name) {
  return ax::copyAttributeValue(element, name).boolean() == true;
}

}  // namespace

std::optional<ax::Element> focusedElement() {
  const ax::Element system = ax::systemWideElement();
  ax::setMessagingTimeout(system, kMessagingTimeout);
  const ax::Read systemWide = ax::copyAttributeValue(system, "AXFocusedUIElement");
  if (const auto* focused = systemWide.as<ax::Element>()) {
    ax::setMessagingTimeout(*focused, kMessagingTimeout);
    if (const auto pid = ax::pid(*focused)) ManualAccessibility::enableOnce(*pid);
    return *focused;
  }
  const auto front = platform::workspace::frontmostApplication();
  if (!front) return std::nullopt;
  // An application that builds its tree on request shows its focus only once asked. One that
  // just let the read time out is asked once it answers again, not at the cost of another
  // time-out now.
  if (systemWide.error != ax::AXError::cannotComplete) ManualAccessibility::enableOnce(front->pid);
  return focusedUIElementOf(ax::applicationElement(front->pid));
}

std::optional<std::u16string> stringAttribute(const ax::Element& element, std::string_view name) {
  const ax::Read read = ax::copyAttributeValue(element, name);
  if (const auto* text = read.as<std::u16string>()) return *text;
  return std::nullopt;
}

bool isEditable(const ax::Element& element) {
  if (ax::copyAttributeValue(element, "AXEnabled").boolean() == false) return false;
  const auto role = stringAttribute(element, "AXRole");
  if (!role) return false;
  if (isIn(kEditableRoles, *role)) return true;
  return ax::isAttributeSettable(element, "AXSelectedTextRange").value_or(false);
}

bool isSecure(const ax::Element& element) {
  return stringAttribute(element, "AXSubrole") == u"AXSecureTextField";
}

EditableFocusEvidence evidence(const ax::Element& element) {
  ax::setMessagingTimeout(element, kMessagingTimeout);
  const auto role = stringAttribute(element, "AXRole");
  ax::Element current = element;
  bool editableSeen = false;
  for (int examined = 1;; ++examined) {
    if (isSecure(current)) return EditableFocusEvidence::secure;
    editableSeen = editableSeen || isEditable(current);
    if (examined == kAncestorLimit) break;
    auto parent = elementAttribute(current, "AXParent");
    if (!parent) break;
    current = std::move(*parent);
  }
  if (editableSeen) return EditableFocusEvidence::editable;
  if (!role || isIn(kContainerRoles, *role)) return EditableFocusEvidence::unknown;
  return EditableFocusEvidence::nonEditable;
}

EditableFocusEvidence opaqueWindowEditCommandEvidence(const ax::Element& element,
                                                      std::int32_t pid) {
  ax::setMessagingTimeout(element, kMessagingTimeout);
  if (stringAttribute(element, "AXRole") != u"AXWindow" ||
      stringAttribute(element, "AXSubrole") != u"AXStandardWindow") {
    return EditableFocusEvidence::unknown;
  }
  const ax::Element app = ax::applicationElement(pid);
  ax::setMessagingTimeout(app, kMessagingTimeout);
  auto menuBar = elementAttribute(app, "AXMenuBar");
  if (!menuBar) return EditableFocusEvidence::unknown;

  std::vector<std::pair<ax::Element, int>> queue{{std::move(*menuBar), 0}};
  bool commandVSeen = false;
  bool commandASeen = false;
  for (std::size_t index = 0; index < queue.size() && index < kMenuSearchLimit; ++index) {
    const ax::Element entry = queue[index].first;
    const int depth = queue[index].second;
    if (stringAttribute(entry, "AXRole") == u"AXMenuItem" && readsAsTrue(entry, "AXEnabled")) {
      const auto modifiers =
          ax::copyAttributeValue(entry, "AXMenuItemCmdModifiers").valueAs<ax::Number>();
      // Modifiers 0 means the Command key alone.
      if (modifiers && std::trunc(modifiers->value) == 0) {
        if (const auto key = stringAttribute(entry, "AXMenuItemCmdChar")) {
          if (*key == u"V" || *key == u"v") {
            if (commandASeen) return EditableFocusEvidence::editable;
            commandVSeen = true;
          } else if (*key == u"A" || *key == u"a") {
            if (commandVSeen) return EditableFocusEvidence::editable;
            commandASeen = true;
          }
        }
      }
    }
    if (depth < kMenuExpansionDepth) {
      if (auto children = ax::copyAttributeValue(entry, "AXChildren").elements()) {
        for (auto& child : *children) {
          ax::setMessagingTimeout(child, kMessagingTimeout);
          queue.emplace_back(std::move(child), depth + 1);
        }
      }
    }
  }
  return EditableFocusEvidence::unknown;
}

EditableFocusEvidence hitTestEvidence(ax::Point point, std::int32_t expectedPid) {
  if (!ax::isProcessTrusted()) return EditableFocusEvidence::unknown;
  if (ax::isSecureEventInputEnabled()) return EditableFocusEvidence::secure;
  const ax::Element system = ax::systemWideElement();
  ax::setMessagingTimeout(system, kMessagingTimeout);
  const ax::Read read =
      ax::copyElementAtPosition(system, static_cast<float>(point.x), static_cast<float>(point.y));
  const auto* hit = read.as<ax::Element>();
  if (hit == nullptr) return EditableFocusEvidence::unknown;
  ax::setMessagingTimeout(*hit, kMessagingTimeout);
  const auto pid = ax::pid(*hit);
  if (!pid || *pid != expectedPid) return EditableFocusEvidence::nonEditable;
  const auto found = evidence(*hit);
  if (found != EditableFocusEvidence::unknown) return found;
  return opaqueWindowEditCommandEvidence(*hit, expectedPid);
}

std::string targetIdentity(const ax::Element& element, std::int32_t pid) {
  return std::to_string(pid) + ":" + std::to_string(element.hash());
}

std::optional<std::string> focusedTargetIdentity() {
  if (!ax::isProcessTrusted()) return std::nullopt;
  const auto focused = focusedElement();
  if (!focused) return std::nullopt;
  const auto pid = ax::pid(*focused);
  if (!pid) return std::nullopt;
  return targetIdentity(*focused, *pid);
}

json snapshot() {
  json data = json::object();
  if (const auto front = platform::workspace::frontmostApplication()) {
    data["appName"] = front->localizedName;
    data["appBundleId"] = front->bundleIdentifier;
    data["appPid"] = front->pid;
  }
  data["accessibility"] = ax::isProcessTrusted();
  if (!data["accessibility"].get<bool>()) return data;
  const auto focused = focusedElement();
  if (!focused) return data;
  if (const auto pid = ax::pid(*focused)) {
    data["focusTargetId"] = targetIdentity(*focused, *pid);
    ax::Element current = *focused;
    for (int examined = 1;; ++examined) {
      if (stringAttribute(current, "AXRole") == u"AXWindow") {
        data["windowId"] = targetIdentity(current, *pid);
        break;
      }
      if (examined == kAncestorLimit) break;
      auto parent = elementAttribute(current, "AXParent");
      if (!parent) break;
      current = std::move(*parent);
    }
  }
  data["secure"] = isSecure(*focused);
  data["editable"] = isEditable(*focused);
  return data;
}

}  // namespace FocusContext

namespace FocusContextCommands {
std::optional<nlohmann::json> context(const Command&) { return FocusContext::snapshot(); }
}  // namespace FocusContextCommands
