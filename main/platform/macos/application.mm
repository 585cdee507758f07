// NSApplication. terminate: would end the process from inside run() through exit(), with the
// static destructors running while the tap, pointer and pasteboard threads may still call into
// what they destroy; stop: makes run() return instead, and main() leaves without destructors.
#include "platform/application.h"

#import <AppKit/AppKit.h>

#include "platform/macos/main_thread.h"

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

// The window server's session outlives the helper's: a logout terminates the helper instead.
std::optional<std::string> Application::sessionFailure() const { return std::nullopt; }

void Application::run() { [NSApplication.sharedApplication run]; }

// stop: is only looked at after an event has been dispatched, and a main-queue block or a timer
// is not one: the empty application-defined event posted at the front of the queue makes run()
// see the stop as soon as the current block returns.
void Application::terminate() {
  if (!macos::onMainThread("Application::terminate")) return;
  @autoreleasepool {
    NSApplication* application = NSApplication.sharedApplication;
    [application stop:nil];
    NSEvent* wake = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                       location:NSZeroPoint
                                  modifierFlags:0
                                      timestamp:0
                                   windowNumber:0
                                        context:nil
                                        subtype:0
                                          data1:0
                                          data2:0];
    if (wake != nil) [application postEvent:wake atStart:YES];
  }
}

}  // namespace platform
