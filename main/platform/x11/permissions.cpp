// Linux asks no per-application consent for the microphone: a process may record when the user
// can open a capture device. Authorized therefore means a capture device node exists that this
// user may open; with none, the helper cannot record whatever it asks, which the platform calls
// restricted (not the user's decision to change here). A sound server that records without
// device nodes is not looked at.
#include "platform/permissions.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/thread.h"

namespace platform::permissions {

namespace {

bool captureDeviceOpenable() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
    const std::string name = entry.path().filename().string();
    // ALSA PCM capture nodes: pcmC<card>D<device>c.
    if (name.starts_with("pcmC") && name.ends_with("c") &&
        access(entry.path().c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

AuthorizationStatus audioAuthorizationStatus() {
  return captureDeviceOpenable() ? AuthorizationStatus::authorized
                                 : AuthorizationStatus::restricted;
}

// Nothing to ask the user: the answer is the status, given on a thread of its own.
void requestAudioAccess(std::function<void(bool granted)> completion) {
  if (!completion) return;
  const bool granted = audioAuthorizationStatus() == AuthorizationStatus::authorized;
  Thread::detachNew("microphone access", QualityOfService::utility,
                    [completion = std::move(completion), granted] { completion(granted); });
}

}  // namespace platform::permissions
