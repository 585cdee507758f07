// Which accessibility element has keyboard focus, whether text can go there, and its identity.
// Stateless; any thread (the helper calls it on the main thread). Every element it creates or
// receives gets a 0.25 s messaging time-out before it is queried; callers own what it returns.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "protocol/command.h"

enum class EditableFocusEvidence { editable, secure, nonEditable, unknown };

namespace FocusContext {

inline constexpr float kMessagingTimeout = 0.25f;
// Elements examined by an ancestor walk or a window lookup: the element and its parents.
inline constexpr int kAncestorLimit = 12;
inline constexpr int kMenuSearchLimit = 160;
inline constexpr int kMenuExpansionDepth = 4;  // the menu bar has depth 0

std::optional<platform::ax::Element> focusedElement();
std::optional<std::u16string> stringAttribute(const platform::ax::Element& element,
                                              std::string_view name);
bool isEditable(const platform::ax::Element& element);
bool isSecure(const platform::ax::Element& element);
EditableFocusEvidence evidence(const platform::ax::Element& element);
// For a click whose evidence was `unknown`: a standard window of an application whose menus
// offer both Command-V and Command-A is taken to draw editable text of its own.
EditableFocusEvidence opaqueWindowEditCommandEvidence(const platform::ax::Element& element,
                                                      std::int32_t pid);
// `point` in global display coordinates, top-left origin.
EditableFocusEvidence hitTestEvidence(platform::ax::Point point, std::int32_t expectedPid);
// "pid:hash", the element's hash as an unsigned decimal.
std::string targetIdentity(const platform::ax::Element& element, std::int32_t pid);
std::optional<std::string> focusedTargetIdentity();
// The "context" data.
nlohmann::json snapshot();

}  // namespace FocusContext

namespace FocusContextCommands {
std::optional<nlohmann::json> context(const Command& command);
}  // namespace FocusContextCommands
