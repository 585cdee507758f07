// File resource values on the real file system: what an item is, and its backup-exclusion mark.
// Any thread. An Item owns one open handle to one file system item; every read and write made
// through it reaches that same item, whatever happens to its path meanwhile.
#pragma once

#include <optional>
#include <string_view>

namespace platform::FileResources {

// One opened file system item; moving transfers the handle, destruction closes it.
class Item {
 public:
  explicit Item(int descriptor) : descriptor_(descriptor) {}
  Item(Item&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
  Item& operator=(Item&& other) noexcept;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  ~Item();

  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

// Opens the folder at `path` (a relative path is taken from the working directory). A symbolic
// link as the path's last component is never followed, and only a folder is opened; trailing
// slashes do not make a link followable. nullopt when there is no such folder that can be read.
std::optional<Item> openFolder(std::string_view path);

// NSURLIsDirectoryKey and NSURLIsSymbolicLinkKey, read in one request; nullopt when the read
// fails. A key the platform does not report stays nullopt.
struct KindValues {
  std::optional<bool> isDirectory;
  std::optional<bool> isSymbolicLink;
};
std::optional<KindValues> kindValues(const Item& item);

// NSURLIsExcludedFromBackupKey. Reads always come from the file system (nothing is cached);
// nullopt when the read fails. The write returns false when the value could not be set.
std::optional<bool> isExcludedFromBackup(const Item& item);
bool setExcludedFromBackup(const Item& item, bool excluded);

}  // namespace platform::FileResources
