// Opening a folder by path without following a link: the same POSIX calls on Linux and macOS.
// Any thread.
#pragma once

#include <optional>
#include <string_view>

namespace platform::posix {

// The descriptor of the folder at `path`, opened read-only and close-on-exec; the caller owns
// it. A symbolic link as the last component is never followed, trailing slashes included, and
// only a folder opens. nullopt when there is no such folder that can be read.
std::optional<int> openFolderNoFollow(std::string_view path);

}  // namespace platform::posix
