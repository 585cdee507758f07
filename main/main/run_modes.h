// Mode selection from the argument vector and the three run modes. Main thread.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace RunModes {

struct Normal {};
struct SelfTest {};
struct ExcludeBackup {
  std::string path;
};
using Mode = std::variant<Normal, SelfTest, ExcludeBackup>;

// `arguments` is the whole vector, element 0 being the program path.
Mode select(const std::vector<std::string>& arguments);

// The reason of the activity a normal run holds from before "hello" to its end, which keeps the
// process out of App Nap.
inline constexpr const char* kRunActivityReason =
    "Dictation input: key and focus monitoring, text insertion";

// Seconds the orderly stop on a quit request waits for a host that takes none of the last lines.
inline constexpr double kQuitFlushBound = 1.0;

int runNormal();
int runSelfTest();
int runExcludeBackup(const std::string& path);

}  // namespace RunModes
