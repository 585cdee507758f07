// Marks the recordings folder as excluded from backups (the "--exclude-backup" run mode).
// Main thread of a one-shot run; no other thread, application object or output channel exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace BackupExclusion {

// Why a folder was not excluded.
enum class Failure {
  cannotOpen,    // no folder that can be read at the path (missing, a file, a link, no access)
  kindUnknown,   // what the item is could not be read
  notAFolder,    // the item is not a folder, or is a symbolic link
  markRefused,   // the file system refused the mark
  itemReplaced,  // the path named another item by the time the mark was written
  markNotKept,   // the mark did not read back as set
};

// Marks the folder at `path` itself (not its contents) and reads the mark back. A symbolic
// link is refused, never followed. Empty when the mark reads back as set.
std::optional<Failure> exclude(std::string_view path);

// The mode's failure line on standard error: the path and the cause, ending with a line feed.
std::string failureMessage(std::string_view path, Failure failure);

}  // namespace BackupExclusion
