// Stand-in for <ApplicationServices/ApplicationServices.h> (its CoreGraphics part, from
// <CoreGraphics/CoreGraphics.h>, and its HIServices accessibility part), used only to compile
// the macOS sources on Linux. Written from Apple's public documentation
// (developer.apple.com/documentation/applicationservices, pages named per group below); only
// what the sources call. Never used on a Mac.
//
// The AXError and AXValueType values, on which the helper's error handling depends, are those
// of the same constants' pages in the bindings' references (docs.rs objc2-application-services
// AXError and AXValueType, which link Apple's pages) and agree with main/platform/
// accessibility.h; the adapter checks the two agree at compile time.
//
// The accessibility headers are audited: pointers are non-null unless marked, as the Swift
// declarations on Apple's pages show them (an out-parameter is a non-null pointer to a nullable
// reference, the observer's refcon is nullable).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <sys/types.h>

CF_ASSUME_NONNULL_BEGIN
extern "C" {

// AXError: success 0, then -25200 (failure) down to -25214 (not enough precision).
enum AXError : int32_t {
  kAXErrorSuccess = 0,
  kAXErrorFailure = -25200,
  kAXErrorIllegalArgument = -25201,
  kAXErrorInvalidUIElement = -25202,
  kAXErrorInvalidUIElementObserver = -25203,
  kAXErrorCannotComplete = -25204,
  kAXErrorAttributeUnsupported = -25205,
  kAXErrorActionUnsupported = -25206,
  kAXErrorNotificationUnsupported = -25207,
  kAXErrorNotImplemented = -25208,
  kAXErrorNotificationAlreadyRegistered = -25209,
  kAXErrorNotificationNotRegistered = -25210,
  kAXErrorAPIDisabled = -25211,
  kAXErrorNoValue = -25212,
  kAXErrorParameterizedAttributeUnsupported = -25213,
  kAXErrorNotEnoughPrecision = -25214,
};

// AXUIElement: AXUIElementGetTypeID, AXUIElementCreateSystemWide, AXUIElementCreateApplication,
// AXUIElementSetMessagingTimeout, AXUIElementCopyAttributeValue,
// AXUIElementCopyAttributeValues, AXUIElementCopyParameterizedAttributeValue,
// AXUIElementSetAttributeValue, AXUIElementIsAttributeSettable,
// AXUIElementCopyElementAtPosition, AXUIElementGetPid.
typedef const struct __AXUIElement* AXUIElementRef;
CFTypeID AXUIElementGetTypeID(void);
AXUIElementRef AXUIElementCreateSystemWide(void);
AXUIElementRef AXUIElementCreateApplication(pid_t pid);
AXError AXUIElementSetMessagingTimeout(AXUIElementRef element, float timeoutInSeconds);
AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute,
                                      CFTypeRef _Nullable* _Nonnull value);
AXError AXUIElementCopyAttributeValues(AXUIElementRef element, CFStringRef attribute, CFIndex index,
                                       CFIndex maxValues, CFArrayRef _Nullable* _Nonnull values);
AXError AXUIElementCopyParameterizedAttributeValue(AXUIElementRef element,
                                                   CFStringRef parameterizedAttribute,
                                                   CFTypeRef parameter,
                                                   CFTypeRef _Nullable* _Nonnull result);
AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef attribute,
                                     CFTypeRef value);
AXError AXUIElementIsAttributeSettable(AXUIElementRef element, CFStringRef attribute,
                                       Boolean* settable);
AXError AXUIElementCopyElementAtPosition(AXUIElementRef application, float x, float y,
                                         AXUIElementRef _Nullable* _Nonnull element);
AXError AXUIElementGetPid(AXUIElementRef element, pid_t* pid);

// AXObserver: AXObserverCallback, AXObserverCreate, AXObserverAddNotification,
// AXObserverRemoveNotification, AXObserverGetRunLoopSource.
typedef struct __AXObserver* AXObserverRef;
// developer.apple.com/documentation/applicationservices/axobservercallback: (AXObserver,
// AXUIElement, CFString, UnsafeMutableRawPointer?) -> Void; the same in docs.rs
// objc2-application-services AXObserverCallback, generated from the header (three NonNull, a
// nullable refcon).
typedef void (*AXObserverCallback)(AXObserverRef observer, AXUIElementRef element,
                                   CFStringRef notification, void* _Nullable refcon);
AXError AXObserverCreate(pid_t application, AXObserverCallback callback,
                         AXObserverRef _Nullable* _Nonnull outObserver);
AXError AXObserverAddNotification(AXObserverRef observer, AXUIElementRef element,
                                  CFStringRef notification, void* _Nullable refcon);
AXError AXObserverRemoveNotification(AXObserverRef observer, AXUIElementRef element,
                                     CFStringRef notification);
CFRunLoopSourceRef AXObserverGetRunLoopSource(AXObserverRef observer);

// AXValue: AXValueType (CGPoint 1, CGSize 2, CGRect 3, CFRange 4, AXError 5, illegal 0),
// AXValueGetTypeID, AXValueCreate, AXValueGetType, AXValueGetValue.
typedef const struct __AXValue* AXValueRef;
enum AXValueType : uint32_t {
  kAXValueTypeIllegal = 0,
  kAXValueTypeCGPoint = 1,
  kAXValueTypeCGSize = 2,
  kAXValueTypeCGRect = 3,
  kAXValueTypeCFRange = 4,
  kAXValueTypeAXError = 5,
};
CFTypeID AXValueGetTypeID(void);
AXValueRef _Nullable AXValueCreate(AXValueType theType, const void* valuePtr);
AXValueType AXValueGetType(AXValueRef value);
Boolean AXValueGetValue(AXValueRef value, AXValueType theType, void* valuePtr);

// AXTextMarkerRange: AXTextMarkerRangeGetTypeID.
typedef const struct __AXTextMarkerRange* AXTextMarkerRangeRef;
CFTypeID AXTextMarkerRangeGetTypeID(void);

// Trust: AXIsProcessTrusted, AXIsProcessTrustedWithOptions, kAXTrustedCheckOptionPrompt.
Boolean AXIsProcessTrusted(void);
Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef _Nullable options);
extern const CFStringRef kAXTrustedCheckOptionPrompt;

}  // extern "C"
CF_ASSUME_NONNULL_END
