// The text selected in the focused element of whatever application the user works in.
// Stateless; main thread (it blocks for its reads, each at most 0.25 s).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "protocol/command.h"

namespace SelectionReader {

// {"selectedText"}, or a "reason": "accessibility_denied", "secure_input", "no_focus",
// "secure_field", "empty" (with "role") or "attribute_unavailable" (with "axStatus", "role").
nlohmann::json snapshot();
// The element's role, or "unknown".
std::string role(const platform::ax::Element& element);

}  // namespace SelectionReader

namespace SelectionReaderCommands {
std::optional<nlohmann::json> selection(const Command& command);
}  // namespace SelectionReaderCommands
