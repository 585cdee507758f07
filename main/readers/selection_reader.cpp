#include "readers/selection_reader.h"

#include "focus/focus_context.h"
#include "readers/utf16_text.h"

namespace SelectionReader {

namespace ax = platform::ax;
using nlohmann::json;

namespace {
constexpr float kMessagingTimeout = 0.25f;
}

std::string role(const ax::Element& element) {
  if (const auto text = ax::copyAttributeValue(element, "AXRole").valueAs<std::u16string>()) {
    return Utf16Text::toUtf8(*text);
  }
  return "unknown";
}

json snapshot() {
  if (!ax::isProcessTrusted()) return {{"reason", "accessibility_denied"}};
  if (ax::isSecureEventInputEnabled()) return {{"reason", "secure_input"}};
  const auto element = FocusContext::focusedElement();
  if (!element) return {{"reason", "no_focus"}};
  ax::setMessagingTimeout(*element, kMessagingTimeout);
  if (FocusContext::stringAttribute(*element, "AXSubrole") == u"AXSecureTextField") {
    return {{"reason", "secure_field"}};
  }

  const ax::Read selected = ax::copyAttributeValue(*element, "AXSelectedText");
  if (selected.ok()) {
    const auto* text = selected.as<std::u16string>();
    if (text != nullptr && !text->empty()) return {{"selectedText", Utf16Text::toUtf8(*text)}};
    return {{"reason", "empty"}, {"role", role(*element)}};
  }
  // Web content offers its selection only through text markers.
  const ax::Read markers = ax::copyAttributeValue(*element, "AXSelectedTextMarkerRange");
  if (markers.ok() && markers.value) {
    const ax::Read text =
        ax::copyParameterizedAttributeValue(*element, "AXStringForTextMarkerRange", *markers.value);
    if (const auto* string = text.as<std::u16string>(); string != nullptr && !string->empty()) {
      return {{"selectedText", Utf16Text::toUtf8(*string)}};
    }
  }
  return {{"reason", "attribute_unavailable"},
          {"axStatus", static_cast<std::int32_t>(selected.error)},
          {"role", role(*element)}};
}

}  // namespace SelectionReader

namespace SelectionReaderCommands {
std::optional<nlohmann::json> selection(const Command&) { return SelectionReader::snapshot(); }
}  // namespace SelectionReaderCommands
