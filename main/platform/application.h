// The shared application object: activation policy, the main event loop, termination.
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

class Application {
 public:
  static Application& shared();

  void setActivationPolicyAccessory();
  bool isAccessory() const;
  // Runs the main run loop until terminate().
  void run();
  // Makes run() return once the block or timer that calls it has returned; the process does not
  // end here, so whatever follows run() (the last flush) still happens.
  void terminate();
  // What the system's request to quit (a logout, a restart, a Quit from another application)
  // does: `handler` runs on the main thread, inside run(), and returns the exit status; the
  // process then ends at once, without static destructors, and run() does not return. Set
  // before run(). The simulated desktop ends its session this way too.
  void setTerminationHandler(std::function<int()> handler);
  // Why the desktop session ended under the helper (its display went away), once it has; the
  // main run loop has stopped by then. Any thread.
  std::optional<std::string> sessionFailure() const;

 private:
  Application();
};

}  // namespace platform
