// The shared application object: activation policy, the main event loop, termination.
// Main thread only.
#pragma once

namespace platform {

class Application {
 public:
  static Application& shared();

  void setActivationPolicyAccessory();
  bool isAccessory() const;
  // Runs the main run loop until terminate().
  void run();
  void terminate();

 private:
  Application();
};

}  // namespace platform
