// Conversions between the platform's UTF-16 strings and UTF-8. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Ill-formed input (lone surrogates, bad UTF-8 bytes) becomes U+FFFD, so output is always valid.
std::string utf8FromUtf16(std::u16string_view text);
std::u16string utf16FromUtf8(std::string_view text);

}  // namespace platform
