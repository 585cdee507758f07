#include "platform/atspi/text_units.h"

#include <algorithm>
#include <string>

#include "platform/text.h"

namespace atspi {

namespace {

using platform::isHighSurrogate;
using platform::isLowSurrogate;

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
  const std::string name = platform::asciiLowercase(toolkitName);
  if (name.starts_with("qt")) return TextUnits::utf16;
  if (name == "gecko") return TextUnits::utf16WithFiller;
  return TextUnits::codePoints;
}

namespace {

// Walks the text character by character until `offset`, counted on the `from` side, is reached;
// answers the count on the other side.
std::int64_t convert(std::u16string_view text, std::int64_t offset, TextUnits units,
                     bool fromToolkit) {
  if (offset <= 0) return 0;
  Step walked{0, 0};
  std::size_t index = 0;
  const auto from = [&](const Step& at) { return fromToolkit ? at.toolkit : at.utf16; };
  const auto to = [&](const Step& at) { return fromToolkit ? at.utf16 : at.toolkit; };
  while (index < text.size()) {
    const Step step = stepAt(text, index, units);
    if (from(walked) + from(step) > offset) return to(walked);  // inside a character
    walked = {walked.toolkit + step.toolkit, walked.utf16 + step.utf16};
    index += static_cast<std::size_t>(step.utf16);
    if (from(walked) == offset) return to(walked);
  }
  return to(walked) + (offset - from(walked));
}

}  // namespace

std::int64_t utf16Offset(std::u16string_view text, std::int64_t toolkitOffset, TextUnits units) {
  return convert(text, toolkitOffset, units, true);
}

std::int64_t toolkitOffset(std::u16string_view text, std::int64_t utf16Offset, TextUnits units) {
  return convert(text, utf16Offset, units, false);
}

}  // namespace atspi
