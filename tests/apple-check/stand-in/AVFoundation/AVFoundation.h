// Stand-in for <AVFoundation/AVFoundation.h>, used only to compile the macOS sources on Linux.
// Written from Apple's public documentation pages "AVCaptureDevice",
// "authorizationStatus(for:)", "requestAccess(for:completionHandler:)", "AVMediaType.audio" and
// "AVAuthorizationStatus" (notDetermined 0, restricted 1, denied 2, authorized 3). Never used on
// a Mac. Pointers are non-null, as the Swift declarations on those pages show them.
#pragma once

#include <Foundation/Foundation.h>

NS_ASSUME_NONNULL_BEGIN

typedef NSString* AVMediaType;
extern "C" AVMediaType const AVMediaTypeAudio;

enum AVAuthorizationStatus : NSInteger {
  AVAuthorizationStatusNotDetermined = 0,
  AVAuthorizationStatusRestricted = 1,
  AVAuthorizationStatusDenied = 2,
  AVAuthorizationStatusAuthorized = 3,
};

@interface AVCaptureDevice : NSObject
+ (AVAuthorizationStatus)authorizationStatusForMediaType:(AVMediaType)mediaType;
// "requestAccess(for:completionHandler:)": handler (Bool) -> Void.
+ (void)requestAccessForMediaType:(AVMediaType)mediaType
                completionHandler:(void (^)(BOOL granted))handler;
@end

NS_ASSUME_NONNULL_END
