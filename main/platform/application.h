// The shared application object: activation policy, the main event loop, termination.
// Main thread only.
#pragma once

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
  // Why the desktop session ended under the helper (its display went away), once it has; the
  // main run loop has stopped by then. Any thread.
  std::optional<std::string> sessionFailure() const;

 private:
  Application();
};

}  // namespace platform
