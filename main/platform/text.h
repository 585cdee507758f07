// Conversions between the platform's UTF-16 strings and UTF-8, and of ASCII case. Pure
// functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

constexpr bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Ill-formed input (lone surrogates, bad UTF-8 bytes) becomes U+FFFD, so output is always valid.
std::string utf8FromUtf16(std::u16string_view text);
std::u16string utf16FromUtf8(std::string_view text);

// ASCII letters in lower case, every other byte as it is (identifiers, class and toolkit names).
std::string asciiLowercase(std::string_view text);

}  // namespace platform
