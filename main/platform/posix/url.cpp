#include "platform/posix/url.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>

#include "platform/workspace.h"

namespace {

// RFC 3986 characters: unreserved, reserved, and "%" before two hex digits.
bool isUrlCharacter(char c) {
  static constexpr std::string_view allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=";
  return c != '\0' && allowed.find(c) != std::string_view::npos;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

namespace platform::workspace {

std::optional<Url> urlWithString(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
      i += 2;
    } else if (!isUrlCharacter(text[i])) {
      return std::nullopt;
    }
  }
  return Url{std::string(text)};
}

}  // namespace platform::workspace

namespace posix {

bool hasUrlScheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (std::isalpha(static_cast<unsigned char>(url[0])) == 0) return false;
  return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace posix
