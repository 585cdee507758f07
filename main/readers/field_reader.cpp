#include "readers/field_reader.h"

#include <algorithm>

#include "focus/focus_context.h"
#include "platform/workspace.h"

namespace FieldReader {

namespace ax = platform::ax;
using nlohmann::json;

namespace {

constexpr float kMessagingTimeout = 0.25f;

std::int64_t headStart(std::int64_t location) {
  return location >= kWindowUnits ? location - kWindowUnits : 0;
}

}  // namespace

std::optional<std::u16string> localContent(std::u16string_view text, ax::Range range) {
  const auto size = static_cast<std::int64_t>(text.size());
  const auto [location, length] = range;
  if (location < 0 || length < 0 || length > kWindowUnits || size < location ||
      size - location < length) {
    return std::nullopt;
  }
  const auto head = slice(text, headStart(location), location);
  const auto selection =
      text.substr(static_cast<std::size_t>(location), static_cast<std::size_t>(length));
  const std::int64_t end = location + length;
  const auto tail = slice(text, end, end + std::min(size - end, kWindowUnits));
  std::u16string content;
  content.reserve(head.size() + selection.size() + tail.size());
  content.append(head).append(selection).append(tail);
  return content;
}

json snapshot() {
  json result = {{"readable", false}};
  if (const auto front = platform::workspace::frontmostApplication()) {
    result["appName"] = front->localizedName;
    result["appBundleId"] = front->bundleIdentifier;
    result["appPid"] = front->pid;
  }
  const auto fail = [&](const char* reason) {
    result["reason"] = reason;
    return result;
  };
  if (!ax::isProcessTrusted()) return fail("accessibility_denied");
  if (ax::isSecureEventInputEnabled()) {
    result["secure"] = true;
    return fail("secure");
  }
  const auto element = FocusContext::focusedElement();
  if (!element) return fail("no_focus");
  ax::setMessagingTimeout(*element, kMessagingTimeout);
  if (const auto pid = ax::pid(*element)) {
    result["focusTargetId"] = FocusContext::targetIdentity(*element, *pid);
  }
  if (FocusContext::stringAttribute(*element, "AXSubrole") == u"AXSecureTextField") {
    result["secure"] = true;
    return fail("secure");
  }
  result["secure"] = false;
  const bool editable = FocusContext::evidence(*element) == EditableFocusEvidence::editable;
  result["editable"] = editable;
  if (!editable) return fail("not_editable");

  const auto range = ax::copyAttributeValue(*element, "AXSelectedTextRange").valueAs<ax::Range>();
  if (!range || range->location < 0 || range->length < 0) {
    return fail("selection_unavailable");
  }
  if (range->length > kWindowUnits) return fail("selection_too_long");
  const ax::Read valueRead = ax::copyAttributeValue(*element, "AXValue");
  const auto* value = valueRead.as<std::u16string>();
  if (value == nullptr) return fail("value_unavailable");
  const auto content = localContent(*value, *range);
  if (!content) return fail("selection_unavailable");

  const auto head = slice(*value, headStart(range->location), range->location);
  result["fullFieldContent"] = Utf16Text::toUtf8(*content);
  result["cursorOffset"] = static_cast<std::int64_t>(head.size()) + range->length;
  result["readable"] = true;
  return result;
}

}  // namespace FieldReader

namespace FieldReaderCommands {
std::optional<nlohmann::json> fieldContext(const Command&) { return FieldReader::snapshot(); }
}  // namespace FieldReaderCommands
