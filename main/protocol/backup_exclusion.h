// Marks the recordings folder as excluded from backups (the "--exclude-backup" run mode).
// Main thread of a one-shot run; no other thread, application object or output channel exists.
#pragma once

#include <string_view>

namespace BackupExclusion {

// The fixed failure message of the mode, whatever the cause.
inline constexpr std::string_view kFailureMessage = "recording backup exclusion failed\n";

// Marks the folder at `path` itself (not its contents) and reads the mark back. A symbolic
// link is refused, never followed. True when the mark reads back as set.
bool exclude(std::string_view path);

}  // namespace BackupExclusion
