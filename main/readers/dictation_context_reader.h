// The text a dictation is meant to fit into: around the caret of the focused element ("input"),
// next to it ("related"), or visible in its window (any other phase), bound to the target
// identity the host expects. Stateless; main thread. Each read waits at most 0.025 s and the
// window walk at most 0.5 s, 1000 elements and its text limit.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "protocol/command.h"
#include "readers/utf16_text.h"

namespace DictationContextReader {

inline constexpr float kMessagingTimeout = 0.025f;
inline constexpr double kWalkSeconds = 0.5;
inline constexpr std::size_t kWalkElements = 1000;

// A screen rectangle in points, as CGRect.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// {} or {"focusTargetId": expected, "context": {...}}.
nlohmann::json snapshot(std::string_view phase, std::string_view expected);

using Utf16Text::clip;
std::optional<platform::ax::Range> range(const platform::ax::Element& element,
                                         std::string_view attribute);
std::optional<std::u16string> text(const platform::ax::Element& element, platform::ax::Range range);
std::optional<platform::ax::Element> element(const platform::ax::Element& element,
                                             std::string_view attribute);
std::optional<Rect> bounds(const platform::ax::Element& element);

}  // namespace DictationContextReader

namespace DictationContextReaderCommands {
// "phase" (default "input"), "expectedTargetId" (default "").
std::optional<nlohmann::json> dictationContext(const Command& command);
}  // namespace DictationContextReaderCommands
