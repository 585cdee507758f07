#include "platform/x11/text_units.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace x11 {

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// How many toolkit units the character at `index` takes, and how many UTF-16 units.
struct Step {
  std::int64_t toolkit;
  std::int64_t utf16;
};

Step stepAt(std::u16string_view text, std::size_t index, TextUnits units) {
  const bool pair =
      isHighSurrogate(text[index]) && index + 1 < text.size() && isLowSurrogate(text[index + 1]);
  if (!pair) return {1, 1};
  switch (units) {
    case TextUnits::codePoints:
      return {1, 2};
    case TextUnits::utf16:
      return {2, 2};
    case TextUnits::utf16WithFiller:
      return {3, 2};
  }
  return {1, 2};
}

}  // namespace

TextUnits textUnitsOf(std::string_view toolkitName) {
  std::string name;
  for (const char c : toolkitName)
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.starts_with("qt")) return TextUnits::utf16;
  if (name == "gecko") return TextUnits::utf16WithFiller;
  return TextUnits::codePoints;
}

std::int64_t utf16Offset(std::u16string_view text, std::int64_t toolkitOffset, TextUnits units) {
  if (toolkitOffset <= 0) return 0;
  std::int64_t toolkit = 0;
  std::size_t index = 0;
  while (index < text.size()) {
    const Step step = stepAt(text, index, units);
    if (toolkit + step.toolkit > toolkitOffset) return static_cast<std::int64_t>(index);
    toolkit += step.toolkit;
    index += static_cast<std::size_t>(step.utf16);
    if (toolkit == toolkitOffset) return static_cast<std::int64_t>(index);
  }
  return static_cast<std::int64_t>(index) + (toolkitOffset - toolkit);
}

std::int64_t toolkitOffset(std::u16string_view text, std::int64_t utf16Offset, TextUnits units) {
  if (utf16Offset <= 0) return 0;
  std::int64_t toolkit = 0;
  std::size_t index = 0;
  while (index < text.size()) {
    const Step step = stepAt(text, index, units);
    if (static_cast<std::int64_t>(index) + step.utf16 > utf16Offset) return toolkit;
    toolkit += step.toolkit;
    index += static_cast<std::size_t>(step.utf16);
    if (static_cast<std::int64_t>(index) == utf16Offset) return toolkit;
  }
  return toolkit + (utf16Offset - static_cast<std::int64_t>(index));
}

}  // namespace x11
