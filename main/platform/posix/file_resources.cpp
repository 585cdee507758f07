// The real file system, under the simulated and the X11 desktops: the backup-exclusion mark is the
// freedesktop attribute "user.xdg.robots.backup" on the item itself, "false" meaning excluded.
#include "platform/file_resources.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/posix/open_folder.h"

namespace platform::FileResources {

namespace {

constexpr const char* kBackupAttribute = "user.xdg.robots.backup";
constexpr std::string_view kExcluded = "false";
constexpr std::string_view kIncluded = "true";

}  // namespace

// The open descriptor. Reads and writes go through it, so they reach the item by identity, as
// the platform's file reference URL does.
class ItemRef {
 public:
  explicit ItemRef(int descriptor) : descriptor(descriptor) {}
  ~ItemRef() { ::close(descriptor); }
  ItemRef(const ItemRef&) = delete;
  ItemRef& operator=(const ItemRef&) = delete;

  const int descriptor;
};

namespace {

// The descriptor's own path as the kernel knows it now (what F_GETPATH gives on the platform).
std::optional<std::string> pathOf(int descriptor) {
  std::array<char, 4096> buffer{};
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  const ssize_t size = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (size <= 0 || static_cast<std::size_t>(size) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

}  // namespace

Item::Item(std::unique_ptr<ItemRef> ref) : ref_(std::move(ref)) {}
Item::Item(Item&&) noexcept = default;
Item& Item::operator=(Item&&) noexcept = default;
Item::~Item() = default;

std::optional<Item> openFolder(std::string_view path) {
  const auto descriptor = posix::openFolderNoFollow(path);
  if (!descriptor) return std::nullopt;
  return Item(std::make_unique<ItemRef>(*descriptor));
}

std::optional<KindValues> kindValues(const Item& item) {
  struct stat status {};
  if (::fstat(item.ref().descriptor, &status) != 0) return std::nullopt;
  return KindValues{S_ISDIR(status.st_mode), S_ISLNK(status.st_mode)};
}

std::optional<bool> isExcludedFromBackup(const Item& item) {
  std::array<char, 64> value{};
  const ssize_t size =
      ::fgetxattr(item.ref().descriptor, kBackupAttribute, value.data(), value.size());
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
  return ::fsetxattr(item.ref().descriptor, kBackupAttribute, value.data(), value.size(), 0) == 0;
}

bool sameItem(const Item& item) {
  struct stat opened {};
  struct stat named {};
  const auto path = pathOf(item.ref().descriptor);
  if (!path || ::fstat(item.ref().descriptor, &opened) != 0) return false;
  // A removed item's path reads "<path> (deleted)", which names nothing or something else.
  if (::lstat(path->c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace platform::FileResources
