// The microphone permission of the simulated desktop: its status in the scene, and the prompt
// that a request shows while the user has not decided, answered with the scene's "answer".
#include "platform/permissions.h"

#include <string>
#include <thread>

#include "platform/sim/desktop.h"

namespace platform::permissions {

namespace {

// A status the platform does not list, for a scene whose status names none of the four.
constexpr auto kUnlistedStatus = static_cast<AuthorizationStatus>(7);

AuthorizationStatus statusOf(const std::string& status) {
  if (status == "not-determined") return AuthorizationStatus::notDetermined;
  if (status == "restricted") return AuthorizationStatus::restricted;
  if (status == "denied") return AuthorizationStatus::denied;
  if (status == "granted") return AuthorizationStatus::authorized;
  return kUnlistedStatus;
}

}  // namespace

AuthorizationStatus audioAuthorizationStatus() {
  return sim::Desktop::shared().withState(
      [](sim::DesktopState& s) { return statusOf(s.scene.microphone.status); });
}

void requestAudioAccess(std::function<void(bool granted)> completion) {
  const bool granted = sim::Desktop::shared().withState([](sim::DesktopState& s) {
    auto& microphone = s.scene.microphone;
    switch (statusOf(microphone.status)) {
      case AuthorizationStatus::authorized:
        return true;
      case AuthorizationStatus::denied:
      case AuthorizationStatus::restricted:
        return false;
      default:
        break;
    }
    // Undecided: the prompt, and the user's answer, which the system remembers.
    ++s.microphonePrompts;
    const bool yes = microphone.answer == "granted";
    microphone.status = yes ? "granted" : "denied";
    return yes;
  });
  // The platform answers on a queue of its own, never on the caller's thread.
  std::thread([completion = std::move(completion), granted] { completion(granted); }).detach();
}

}  // namespace platform::permissions
