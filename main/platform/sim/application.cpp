#include "platform/application.h"

#include <atomic>
#include <mutex>

#include "platform/run_loop.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/scene_ops.h"

namespace platform {

namespace {
std::atomic<bool> accessory{false};
std::mutex failureMutex;
std::optional<std::string> failure;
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

std::optional<std::string> Application::sessionFailure() const {
  const std::lock_guard lock(failureMutex);
  return failure;
}

}  // namespace platform

namespace sim {

void endSession(std::string reason) {
  {
    const std::lock_guard lock(platform::failureMutex);
    if (platform::failure) return;
    platform::failure = std::move(reason);
  }
  platform::RunLoop::main().stop();
}

}  // namespace sim

namespace platform {

}  // namespace platform
