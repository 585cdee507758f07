// AVCaptureDevice. The documentation says the request's handler runs on an arbitrary queue; it
// does not say whether, when the user has already decided, that can be the caller's own thread
// before the request returns. The completion is handed on as it arrives.
#include "platform/permissions.h"

#import <AVFoundation/AVFoundation.h>

namespace platform::permissions {

AuthorizationStatus audioAuthorizationStatus() {
  return static_cast<AuthorizationStatus>(
      [AVCaptureDevice authorizationStatusForMediaType:AVMediaTypeAudio]);
}

void requestAudioAccess(std::function<void(bool granted)> completion) {
  [AVCaptureDevice requestAccessForMediaType:AVMediaTypeAudio
                           completionHandler:^(BOOL granted) {
                             completion(granted == YES);
                           }];
}

}  // namespace platform::permissions
