#include "protocol/backup_exclusion.h"

#include "platform/file_resources.h"

namespace BackupExclusion {

namespace FileResources = platform::FileResources;

std::optional<Failure> exclude(std::string_view path) {
  // One opened item carries the check, the mark and the read-back: a path swapped for a link
  // after the check cannot redirect the mark to another folder.
  const auto item = FileResources::openFolder(path);
  if (!item) return Failure::cannotOpen;
  const auto kind = FileResources::kindValues(*item);
  if (!kind) return Failure::kindUnknown;
  if (kind->isDirectory != true || kind->isSymbolicLink == true) return Failure::notAFolder;
  if (!FileResources::setExcludedFromBackup(*item, true)) return Failure::markRefused;
  // The write went through the item's URL: it must still name the folder that was checked.
  if (!FileResources::sameItem(*item)) return Failure::itemReplaced;
  if (FileResources::isExcludedFromBackup(*item) != true) return Failure::markNotKept;
  return std::nullopt;
}

std::string failureMessage(std::string_view path, Failure failure) {
  std::string_view cause;
  switch (failure) {
    case Failure::cannotOpen:
      cause = "no folder that can be read is there (missing, a file, a symbolic link or no access)";
      break;
    case Failure::kindUnknown:
      cause = "what the item is could not be read";
      break;
    case Failure::notAFolder:
      cause = "the item is not a folder";
      break;
    case Failure::markRefused:
      cause = "the file system refused the exclusion mark";
      break;
    case Failure::itemReplaced:
      cause = "the path named another item by the time the mark was written";
      break;
    case Failure::markNotKept:
      cause = "the exclusion mark did not read back as set";
      break;
  }
  std::string message = "recording backup exclusion failed for \"";
  message.append(path).append("\": ").append(cause).append("\n");
  return message;
}

}  // namespace BackupExclusion
