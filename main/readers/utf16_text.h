// Text as the accessibility interface counts it, in UTF-16 code units: cutting it without ever
// splitting a surrogate pair, and its UTF-8 form for output. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace Utf16Text {

using platform::isHighSurrogate;
using platform::isLowSurrogate;

// At most `limit` units of `text`: its head, or its tail when `suffix`. A pair cut by the limit
// is dropped whole, so the result may be one unit shorter than `limit`.
std::u16string_view clip(std::u16string_view text, std::int64_t limit, bool suffix);

// Units [from, to) of `text` (clamped to it), moved inwards off a half pair at either end.
std::u16string_view slice(std::u16string_view text, std::int64_t from, std::int64_t to);

// accumulator = clip(accumulator + pieces..., limit, suffix), copying only the units it keeps,
// so that building text piece by piece stays linear in what is kept.
void appendClipped(std::u16string& accumulator, std::initializer_list<std::u16string_view> pieces,
                   std::int64_t limit, bool suffix);

// For output: every ill-formed sequence (a lone surrogate) becomes U+FFFD.
std::string toUtf8(std::u16string_view text);

}  // namespace Utf16Text
