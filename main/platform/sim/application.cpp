#include "platform/application.h"

#include <atomic>

#include "platform/run_loop.h"
#include "platform/sim/control_channel.h"

namespace platform {

namespace {
std::atomic<bool> accessory{false};
}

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

}  // namespace platform
