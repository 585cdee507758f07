#include "platform/workspace.h"

#include "platform/sim/desktop.h"

namespace platform::workspace {

namespace {
RunningApplication describe(const sim::Application& app) {
  return {app.pid, app.bundleId, app.name};
}
}  // namespace

std::optional<RunningApplication> frontmostApplication() {
  return sim::Desktop::shared().withState([](sim::DesktopState& s) -> std::optional<RunningApplication> {
    if (!s.scene.frontmostPid) return std::nullopt;
    const auto* app = s.scene.app(*s.scene.frontmostPid);
    if (app == nullptr) return std::nullopt;
    return describe(*app);
  });
}

std::vector<RunningApplication> runningApplications(std::string_view bundleIdentifier) {
  return sim::Desktop::shared().withState([&](sim::DesktopState& s) {
    std::vector<RunningApplication> found;
    // The Dock runs while the scene has one, unless a described application took its pid.
    if (bundleIdentifier == sim::kDockBundleId && s.scene.dock && !s.scene.app(sim::kDockPid)) {
      found.push_back({sim::kDockPid, sim::kDockBundleId, "Dock"});
    }
    for (const auto& app : s.scene.apps) {
      if (app.bundleId == bundleIdentifier) found.push_back(describe(app));
    }
    return found;
  });
}

}  // namespace platform::workspace
