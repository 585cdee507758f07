// Stand-in for <ApplicationServices/ApplicationServices.h> (its CoreGraphics and HIServices
// parts), used only to compile the macOS sources on Linux. Written from Apple's public
// documentation (developer.apple.com/documentation/coregraphics and
// .../applicationservices, pages named per group below); only what the sources call. Never used
// on a Mac.
//
// Apple's pages name the constants but rarely print their values. The values pinned here, on
// which the helper's key policy and error handling depend, come from the same constants'
// reference pages of the .NET bindings (learn.microsoft.com: CoreGraphics.CGEventTapLocation,
// CGEventTapPlacement, CGEventTapOptions, CGEventType, CGEventSourceStateID, AppKit
// NSEventModifierMask for the modifier bits the event flags share) and agree with the values
// the seam headers carry (main/platform/event_taps.h, event_posting.h, accessibility.h,
// window_list.h); the check fails if the two ever disagree.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <stdbool.h>
#include <sys/types.h>

extern "C" {

// CGGeometry: CGFloat (double on 64-bit), CGPoint, CGSize, CGRect,
// CGRectMakeWithDictionaryRepresentation.
typedef double CGFloat;
struct CGPoint {
  CGFloat x;
  CGFloat y;
};
typedef struct CGPoint CGPoint;
struct CGSize {
  CGFloat width;
  CGFloat height;
};
typedef struct CGSize CGSize;
struct CGRect {
  CGPoint origin;
  CGSize size;
};
typedef struct CGRect CGRect;
bool CGRectMakeWithDictionaryRepresentation(CFDictionaryRef dict, CGRect* rect);

// CGEventType: null 0, left mouse down/up 1/2, right mouse down/up 3/4, mouse moved 5,
// key down/up 10/11, flags changed 12, other mouse down/up 25/26, and the two tap-disabled
// notifications 0xFFFFFFFE (time-out) and 0xFFFFFFFF (user input).
enum CGEventType : uint32_t {
  kCGEventNull = 0,
  kCGEventLeftMouseDown = 1,
  kCGEventLeftMouseUp = 2,
  kCGEventRightMouseDown = 3,
  kCGEventRightMouseUp = 4,
  kCGEventMouseMoved = 5,
  kCGEventKeyDown = 10,
  kCGEventKeyUp = 11,
  kCGEventFlagsChanged = 12,
  kCGEventOtherMouseDown = 25,
  kCGEventOtherMouseUp = 26,
  kCGEventTapDisabledByTimeout = 0xFFFFFFFE,
  kCGEventTapDisabledByUserInput = 0xFFFFFFFF,
};
// CGEventMask: bit n stands for CGEventType n.
typedef uint64_t CGEventMask;

// CGEventFlags: the modifier bits (Shift 0x20000, Control 0x40000, Option 0x80000,
// Command 0x100000).
typedef uint64_t CGEventFlags;
enum : CGEventFlags {
  kCGEventFlagMaskShift = 0x00020000,
  kCGEventFlagMaskControl = 0x00040000,
  kCGEventFlagMaskAlternate = 0x00080000,
  kCGEventFlagMaskCommand = 0x00100000,
};

// CGEventField: kCGKeyboardEventAutorepeat 8, kCGKeyboardEventKeycode 9,
// kCGEventSourceUserData 42.
enum CGEventField : uint32_t {
  kCGKeyboardEventAutorepeat = 8,
  kCGKeyboardEventKeycode = 9,
  kCGEventSourceUserData = 42,
};

// CGEventTapLocation: HID 0, session 1, annotated session 2.
enum CGEventTapLocation : uint32_t {
  kCGHIDEventTap = 0,
  kCGSessionEventTap = 1,
  kCGAnnotatedSessionEventTap = 2,
};
// CGEventTapPlacement: head insert 0, tail append 1.
enum CGEventTapPlacement : uint32_t {
  kCGHeadInsertEventTap = 0,
  kCGTailAppendEventTap = 1,
};
// CGEventTapOptions: default (active filter) 0, listen-only 1.
enum CGEventTapOptions : uint32_t {
  kCGEventTapOptionDefault = 0,
  kCGEventTapOptionListenOnly = 1,
};

// CGEventSourceStateID: private -1, combined session 0, HID system 1.
enum CGEventSourceStateID : int32_t {
  kCGEventSourceStatePrivate = -1,
  kCGEventSourceStateCombinedSessionState = 0,
  kCGEventSourceStateHIDSystemState = 1,
};
// CGEventFilterMask: permit local mouse 1, keyboard 2, system-defined 4.
typedef uint32_t CGEventFilterMask;
enum : CGEventFilterMask {
  kCGEventFilterMaskPermitLocalMouseEvents = 0x00000001,
  kCGEventFilterMaskPermitLocalKeyboardEvents = 0x00000002,
  kCGEventFilterMaskPermitSystemDefinedEvents = 0x00000004,
};
// CGEventSuppressionState: suppression interval 0, remote mouse drag 1.
enum CGEventSuppressionState : uint32_t {
  kCGEventSuppressionStateSuppressionInterval = 0,
  kCGEventSuppressionStateRemoteMouseDrag = 1,
};

typedef uint16_t CGKeyCode;

// CGEvent: CGEventCreate, CGEventCreateKeyboardEvent, CGEventGetLocation, CGEventGetFlags,
// CGEventSetFlags, CGEventGetIntegerValueField, CGEventSetIntegerValueField, CGEventPost.
typedef struct __CGEvent* CGEventRef;
typedef struct __CGEventSource* CGEventSourceRef;
CGEventRef CGEventCreate(CGEventSourceRef source);
CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey, bool keyDown);
CGPoint CGEventGetLocation(CGEventRef event);
CGEventFlags CGEventGetFlags(CGEventRef event);
void CGEventSetFlags(CGEventRef event, CGEventFlags flags);
int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field);
void CGEventSetIntegerValueField(CGEventRef event, CGEventField field, int64_t value);
void CGEventPost(CGEventTapLocation tap, CGEventRef event);

