// NSThread. A thread the helper did not start reports the name and quality of service the
// system gave it: the main thread's quality of service is the system's choice (typically
// user-interactive), and whether its name is empty is not documented.
#include "platform/thread.h"

#import <Foundation/Foundation.h>

#include "platform/macos/ns_string.h"

namespace platform::Thread {

void detachNew(std::string name, QualityOfService quality, std::function<void()> body) {
  // A secondary thread's objects are autoreleased into a pool of its own.
  NSThread* thread = [[NSThread alloc] initWithBlock:^{
    @autoreleasepool {
      body();
    }
  }];
  thread.name = macos::nsString(name);
  thread.qualityOfService = static_cast<NSQualityOfService>(quality);
  [thread start];
}

std::string currentName() { return macos::utf8String(NSThread.currentThread.name); }

QualityOfService currentQualityOfService() {
  return static_cast<QualityOfService>(NSThread.currentThread.qualityOfService);
}

bool isMainThread() { return NSThread.isMainThread == YES; }

}  // namespace platform::Thread
