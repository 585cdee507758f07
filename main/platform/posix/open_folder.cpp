#include "platform/posix/open_folder.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

namespace platform::posix {

std::optional<int> openFolderNoFollow(std::string_view path) {
  std::string name(path);
  // "link/" would resolve through the link; the item named is the link itself.
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  // O_DIRECTORY refuses anything but a folder, so no device or pipe is ever opened; O_NOFOLLOW
  // refuses a link in the last component. The kernel makes both checks in the same lookup that
  // yields the descriptor.
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return std::nullopt;
  return descriptor;
}

}  // namespace platform::posix
