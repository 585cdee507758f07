// Threads the helper starts for work that needs a run loop of its own (the event taps).
// Any thread may start one; the thread is detached and ends when its body returns.
#pragma once

#include <functional>
#include <string>

namespace platform {

// NSQualityOfService.
enum class QualityOfService : int {
  userInteractive = 0x21,
  userInitiated = 0x19,
  utility = 0x11,
  background = 0x09,
  standard = -1,  // NSQualityOfServiceDefault
};

namespace Thread {

// NSThread with a block: named, given its quality of service, started, not joined.
void detachNew(std::string name, QualityOfService quality, std::function<void()> body);

// The calling thread's name and quality of service (empty and standard for threads the
// helper did not start).
std::string currentName();
QualityOfService currentQualityOfService();

// NSThread isMainThread: the process's first thread, the one that runs the application.
bool isMainThread();

}  // namespace Thread
}  // namespace platform
