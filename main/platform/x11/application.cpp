// The X11 application: no activation policy to set (a process without windows shows nowhere),
// the main run loop, and the end of the session when the display goes away.
#include "platform/application.h"

#include <atomic>
#include <mutex>

#include "platform/atspi/atspi_events.h"
#include "platform/atspi/atspi_status.h"
#include "platform/run_loop.h"
#include "platform/x11/clipboard_exit.h"
#include "platform/x11/main_connection.h"
#include "platform/x11/typing_spares.h"

namespace platform {

namespace {

std::atomic<bool> accessory{false};

struct Failure {
  std::mutex mutex;
  std::optional<std::string> reason;
};

Failure& failure() {
  static Failure shared;
  return shared;
}

// Any thread: whichever connection noticed first (the main one or the tap's).
void onDisplayLost(::Display* display) {
  {
    auto& shared = failure();
    const std::lock_guard lock(shared.mutex);
    if (shared.reason) return;
    const char* name = DisplayString(display);
    shared.reason = std::string("the X display ") + (name ? name : "") + " went away";
  }
  auto& loop = RunLoop::main();
  loop.perform(RunLoopMode::commonModes, [] { RunLoop::main().stop(); });
  loop.wakeUp();
}

}  // namespace

// The display is opened here, at start, so a helper started without one says so and exits 1
// before it announces itself.
Application::Application() {
  x11::setConnectionLostHandler(onDisplayLost);
  x11::mainConnection();
  // Once running: focus is followed from the start, and toolkits that expose their trees only
  // on request (Qt) are asked early, not at the first read.
  MainQueue::async([] { atspi::followEvents(); });
}

Application& Application::shared() {
  static Application application;
  return application;
}

void Application::setActivationPolicyAccessory() { accessory.store(true); }
bool Application::isAccessory() const { return accessory.load(); }

void Application::run() {
  if (sessionFailure()) return;
  RunLoop::main().run();
  if (!sessionFailure()) {
    x11::giveBackTypingSpares();
    // The helper's clipboard content would leave with the process.
    x11::handClipboardToManager();
  }
  // The session bus outlives a lost display.
  atspi::restoreAfterRun();
}

void Application::terminate() { RunLoop::main().stop(); }

// No quit request comes to an X11 client: the session ends by taking its display away, which
// ends the run as a session failure.
void Application::setTerminationHandler(std::function<int()>) {}

std::optional<std::string> Application::sessionFailure() const {
  auto& shared = failure();
  const std::lock_guard lock(shared.mutex);
  return shared.reason;
}

}  // namespace platform
