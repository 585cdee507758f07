// The real file system, also under the simulated desktop: the backup-exclusion mark is the
// freedesktop attribute "user.xdg.robots.backup" on the item itself, "false" meaning excluded.
#include "platform/file_resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>

namespace platform::FileResources {

namespace {

constexpr const char* kBackupAttribute = "user.xdg.robots.backup";
constexpr std::string_view kExcluded = "false";
constexpr std::string_view kIncluded = "true";

}  // namespace

Item& Item::operator=(Item&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

Item::~Item() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::optional<Item> openFolder(std::string_view path) {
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
  return Item(descriptor);
}

std::optional<KindValues> kindValues(const Item& item) {
  struct stat status {};
  if (::fstat(item.descriptor(), &status) != 0) return std::nullopt;
  return KindValues{S_ISDIR(status.st_mode), S_ISLNK(status.st_mode)};
}

std::optional<bool> isExcludedFromBackup(const Item& item) {
  std::array<char, 64> value{};
  const ssize_t size = ::fgetxattr(item.descriptor(), kBackupAttribute, value.data(), value.size());
  if (size < 0) {
    // An item without the attribute is included in backups; other errors are failed reads.
    if (errno == ENODATA) return false;
    if (errno == ERANGE) return false;  // longer than any value we recognise
    return std::nullopt;
  }
  return std::string_view(value.data(), static_cast<std::size_t>(size)) == kExcluded;
}

bool setExcludedFromBackup(const Item& item, bool excluded) {
  const std::string_view value = excluded ? kExcluded : kIncluded;
  return ::fsetxattr(item.descriptor(), kBackupAttribute, value.data(), value.size(), 0) == 0;
}

}  // namespace platform::FileResources
