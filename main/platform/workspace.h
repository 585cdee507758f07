// Workspace: running and frontmost applications, activation notifications, opening URLs.
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::workspace {

struct RunningApplication {
  std::int32_t pid = 0;
  std::string bundleIdentifier;
  std::string localizedName;
};

std::optional<RunningApplication> frontmostApplication();
std::vector<RunningApplication> runningApplications(std::string_view bundleIdentifier);

}  // namespace platform::workspace
