// The check in front of platform calls that must be made on the main thread: Text Input
// Sources, which keyboard event creation and the layout lookup go through, stops the process
// when called from another queue. Off the main thread the call is not made and the misuse is
// reported on standard error, so the caller sees an ordinary failure instead. Any thread;
// Objective-C++ only.
#pragma once

#import <Foundation/Foundation.h>

#include <string>
#include <string_view>

#include "platform/process.h"

namespace platform::macos {

// True on the main thread; otherwise reports `call` and returns false.
inline bool onMainThread(std::string_view call) {
  if (NSThread.isMainThread == YES) return true;
  std::string report = "kestrio-mac-helper: ";
  report += call;
  report += " is main-thread only and was called from another thread; not made\n";
  Process::writeStandardError(report);
  return false;
}

}  // namespace platform::macos
