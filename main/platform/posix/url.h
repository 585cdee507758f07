// URL checks the POSIX desktops share: urlWithString (declared in the seam) accepts what the
// platform's URL parser accepts, and only a URL with a scheme names something to open. Any thread.
#pragma once

#include <string_view>

namespace posix {

bool hasUrlScheme(std::string_view url);

}  // namespace posix
