#include "protocol/backup_exclusion.h"

#include "platform/file_resources.h"

namespace BackupExclusion {

namespace FileResources = platform::FileResources;

bool exclude(std::string_view path) {
  // One opened item carries the check, the mark and the read-back: a path swapped for a link
  // after the check cannot redirect the mark to another folder.
  const auto item = FileResources::openFolder(path);
  if (!item) return false;
  const auto kind = FileResources::kindValues(*item);
  if (!kind || kind->isDirectory != true || kind->isSymbolicLink == true) return false;
  if (!FileResources::setExcludedFromBackup(*item, true)) return false;
  // The write went through the item's URL: it must still name the folder that was checked.
  if (!FileResources::sameItem(*item)) return false;
  return FileResources::isExcludedFromBackup(*item) == true;
}

}  // namespace BackupExclusion
