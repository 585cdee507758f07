// NSApplication. terminate: ends the process itself (after the application's own termination
// steps), so on the platform run() does not return after terminate(); whatever must happen
// before the exit happens before terminate() is called.
#include "platform/application.h"

#import <AppKit/AppKit.h>

namespace platform {

Application::Application() = default;

Application& Application::shared() {
  static Application application;
  return application;
}

void Application::setActivationPolicyAccessory() {
  [NSApplication.sharedApplication setActivationPolicy:NSApplicationActivationPolicyAccessory];
}

bool Application::isAccessory() const {
  return NSApplication.sharedApplication.activationPolicy == NSApplicationActivationPolicyAccessory;
}

void Application::run() { [NSApplication.sharedApplication run]; }

void Application::terminate() { [NSApplication.sharedApplication terminate:nil]; }

}  // namespace platform
