// Text offsets as the toolkits count them, and as the seam counts them (UTF-16 units). AT-SPI
// leaves the unit to the toolkit: GTK and Chromium count code points, Qt counts UTF-16 units, and
// Gecko counts UTF-16 units with a filler after each astral character. Pure functions, any
// thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace atspi {

enum class TextUnits { codePoints, utf16, utf16WithFiller };

// From the application's ToolkitName; an unknown toolkit counts characters, as AT-SPI defines.
TextUnits textUnitsOf(std::string_view toolkitName);

// `text` is the field's text from its start, at least as far as the offset reaches; an offset
// beyond it is counted as if the text went on in one-unit characters. An offset inside a
// character rounds down to its start.
std::int64_t utf16Offset(std::u16string_view text, std::int64_t toolkitOffset, TextUnits units);
std::int64_t toolkitOffset(std::u16string_view text, std::int64_t utf16Offset, TextUnits units);

}  // namespace atspi
