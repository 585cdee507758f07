#include "insertion/accessibility_insertion.h"

#include <string>

namespace AccessibilityInsertion {

namespace ax = platform::ax;
using TextInjector::Outcome;

namespace {

// Elements longer than this are not read whole when they cannot give a range of their text.
constexpr std::int64_t kWholeValueReadLimit = 100'000;

std::optional<ax::Range> selectedRange(const ax::Element& element) {
  return ax::copyAttributeValue(element, "AXSelectedTextRange").valueAs<ax::Range>();
}

std::optional<std::int64_t> characterCount(const ax::Element& element) {
  const auto number = ax::copyAttributeValue(element, "AXNumberOfCharacters").valueAs<ax::Number>();
  if (!number || number->value < 0) return std::nullopt;
  return static_cast<std::int64_t>(number->value);
}

// The element's text in `range`: asked for that range, or cut from its whole value when it
// cannot give a range and is short enough to read whole.
std::optional<std::u16string> textIn(const ax::Element& element, ax::Range range,
                                     std::optional<std::int64_t> count) {
  const ax::Read part = ax::copyParameterizedAttributeValue(element, "AXStringForRange", range);
  if (const auto* text = part.as<std::u16string>()) return *text;
  if (part.error == ax::AXError::illegalArgument) return std::u16string();  // out of its text
  if (!count || *count > kWholeValueReadLimit) return std::nullopt;
  const auto value = ax::copyAttributeValue(element, "AXValue").valueAs<std::u16string>();
  if (!value) return std::nullopt;
  const auto size = static_cast<std::int64_t>(value->size());
  if (range.location > size) return std::u16string();
  return value->substr(static_cast<std::size_t>(range.location),
                       static_cast<std::size_t>(range.length));
}

// Whether the text is found where it should be, read over at most two windows of
// kReadBackWindow units (one when the text is short); nullopt when it cannot be read.
std::optional<bool> arrivedAt(const ax::Element& element, std::int64_t location,
                              std::u16string_view text, std::optional<std::int64_t> count) {
  const auto length = static_cast<std::int64_t>(text.size());
  const auto matches = [&](std::int64_t offset, std::int64_t units) -> std::optional<bool> {
    const auto read = textIn(element, {location + offset, units}, count);
    if (!read) return std::nullopt;
    return *read == text.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(units));
  };
  if (length <= 2 * kReadBackWindow) return matches(0, length);
  const auto head = matches(0, kReadBackWindow);
  if (head != true) return head;
  return matches(length - kReadBackWindow, kReadBackWindow);
}

}  // namespace

bool offersEditableText(const ax::Element& element) {
  return ax::isAttributeSettable(element, "AXSelectedText") == true &&
         selectedRange(element).has_value();
}

Result insert(const ax::Element& element, std::u16string_view text) {
  if (ax::isAttributeSettable(element, "AXSelectedText") != true) {
    return {Outcome::failed(kNotEditable), std::nullopt};
  }
  const auto before = selectedRange(element);
  if (!before || before->location < 0 || before->length < 0) {
    return {Outcome::failed(kNotEditable), std::nullopt};
  }
  const auto countBefore = characterCount(element);
  if (ax::setAttributeValue(element, "AXSelectedText", ax::Value(std::u16string(text))) !=
      ax::AXError::success) {
    return {Outcome::failed(kNotEditable), std::nullopt};
  }

  const auto countAfter = characterCount(element);
  std::optional<std::int64_t> caret;
  if (const auto after = selectedRange(element)) caret = after->location + after->length;
  const auto length = static_cast<std::int64_t>(text.size());
  // A selection left in place, or a text inserted twice, shows in the length even where the
  // windows read back match.
  if (countBefore && countAfter && *countAfter != *countBefore - before->length + length) {
    return {Outcome::failed(kTextNotFound), caret};
  }
  const auto arrived = arrivedAt(element, before->location, text, countAfter);
  if (!arrived) return {Outcome::failed(kUnconfirmed), caret};
  if (!*arrived) return {Outcome::failed(kTextNotFound), caret};
  return {Outcome::inserted(), caret};
}

}  // namespace AccessibilityInsertion
