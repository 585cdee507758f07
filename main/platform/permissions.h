// Privacy permissions: microphone authorization status and request.
// Any thread. The request's completion runs once, on a thread of the platform's choosing (never
// the caller's): at once when the user has already decided, after the user answers otherwise.
#pragma once

#include <cstdint>
#include <functional>

namespace platform::permissions {

// AVAuthorizationStatus. The platform may answer values not listed here.
enum class AuthorizationStatus : std::int64_t {
  notDetermined = 0,
  restricted = 1,
  denied = 2,
  authorized = 3,
};

// AVCaptureDevice authorizationStatusForMediaType: AVMediaTypeAudio.
AuthorizationStatus audioAuthorizationStatus();
// AVCaptureDevice requestAccessForMediaType:AVMediaTypeAudio completionHandler:.
void requestAudioAccess(std::function<void(bool granted)> completion);

}  // namespace platform::permissions
