// Stand-in for <CoreGraphics/CoreGraphics.h>, used only to compile the macOS sources on Linux.
// Written from Apple's public documentation (developer.apple.com/documentation/coregraphics,
// pages named per group below); only what the sources call. Never used on a Mac.
//
// Apple's pages name the constants but rarely print their values. The values pinned here, on
// which the helper's key policy depends, come from the same constants' reference pages of the
// .NET bindings (learn.microsoft.com: CoreGraphics.CGEventTapLocation, CGEventTapPlacement,
// CGEventTapOptions, CGEventType, CGEventSourceStateID; AppKit NSEventModifierMask for the
// modifier bits the event flags share) and agree with the values the seam headers carry
// (main/platform/event_taps.h, event_posting.h, window_list.h); the adapter checks the two agree
// at compile time.
//
// The headers are audited: pointers are non-null unless marked, as the Swift declarations on
// Apple's pages show them. Where a page folds an event or event source into `self`, the
// parameter is nullable as the bindings generated from the headers (docs.rs objc2-core-graphics)
// give it.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <stdbool.h>

CF_ASSUME_NONNULL_BEGIN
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
// CGEventSetFlags, CGEventGetIntegerValueField, CGEventSetIntegerValueField, CGEventPost,
// CGEventKeyboardSetUnicodeString.
typedef struct __CGEvent* CGEventRef;
typedef struct __CGEventSource* CGEventSourceRef;
CGEventRef _Nullable CGEventCreate(CGEventSourceRef _Nullable source);
CGEventRef _Nullable CGEventCreateKeyboardEvent(CGEventSourceRef _Nullable source,
                                                CGKeyCode virtualKey, bool keyDown);
CGPoint CGEventGetLocation(CGEventRef _Nullable event);
CGEventFlags CGEventGetFlags(CGEventRef _Nullable event);
void CGEventSetFlags(CGEventRef _Nullable event, CGEventFlags flags);
int64_t CGEventGetIntegerValueField(CGEventRef _Nullable event, CGEventField field);
void CGEventSetIntegerValueField(CGEventRef _Nullable event, CGEventField field, int64_t value);
void CGEventPost(CGEventTapLocation tap, CGEventRef _Nullable event);
// developer.apple.com/documentation/coregraphics/cgevent/
// keyboardsetunicodestring(stringlength:unicodestring:): (Int, UnsafePointer<UniChar>?); the C
// length type is MacTypes' UniCharCount (unsigned long, as the Carbon stand-in has it too).
typedef unsigned long UniCharCount;
void CGEventKeyboardSetUnicodeString(CGEventRef _Nullable event, UniCharCount stringLength,
                                     const UniChar* _Nullable unicodeString);

// CGEventSource: CGEventSourceCreate,
// CGEventSourceSetLocalEventsFilterDuringSuppressionState.
CGEventSourceRef _Nullable CGEventSourceCreate(CGEventSourceStateID stateID);
void CGEventSourceSetLocalEventsFilterDuringSuppressionState(CGEventSourceRef _Nullable source,
                                                             CGEventFilterMask filter,
                                                             CGEventSuppressionState state);

// Event taps: CGEventTapCallBack, CGEventTapCreate, CGEventTapEnable, CGEventTapIsEnabled.
// The call-back gets a non-null event and answers a nullable one.
// developer.apple.com/documentation/coregraphics/cgeventtapproxy: OpaquePointer (non-null).
typedef struct __CGEventTapProxy* CGEventTapProxy;
// developer.apple.com/documentation/coregraphics/cgeventtapcallback: (CGEventTapProxy,
// CGEventType, CGEvent, UnsafeMutableRawPointer?) -> Unmanaged<CGEvent>?
typedef CGEventRef _Nullable (*CGEventTapCallBack)(CGEventTapProxy proxy, CGEventType type,
                                                   CGEventRef event, void* _Nullable userInfo);
CFMachPortRef _Nullable CGEventTapCreate(CGEventTapLocation tap, CGEventTapPlacement place,
                                         CGEventTapOptions options, CGEventMask eventsOfInterest,
                                         CGEventTapCallBack callback, void* _Nullable userInfo);
void CGEventTapEnable(CFMachPortRef tap, bool enable);
bool CGEventTapIsEnabled(CFMachPortRef tap);

// Quartz window services: CGWindowListOption (kCGWindowListOptionOnScreenOnly 1 << 0,
// kCGWindowListExcludeDesktopElements 1 << 4), CGWindowID, kCGNullWindowID (a macro: its page's
// identifier is c:@macro@kCGNullWindowID), CGWindowListCopyWindowInfo (null outside a GUI
// session), the required window list keys.
typedef uint32_t CGWindowListOption;
enum : CGWindowListOption {
  kCGWindowListOptionOnScreenOnly = (1 << 0),
  kCGWindowListExcludeDesktopElements = (1 << 4),
};
typedef uint32_t CGWindowID;
#define kCGNullWindowID ((CGWindowID)0)
CFArrayRef _Nullable CGWindowListCopyWindowInfo(CGWindowListOption option,
                                                CGWindowID relativeToWindow);
extern const CFStringRef kCGWindowNumber;
extern const CFStringRef kCGWindowOwnerPID;
extern const CFStringRef kCGWindowOwnerName;
extern const CFStringRef kCGWindowLayer;
extern const CFStringRef kCGWindowAlpha;
extern const CFStringRef kCGWindowBounds;

// Window server sessions: CGSessionCopyCurrentDictionary (null outside a GUI session).
CFDictionaryRef _Nullable CGSessionCopyCurrentDictionary(void);

}  // extern "C"
CF_ASSUME_NONNULL_END
