// Shared set-up of the host focus tests: a desktop with an editor, a browser whose page only says
// "web area", the host application itself and a hung application; manual time on the test
// thread as the main thread; counts of the accessibility reads that show a refresh or a hit test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "captured_output.h"
#include "platform/sim/desktop.h"
#include "platform/sim/manual_time.h"
#include "platform/sim/scene_ops.h"

namespace host_focus_test {

using nlohmann::json;

inline constexpr std::int32_t kNotes = 812, kBrowser = 913, kHost = 700, kFrozen = 950;

inline json app(std::int32_t pid, const std::string& bundleId, json children,
                json extra = json::object()) {
  json a = {{"pid", pid},
            {"bundleId", bundleId},
            {"name", bundleId},
            {"windows",
             {{{"id", "window-" + std::to_string(pid)},
               {"role", "AXWindow"},
               {"subrole", "AXStandardWindow"},
               {"frame", {0, 0, 1000, 800}},
               {"children", std::move(children)}}}}};
  a.update(extra);
  return a;
}

// Notes (frontmost unless `frontmost` says otherwise) focuses its text area "notes-a".
inline json desktop(std::int32_t frontmost = kNotes, const std::string& focused = "notes-a") {
  json apps = json::array(
      {app(kNotes, "com.example.notes",
           {{{"id", "notes-a"},
             {"role", "AXTextArea"},
             {"value", ""},
             {"frame", {10, 10, 400, 300}}},
            {{"id", "notes-b"},
             {"role", "AXTextField"},
             {"value", ""},
             {"frame", {10, 400, 400, 30}}},
            {{"id", "notes-button"}, {"role", "AXButton"}, {"frame", {500, 400, 100, 30}}},
            {{"id", "notes-label"},
             {"role", "AXStaticText"},
             {"value", "label"},
             {"frame", {500, 500, 100, 30}}}}),
       app(kBrowser, "com.example.browser",
           {{{"id", "page"},
             {"role", "AXWebArea"},
             {"frame", {0, 0, 1000, 800}},
             {"children",
              {{{"id", "page-box"}, {"role", "AXTextField"}, {"frame", {100, 100, 300, 30}}},
               {{"id", "page-text"}, {"role", "AXStaticText"}, {"frame", {100, 200, 300, 30}}}}}}}),
       app(kHost, KESTRIO_HOST_BUNDLE_ID,
           {{{"id", "host-field"}, {"role", "AXTextField"}, {"frame", {10, 10, 300, 30}}}}),
       app(kFrozen, "com.example.frozen",
           {{{"id", "frozen-text"}, {"role", "AXTextArea"}, {"frame", {10, 10, 300, 300}}}},
           {{"hung", true}})});
  for (auto& a : apps) a["frontmost"] = a["pid"] == frontmost;
  return {{"trusted", true}, {"apps", std::move(apps)}, {"focused", focused}};
}

class Test : public testing::Test {
 protected:
  void SetUp() override {
    sim::ManualTime::enable(1000.0);
    sim::Desktop::shared().load(desktop());
    sim::Desktop::shared().withState([this](sim::DesktopState& s) {
      s.afterAccessibilityRead = [this](std::string_view attribute) {
        if (attribute == "AXFocusedUIElement") ++focusReads;
        if (attribute.empty()) ++hitTests;  // the element-at-position message
      };
    });
  }
  void TearDown() override {
    sim::ManualTime::advance(1.0);
    sim::ManualTime::disable();
    sim::Desktop::shared().withState([](sim::DesktopState& s) {
      s.afterAccessibilityRead = nullptr;
      s.defaultMessagingTimeout = 6.0;
    });
  }

  static void load(const json& description) { sim::Desktop::shared().load(description); }
  static void activate(std::int32_t pid) {
    sim::opActivate(sim::Desktop::shared(), {{"pid", pid}});
  }
  static void focus(const std::string& id) {
    sim::opFocus(sim::Desktop::shared(), {{"element", id}});
  }
  static void set(const std::function<void(sim::Scene&)>& change) {
    sim::Desktop::shared().withState([&](sim::DesktopState& s) { change(s.scene); });
  }
  static void runPending() { sim::ManualTime::runPending(); }
  static void advance(double seconds) { sim::ManualTime::advance(seconds); }

  // The "hostInputFocused" values reported so far.
  std::vector<bool> reports() {
    std::vector<bool> values;
    for (const auto& m : output.messages()) {
      if (m.value("type", "") == "host-input-focus") values.push_back(m["hostInputFocused"]);
    }
    return values;
  }

  CapturedOutput output;
  std::atomic<int> focusReads{0};  // one per refresh that reached the focused element
  std::atomic<int> hitTests{0};
};

}  // namespace host_focus_test
