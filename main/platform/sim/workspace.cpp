#include "platform/workspace.h"

#include "platform/sim/desktop.h"

namespace platform::workspace {

namespace {
RunningApplication describe(const sim::Application& app) {
  return {app.pid, app.bundleId, app.name};
}

// The Dock runs while the scene has one, unless a described application took its pid.
bool dockRuns(sim::DesktopState& s) { return s.scene.dock && !s.scene.app(sim::kDockPid); }
RunningApplication dock() { return {sim::kDockPid, sim::kDockBundleId, "Dock"}; }
}  // namespace

std::optional<RunningApplication> frontmostApplication() {
  return sim::Desktop::shared().withState([](sim::DesktopState& s) -> std::optional<RunningApplication> {
    if (!s.scene.frontmostPid) return std::nullopt;
    const auto* app = s.scene.app(*s.scene.frontmostPid);
    if (app == nullptr) return std::nullopt;
    return describe(*app);
  });
}

std::optional<RunningApplication> runningApplication(std::int32_t pid) {
  return sim::Desktop::shared().withState(
      [&](sim::DesktopState& s) -> std::optional<RunningApplication> {
        if (const auto* app = s.scene.app(pid)) return describe(*app);
        if (pid == sim::kDockPid && dockRuns(s)) return dock();
        return std::nullopt;
      });
}

std::vector<RunningApplication> runningApplications(std::string_view bundleIdentifier) {
  return sim::Desktop::shared().withState([&](sim::DesktopState& s) {
    std::vector<RunningApplication> found;
    if (bundleIdentifier == sim::kDockBundleId && dockRuns(s)) found.push_back(dock());
    for (const auto& app : s.scene.apps) {
      if (app.bundleId == bundleIdentifier) found.push_back(describe(app));
    }
    return found;
  });
}

}  // namespace platform::workspace
