#include "platform/sim/simulated_paste.h"

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "platform/pasteboard.h"
#include "platform/run_loop.h"
#include "platform/sim/desktop.h"
#include "platform/sim/manual_time.h"
#include "platform/sim/pasteboard_model.h"
#include "platform/text.h"

namespace sim {

namespace {

// The applications' own thread: another process on the platform, so real time of its own.
platform::RunLoop& applicationsLoop() {
  static const std::shared_ptr<platform::RunLoop> loop = [] {
    std::promise<std::shared_ptr<platform::RunLoop>> started;
    auto future = started.get_future();
    std::thread([&started] {
      auto own = platform::RunLoop::current();
      started.set_value(own);
      own->run();
    }).detach();
    return future.get();
  }();
  return *loop;
}

bool hasFocusedText(DesktopState& s, std::int32_t pid) {
  const auto focused = s.scene.focusedElementOf(pid);
  return focused && focused->value.has_value();
}

// While one lives, the application `pid` is blocked in a paste and answers no accessibility call.
class AwaitingPasteData {
 public:
  explicit AwaitingPasteData(std::int32_t pid) : pid_(pid) { adjust(1); }
  ~AwaitingPasteData() { adjust(-1); }
  AwaitingPasteData(const AwaitingPasteData&) = delete;
  AwaitingPasteData& operator=(const AwaitingPasteData&) = delete;

 private:
  void adjust(int by) const {
    Desktop::shared().withState([&](DesktopState& s) {
      if (auto* app = s.scene.app(pid_)) {
        app->awaitingPasteData = std::max(0, app->awaitingPasteData + by);
      }
    });
  }
  std::int32_t pid_;
};

// The application is busy with a paste until it has inserted the text; ended once.
using PasteBusy = std::optional<AwaitingPasteData>;

// Reads the pasteboard as the application `pid` and inserts into its focused text, if any. The
// read is served on the helper's main run loop, and the application inserts the text before
// that loop goes on: on the platform, a message the helper sends it next waits behind the
// insertion.
std::optional<std::string> pasteAs(std::int32_t pid, PasteBusy& busy) {
  if (!Desktop::shared().withState([&](DesktopState& s) { return hasFocusedText(s, pid); })) {
    busy.reset();
    return std::nullopt;
  }
  std::optional<std::string> text;
  onHelperMainLoopAndWait([&] {
    {
      const AsAnotherApplication reader;
      text = platform::Pasteboard::general().stringForType(
          platform::PasteboardType(platform::pasteboardTypeString));
    }
    if (text) {
      const auto units = platform::utf16FromUtf8(*text);
      Desktop::shared().withState([&](DesktopState& s) {
        if (hasFocusedText(s, pid)) replaceSelection(*s.scene.focusedElementOf(pid), units);
      });
    }
    busy.reset();
  });
  return text;
}

}  // namespace

void commandVReceived(std::int32_t pid) {
  const auto behaviour = Desktop::shared().withState([&](DesktopState& s) {
    const auto* app = s.scene.app(pid);
    return app ? std::optional(app->paste) : std::nullopt;
  });
  if (!behaviour || behaviour->mode != PasteBehaviour::Mode::insert) return;
  const double delay = std::max(0.0, behaviour->delayMs / 1000.0);
  // Busy with the paste from the key on, so the helper cannot reach it in between.
  auto busy = std::make_shared<PasteBusy>(std::in_place, pid);
  auto react = [pid, busy = std::move(busy)] { pasteAs(pid, *busy); };
  if (ManualTime::isEnabled()) {
    platform::RunLoop::main().after(delay, platform::RunLoopMode::commonModes, react);
  } else {
    applicationsLoop().after(delay, platform::RunLoopMode::commonModes, react);
  }
}

std::optional<std::string> pasteNow() {
  const auto frontmost =
      Desktop::shared().withState([](DesktopState& s) { return s.scene.frontmostPid; });
  if (!frontmost) return std::nullopt;
  PasteBusy busy(std::in_place, *frontmost);
  return pasteAs(*frontmost, busy);
}

}  // namespace sim
