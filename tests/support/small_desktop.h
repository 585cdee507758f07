// Small desktops for tests of the focus and reader components: one frontmost application
// (pid 812) whose window holds the given elements, on the manual clock. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "focus/focus_context.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/sim/ax_handles.h"
#include "platform/sim/desktop.h"
#include "platform/sim/manual_time.h"

namespace small_desktop {

using nlohmann::json;

inline constexpr std::int32_t kPid = 812;

// A standard window with `children`, framed at [0, 0, 1000, 800].
inline json window(json children, json extra = json::object()) {
  json w = {{"id", "win"},       {"role", "AXWindow"},         {"subrole", "AXStandardWindow"},
            {"title", "Window"}, {"frame", {0, 0, 1000, 800}}, {"children", std::move(children)}};
  w.update(extra);
  return w;
}

// A desktop whose frontmost application shows `win` and focuses `focused` (null: nothing).
inline json desktop(json win, json focused, json app = json::object()) {
  json a = {{"pid", kPid},
            {"bundleId", "com.example.notes"},
            {"name", "Notes"},
            {"frontmost", true},
            {"windows", json::array({std::move(win)})}};
  a.update(app);
  json d = {{"apps", json::array({std::move(a)})}};
  if (!focused.is_null()) d["focused"] = std::move(focused);
  return d;
}

inline platform::ax::Element element(const std::string& id) {
  auto found = sim::axElement(id);
  if (!found) throw std::runtime_error("no element \"" + id + "\"");
  return *found;
}

inline std::string identity(const std::string& id) {
  return FocusContext::targetIdentity(element(id), kPid);
}

// Loads a desktop per test on the manual clock, and leaves the process as it found it.
class Test : public testing::Test {
 protected:
  void SetUp() override { sim::ManualTime::enable(1000.0); }
  void TearDown() override {
    sim::ManualTime::disable();
    sim::Desktop::shared().withState([](sim::DesktopState& s) {
      s.afterAccessibilityRead = nullptr;
      s.defaultMessagingTimeout = 6.0;
    });
  }
  static void load(const json& description) { sim::Desktop::shared().load(description); }
  // Seconds of the manual clock that `body` took: what it spent waiting for answers.
  template <class Body>
  static double cost(Body&& body) {
    const double start = platform::Clock::uptime();
    body();
    return platform::Clock::uptime() - start;
  }
};

}  // namespace small_desktop
