#include "platform/application.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/run_loop.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/scene_ops.h"

namespace platform {

namespace {
std::atomic<bool> accessory{false};
std::mutex failureMutex;
std::optional<std::string> failure;
std::mutex terminationMutex;
std::function<int()> terminationHandler;
}  // namespace

// The simulated desktop comes up with the application, as the real one is there before it.
Application::Application() { sim::bootDesktop(); }

Application& Application::shared() {
  static Application application;
  return application;
}

void Application::setActivationPolicyAccessory() { accessory.store(true); }
bool Application::isAccessory() const { return accessory.load(); }
void Application::run() { RunLoop::main().run(); }
void Application::terminate() { RunLoop::main().stop(); }

void Application::setTerminationHandler(std::function<int()> handler) {
  const std::lock_guard lock(terminationMutex);
  terminationHandler = std::move(handler);
}

std::optional<std::string> Application::sessionFailure() const {
  const std::lock_guard lock(failureMutex);
  return failure;
}

}  // namespace platform

namespace sim {

void quitApplication() {
  auto& loop = platform::RunLoop::main();
  // As AppKit answers the quit event from its event loop, in whatever mode it runs.
  loop.perform(platform::RunLoopMode::commonModes, [] {
    std::function<int()> handler;
    {
      const std::lock_guard lock(platform::terminationMutex);
      handler = platform::terminationHandler;
    }
    if (!handler) {
      platform::RunLoop::main().stop();
      return;
    }
    std::_Exit(handler());
  });
  loop.wakeUp();
}

void endSession(std::string reason) {
  {
    const std::lock_guard lock(platform::failureMutex);
    if (platform::failure) return;
    platform::failure = std::move(reason);
  }
  quitApplication();
}

}  // namespace sim
