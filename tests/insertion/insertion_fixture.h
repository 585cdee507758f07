// Shared set-up of the insertion tests: the simulated desktop with a notes application that
// takes pastes, a viewer that ignores them, manual time on the test thread as the main thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "insertion/text_injector.h"
#include "platform/clock.h"
#include "platform/sim/desktop.h"
#include "platform/sim/manual_time.h"
#include "platform/sim/pasteboard_model.h"
#include "platform/sim/pasteboard_ops.h"
#include "platform/sim/scene_ops.h"

namespace insertion_test {

using nlohmann::json;
using TextInjector::Outcome;
using TextInjector::Timing;

inline const json earlierClipboard =
    json::array({{{"public.utf8-plain-text", "earlier clipboard"}}});

// Notes (812, frontmost) inserts pastes after `delayMs`; Viewer (913) ignores them.
inline json notesDesktop(double delayMs = 500, json clipboard = earlierClipboard) {
  return {{"trusted", true},
          {"pasteboard", std::move(clipboard)},
          {"apps",
           {{{"pid", 812},
             {"bundleId", "com.example.notes"},
             {"name", "Notes"},
             {"frontmost", true},
             {"paste", {{"mode", "insert"}, {"delayMs", delayMs}}},
             {"windows",
              {{{"id", "notes-window"},
                {"role", "AXWindow"},
                {"children",
                 {{{"id", "notes"},
                   {"role", "AXTextArea"},
                   {"value", "Hello world"},
                   {"selection", {5, 0}}}}}}}}},
            {{"pid", 913},
             {"bundleId", "com.example.viewer"},
             {"name", "Viewer"},
             {"paste", {{"mode", "ignore"}}},
             {"windows",
              {{{"id", "viewer-window"},
                {"role", "AXWindow"},
                {"children",
                 {{{"id", "viewer"},
                   {"role", "AXTextArea"},
                   {"value", ""},
                   {"selection", {0, 0}}}}}}}}}}},
          {"focused", "notes"}};
}

struct Delivered {
  Outcome outcome;
  Timing timing;
};

// Records what each insertion's completion reported, from whatever thread it runs on.
class Completions {
 public:
  TextInjector::Completion next() {
    const std::lock_guard lock(mutex_);
    const auto index = calls_.size();
    calls_.emplace_back();
    return [this, index](Outcome outcome, Timing timing) {
      const std::lock_guard lock(mutex_);
      calls_[index].push_back({std::move(outcome), timing});
    };
  }
  // Every report of insertion `index` so far, once pending provider callbacks have run.
  std::vector<Delivered> of(std::size_t index) {
    sim::drainPasteboardCallbacks();
    const std::lock_guard lock(mutex_);
    return calls_.at(index);
  }
  std::size_t count() {
    const std::lock_guard lock(mutex_);
    return calls_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<Delivered>> calls_;
};

// Where the helper's own pasteboard calls run the provider and "finished" in this run: ctest
// runs these tests once per mode, the second time with
// KESTRIO_TEST_PASTEBOARD_CALLBACKS=caller-thread.
inline sim::PasteboardCallbacks callbackModeUnderTest() {
  const char* mode = std::getenv("KESTRIO_TEST_PASTEBOARD_CALLBACKS");
  return mode != nullptr && std::string_view(mode) == "caller-thread"
             ? sim::PasteboardCallbacks::callerThread
             : sim::PasteboardCallbacks::mainRunLoop;
}

class InsertionTest : public testing::Test {
 protected:
  void SetUp() override {
    sim::ManualTime::enable();
    sim::Desktop::shared().withState(
        [](sim::DesktopState& s) { s.pasteboard.callbacks = callbackModeUnderTest(); });
    load(notesDesktop());
  }
  void TearDown() override {
    onPasteboardCall("", nullptr);
    advance(10);  // every delivery settles and every restore runs before the next test
    sim::ManualTime::disable();
  }

  // Runs `action` once, right after the first pasteboard call named `call`.
  static void onPasteboardCall(std::string name, std::function<void()> action) {
    sim::Desktop::shared().withState([&](sim::DesktopState& s) {
      if (!action) {
        s.afterPasteboardCall = nullptr;
        return;
      }
      s.afterPasteboardCall = [name = std::move(name), action = std::move(action),
                               done = std::make_shared<bool>(false)](std::string_view call) {
        if (call == name && !std::exchange(*done, true)) action();
      };
    });
  }

  static void load(const json& description) {
    sim::Desktop::shared().load(description);
    sim::drainPasteboardCallbacks();
    sim::Desktop::shared().withState([](sim::DesktopState& s) {
      s.syntheticInput = {};
      s.receivedKeys.clear();
      s.activities.redundantEnds = 0;
    });
  }
  static void advance(double seconds) {
    sim::ManualTime::advance(seconds);
    sim::drainPasteboardCallbacks();
  }
  void insert(const std::string& text, std::int64_t precheckMs = 7) {
    TextInjector::insertViaPasteboard(text, precheckMs, completions.next());
  }
  // The user (or another application) copies `items`.
  static void copy(const json& items) { sim::opCopy(sim::Desktop::shared(), {{"items", items}}); }
  static void frontViewer() {
    sim::opActivate(sim::Desktop::shared(), {{"pid", 913}});
    sim::opFocus(sim::Desktop::shared(), {{"element", "viewer"}});
  }
  static void frontNotes() {
    sim::opActivate(sim::Desktop::shared(), {{"pid", 812}});
    sim::opFocus(sim::Desktop::shared(), {{"element", "notes"}});
  }
  static json pasteboard() { return sim::opPasteboard(sim::Desktop::shared(), {}); }
  static json items() { return pasteboard()["items"]; }
  static std::string valueOf(const std::string& id) {
    return sim::Desktop::shared().withState([&](sim::DesktopState& s) {
      return sim::textToJson(*s.scene.element(id)->value).get<std::string>();
    });
  }
  static std::size_t activitiesHeld() {
    return sim::Desktop::shared().withState(
        [](sim::DesktopState& s) { return s.activities.held.size(); });
  }
  static std::vector<json> posted() {
    return sim::Desktop::shared().withState(
        [](sim::DesktopState& s) { return s.syntheticInput.posted; });
  }
  // A dictated item still waiting for its first read.
  static json lazyItem() {
    return json::array(
        {{{"public.utf8-plain-text", {{"lazy", true}}}, {"org.nspasteboard.TransientType", ""}}});
  }
  static json providedItem(const std::string& text) {
    return json::array(
        {{{"public.utf8-plain-text", text}, {"org.nspasteboard.TransientType", ""}}});
  }
  static json plainItem(const std::string& text) {
    return json::array({{{"public.utf8-plain-text", text}}});
  }

  Completions completions;
};

}  // namespace insertion_test
