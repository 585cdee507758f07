// File resource values through a file reference URL made from the open descriptor's own path,
// so a path swapped after the open never redirects a read or write. The documentation does not
// say whether CFURLCreateFileReferenceURL can resolve a path whose last component was replaced
// by a link between F_GETPATH and the call; sameItem() is the check after the fact.
#include "platform/file_resources.h"

#include <CoreFoundation/CoreFoundation.h>
#include <fcntl.h>
#include <sys/param.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/macos/cf_ref.h"
#include "platform/posix/open_folder.h"

namespace platform::FileResources {

using macos::CfRef;

class ItemRef {
 public:
  explicit ItemRef(int openDescriptor) : descriptor(openDescriptor) {}
  ItemRef(const ItemRef&) = delete;
  ItemRef& operator=(const ItemRef&) = delete;
  ~ItemRef() { ::close(descriptor); }

  const int descriptor;
  CfRef<CFURLRef> url;  // a file reference URL
};

Item::Item(std::unique_ptr<ItemRef> ref) : ref_(std::move(ref)) {}
Item::Item(Item&&) noexcept = default;
Item& Item::operator=(Item&&) noexcept = default;
Item::~Item() = default;

std::optional<Item> openFolder(std::string_view path) {
  const auto descriptor = posix::openFolderNoFollow(path);
  if (!descriptor) return std::nullopt;
  auto ref = std::make_unique<ItemRef>(*descriptor);

  std::array<char, MAXPATHLEN> ownPath{};
  if (::fcntl(*descriptor, F_GETPATH, ownPath.data()) == -1) return std::nullopt;
  const auto pathUrl = CfRef<CFURLRef>::adopt(CFURLCreateFromFileSystemRepresentation(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(ownPath.data()),
      static_cast<CFIndex>(std::strlen(ownPath.data())), true));
  if (!pathUrl) return std::nullopt;
  ref->url = CfRef<CFURLRef>::adopt(
      CFURLCreateFileReferenceURL(kCFAllocatorDefault, pathUrl.get(), nullptr));
  if (!ref->url) return std::nullopt;
  return Item(std::move(ref));
}

namespace {

std::optional<bool> boolean(CFTypeRef value) {
  if (value == nullptr || CFGetTypeID(value) != CFBooleanGetTypeID()) return std::nullopt;
  return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
}

}  // namespace

std::optional<KindValues> kindValues(const Item& item) {
  const void* keys[] = {kCFURLIsDirectoryKey, kCFURLIsSymbolicLinkKey};
  const auto keyArray =
      CfRef<CFArrayRef>::adopt(CFArrayCreate(kCFAllocatorDefault, keys, 2, &kCFTypeArrayCallBacks));
  if (!keyArray) return std::nullopt;
  const auto values = CfRef<CFDictionaryRef>::adopt(
      CFURLCopyResourcePropertiesForKeys(item.ref().url.get(), keyArray.get(), nullptr));
  if (!values) return std::nullopt;
  return KindValues{boolean(CFDictionaryGetValue(values.get(), kCFURLIsDirectoryKey)),
                    boolean(CFDictionaryGetValue(values.get(), kCFURLIsSymbolicLinkKey))};
}

std::optional<bool> isExcludedFromBackup(const Item& item) {
  CFURLRef url = item.ref().url.get();
  // CFURL keeps what it read until told to forget it.
  CFURLClearResourcePropertyCacheForKey(url, kCFURLIsExcludedFromBackupKey);
  CFTypeRef copied = nullptr;
  if (!CFURLCopyResourcePropertyForKey(url, kCFURLIsExcludedFromBackupKey, &copied, nullptr)) {
    return std::nullopt;
  }
  const auto value = CfRef<CFTypeRef>::adopt(copied);
  return boolean(value.get());
}

bool setExcludedFromBackup(const Item& item, bool excluded) {
  return CFURLSetResourcePropertyForKey(item.ref().url.get(), kCFURLIsExcludedFromBackupKey,
                                        excluded ? kCFBooleanTrue : kCFBooleanFalse, nullptr) != 0;
}

bool sameItem(const Item& item) {
  const auto pathUrl = CfRef<CFURLRef>::adopt(
      CFURLCreateFilePathURL(kCFAllocatorDefault, item.ref().url.get(), nullptr));
  if (!pathUrl) return false;
  std::array<UInt8, MAXPATHLEN> path{};
  if (!CFURLGetFileSystemRepresentation(pathUrl.get(), true, path.data(),
                                        static_cast<CFIndex>(path.size()))) {
    return false;
  }
  struct stat now {};
  struct stat opened {};
  return ::lstat(reinterpret_cast<const char*>(path.data()), &now) == 0 &&
         ::fstat(item.ref().descriptor, &opened) == 0 && now.st_dev == opened.st_dev &&
         now.st_ino == opened.st_ino;
}

}  // namespace platform::FileResources