// CGEventSource: CGEventSourceCreate,
// CGEventSourceSetLocalEventsFilterDuringSuppressionState.
CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID stateID);
void CGEventSourceSetLocalEventsFilterDuringSuppressionState(CGEventSourceRef source,
                                                             CGEventFilterMask filter,
                                                             CGEventSuppressionState state);

// Event taps: CGEventTapCallBack, CGEventTapCreate, CGEventTapEnable, CGEventTapIsEnabled.
typedef struct __CGEventTapProxy* CGEventTapProxy;
typedef CGEventRef (*CGEventTapCallBack)(CGEventTapProxy proxy, CGEventType type, CGEventRef event,
                                         void* userInfo);
CFMachPortRef CGEventTapCreate(CGEventTapLocation tap, CGEventTapPlacement place,
                               CGEventTapOptions options, CGEventMask eventsOfInterest,
                               CGEventTapCallBack callback, void* userInfo);
void CGEventTapEnable(CFMachPortRef tap, bool enable);
bool CGEventTapIsEnabled(CFMachPortRef tap);

// Quartz window services: CGWindowListOption (kCGWindowListOptionOnScreenOnly 1 << 0,
// kCGWindowListExcludeDesktopElements 1 << 4), CGWindowID, kCGNullWindowID,
// CGWindowListCopyWindowInfo, the required window list keys.
typedef uint32_t CGWindowListOption;
enum : CGWindowListOption {
  kCGWindowListOptionOnScreenOnly = (1 << 0),
  kCGWindowListExcludeDesktopElements = (1 << 4),
};
typedef uint32_t CGWindowID;
enum : CGWindowID { kCGNullWindowID = 0 };
CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow);
extern const CFStringRef kCGWindowNumber;
extern const CFStringRef kCGWindowOwnerPID;
extern const CFStringRef kCGWindowOwnerName;
extern const CFStringRef kCGWindowLayer;
extern const CFStringRef kCGWindowAlpha;
extern const CFStringRef kCGWindowBounds;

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
                                      CFTypeRef* value);
AXError AXUIElementCopyAttributeValues(AXUIElementRef element, CFStringRef attribute, CFIndex index,
                                       CFIndex maxValues, CFArrayRef* values);
AXError AXUIElementCopyParameterizedAttributeValue(AXUIElementRef element,
                                                   CFStringRef parameterizedAttribute,
                                                   CFTypeRef parameter, CFTypeRef* result);
AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef attribute,
                                     CFTypeRef value);
AXError AXUIElementIsAttributeSettable(AXUIElementRef element, CFStringRef attribute,
                                       Boolean* settable);
AXError AXUIElementCopyElementAtPosition(AXUIElementRef application, float x, float y,
                                         AXUIElementRef* element);
AXError AXUIElementGetPid(AXUIElementRef element, pid_t* pid);

// AXObserver: AXObserverCallback, AXObserverCreate, AXObserverAddNotification,
// AXObserverRemoveNotification, AXObserverGetRunLoopSource.
typedef struct __AXObserver* AXObserverRef;
typedef void (*AXObserverCallback)(AXObserverRef observer, AXUIElementRef element,
                                   CFStringRef notification, void* refcon);
AXError AXObserverCreate(pid_t application, AXObserverCallback callback,
                         AXObserverRef* outObserver);
AXError AXObserverAddNotification(AXObserverRef observer, AXUIElementRef element,
                                  CFStringRef notification, void* refcon);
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
AXValueRef AXValueCreate(AXValueType theType, const void* valuePtr);
AXValueType AXValueGetType(AXValueRef value);
Boolean AXValueGetValue(AXValueRef value, AXValueType theType, void* valuePtr);

// AXTextMarkerRange: AXTextMarkerRangeGetTypeID.
typedef const struct __AXTextMarkerRange* AXTextMarkerRangeRef;
CFTypeID AXTextMarkerRangeGetTypeID(void);

// Trust: AXIsProcessTrusted, AXIsProcessTrustedWithOptions, kAXTrustedCheckOptionPrompt.
Boolean AXIsProcessTrusted(void);
Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options);
extern const CFStringRef kAXTrustedCheckOptionPrompt;

}  // extern "C"
