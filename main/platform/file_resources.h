// File resource values on the real file system: what an item is, and its backup-exclusion mark.
// Any thread. An Item names one file system item by identity, never by path: it holds the
// item's open handle and, where the platform reads and writes resource values through URLs, a
// file reference URL made from that handle. Every read and write through an Item reaches that
// same item, whatever happens to its path meanwhile; sameItem() confirms that afterwards.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

namespace platform::FileResources {

class ItemRef;  // the implementation's: the open descriptor and what is derived from it

// One opened file system item; moving transfers it, destruction closes the handle.
class Item {
 public:
  explicit Item(std::unique_ptr<ItemRef> ref);
  Item(Item&&) noexcept;
  Item& operator=(Item&&) noexcept;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  ~Item();

  const ItemRef& ref() const { return *ref_; }

 private:
  std::unique_ptr<ItemRef> ref_;
};

// Opens the folder at `path` (a relative path is taken from the working directory). A symbolic
// link as the path's last component is never followed, and only a folder is opened; trailing
// slashes do not make a link followable. nullopt when there is no such folder that can be read.
// Platform: open(O_RDONLY | O_DIRECTORY | O_NOFOLLOW), then the descriptor's own path
// (fcntl F_GETPATH) turned into a file reference URL (CFURLCreateFilePathURL /
// CFURLCreateFileReferenceURL), which names the item by volume and file identity.
std::optional<Item> openFolder(std::string_view path);

// NSURLIsDirectoryKey and NSURLIsSymbolicLinkKey, read in one request
// (CFURLCopyResourcePropertiesForKeys); nullopt when the read fails. A key the platform does
// not report stays nullopt.
struct KindValues {
  std::optional<bool> isDirectory;
  std::optional<bool> isSymbolicLink;
};
std::optional<KindValues> kindValues(const Item& item);

// NSURLIsExcludedFromBackupKey. Reads always come from the file system: the URL's cached
// value is dropped first (CFURLClearResourcePropertyCacheForKey, then
// CFURLCopyResourcePropertyForKey); nullopt when the read fails. The write
// (CFURLSetResourcePropertyForKey) returns false when the value could not be set.
std::optional<bool> isExcludedFromBackup(const Item& item);
bool setExcludedFromBackup(const Item& item, bool excluded);

// Whether the item's URL resolves, now, to the opened item itself: the same device and file
// number as the open handle. A rename keeps it (the URL names the item by identity); a removed
// item, or a URL that resolves elsewhere, does not. Platform: the file reference URL's current
// path (CFURLCreateFilePathURL, CFURLGetFileSystemRepresentation), lstat of it, fstat.
bool sameItem(const Item& item);

}  // namespace platform::FileResources
