// The application's delegate, for the system's quit request. A logout, a restart, Activity
// Monitor's Quit or an AppleScript quit comes as a quit Apple event, which AppKit answers with
// terminate:; that asks applicationShouldTerminate: first and then exit()s from inside run(),
// so nothing after run() would run and static destructors would run under live threads. The
// delegate's answer is never given: it runs the orderly stop and ends the process with _Exit.
#include "platform/application.h"

#import <AppKit/AppKit.h>

#include <cstdlib>
#include <functional>
#include <utility>

@interface KestrioApplicationDelegate : NSObject <NSApplicationDelegate>
- (void)setTerminationHandler:(std::function<int()>)handler;
@end

// Main thread only, as AppKit calls its delegate there.
@implementation KestrioApplicationDelegate {
  std::function<int()> _terminationHandler;
}

- (void)setTerminationHandler:(std::function<int()>)handler {
  _terminationHandler = std::move(handler);
}

- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  (void)sender;
  if (!_terminationHandler) return NSTerminateNow;
  int status = 1;
  // Called from AppKit's frames: an exception out of the handler ends here.
  try {
    status = _terminationHandler();
  } catch (...) {
  }
  std::_Exit(status);
}

@end

namespace platform {

void Application::setTerminationHandler(std::function<int()> handler) {
  // The application holds its delegate weakly: this reference keeps it for the whole process.
  static KestrioApplicationDelegate* const delegate = [[KestrioApplicationDelegate alloc] init];
  [delegate setTerminationHandler:std::move(handler)];
  NSApplication.sharedApplication.delegate = delegate;
}

}  // namespace platform
