// Stand-in for <AppKit/AppKit.h>, used only to compile the macOS sources on Linux. Written from
// Apple's public documentation (developer.apple.com/documentation/appkit, the pages named per
// group below); only what the sources call. Never used on a Mac. Pointers are non-null unless
// marked nullable, as the Swift declarations on Apple's pages show them.
#pragma once

#include <Foundation/Foundation.h>

NS_ASSUME_NONNULL_BEGIN

// NSEvent: otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:subtype:
// data1:data2:, NSEventType (applicationDefined 15), NSEventModifierFlags (an NSUInteger option
// set).
enum NSEventType : NSUInteger {
  NSEventTypeApplicationDefined = 15,
};
typedef NSUInteger NSEventModifierFlags;

@class NSGraphicsContext;

@interface NSEvent : NSObject
+ (nullable NSEvent*)otherEventWithType:(NSEventType)type
                               location:(NSPoint)location
                          modifierFlags:(NSEventModifierFlags)flags
                              timestamp:(NSTimeInterval)time
                           windowNumber:(NSInteger)wNum
                                context:(nullable NSGraphicsContext*)unusedPassNil
                                subtype:(short)subtype
                                  data1:(NSInteger)d1
                                  data2:(NSInteger)d2;
@end

// NSApplication: sharedApplication, setActivationPolicy:, activationPolicy, run, stop:,
// postEvent:atStart:, windows, delegate, NSApplication.ActivationPolicy (regular 0, accessory 1,
// prohibited 2).
// terminate: is declared in project_policy/app_kit.h.
enum NSApplicationActivationPolicy : NSInteger {
  NSApplicationActivationPolicyRegular = 0,
  NSApplicationActivationPolicyAccessory = 1,
  NSApplicationActivationPolicyProhibited = 2,
};

@interface NSResponder : NSObject
@end

@class NSWindow;

// "NSApplication.TerminateReply" (c:@E@NSApplicationTerminateReply): its values from
// "applicationShouldTerminate(_:)", where false is terminateCancel and true terminateNow. The
// page does not show the raw type; NSUInteger is from Xamarin's binding (unsigned 64-bit fields),
// not from Apple. "NSApplicationDelegate" with "applicationShouldTerminate(_:)" (an optional
// method; the sender is not optional), and NSApplication's "delegate" (weak, optional).
enum NSApplicationTerminateReply : NSUInteger {
  NSTerminateCancel = 0,
  NSTerminateNow = 1,
};

@class NSApplication;

@protocol NSApplicationDelegate <NSObject>
@optional
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender;
@end

@interface NSApplication : NSResponder
@property(class, readonly, strong) NSApplication* sharedApplication;
@property(nullable, weak) id<NSApplicationDelegate> delegate;
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
- (NSApplicationActivationPolicy)activationPolicy;
- (void)run;
- (void)stop:(nullable id)sender;
- (void)postEvent:(NSEvent*)event atStart:(BOOL)atStart;
@property(readonly, copy) NSArray<NSWindow*>* windows;
@end

// NSRunningApplication: runningApplicationsWithBundleIdentifier:,
// runningApplicationWithProcessIdentifier:, processIdentifier,
// bundleIdentifier, localizedName.
@interface NSRunningApplication : NSObject
+ (NSArray<NSRunningApplication*>*)runningApplicationsWithBundleIdentifier:
    (NSString*)bundleIdentifier;
+ (nullable instancetype)runningApplicationWithProcessIdentifier:(pid_t)pid;
@property(readonly) pid_t processIdentifier;
@property(nullable, readonly, copy) NSString* bundleIdentifier;
@property(nullable, readonly, copy) NSString* localizedName;
@end

// NSWorkspace: sharedWorkspace, notificationCenter, frontmostApplication, openURL:,
// didActivateApplicationNotification, applicationUserInfoKey.
extern "C" NSNotificationName const NSWorkspaceDidActivateApplicationNotification;
extern "C" NSString* const NSWorkspaceApplicationKey;

@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
@property(readonly, strong) NSNotificationCenter* notificationCenter;
@property(nullable, readonly, strong) NSRunningApplication* frontmostApplication;
- (BOOL)openURL:(NSURL*)url;
@end

// NSPasteboard, NSPasteboardItem, NSPasteboardWriting, NSPasteboardItemDataProvider:
// generalPasteboard, changeCount, clearContents, writeObjects:, pasteboardItems,
// setString:forType:, stringForType:, types, setDataProvider:forTypes:, setData:forType:,
// dataForType:, pasteboard:item:provideDataForType:, pasteboardFinishedWithDataProvider:.
typedef NSString* NSPasteboardType;

@protocol NSPasteboardWriting <NSObject>
@end

@class NSPasteboardItem;

@interface NSPasteboard : NSObject
@property(class, readonly, strong) NSPasteboard* generalPasteboard;
@property(readonly) NSInteger changeCount;
- (NSInteger)clearContents;
- (BOOL)writeObjects:(NSArray<id<NSPasteboardWriting>>*)objects;
@property(nullable, readonly, copy) NSArray<NSPasteboardItem*>* pasteboardItems;
- (BOOL)setString:(NSString*)string forType:(NSPasteboardType)dataType;
- (nullable NSString*)stringForType:(NSPasteboardType)dataType;
@end

@protocol NSPasteboardItemDataProvider <NSObject>
- (void)pasteboard:(nullable NSPasteboard*)pasteboard
                  item:(NSPasteboardItem*)item
    provideDataForType:(NSPasteboardType)type;
@optional
- (void)pasteboardFinishedWithDataProvider:(NSPasteboard*)pasteboard;
@end

@interface NSPasteboardItem : NSObject <NSPasteboardWriting>
@property(readonly, copy) NSArray<NSPasteboardType>* types;
- (BOOL)setDataProvider:(id<NSPasteboardItemDataProvider>)dataProvider
               forTypes:(NSArray<NSPasteboardType>*)types;
- (BOOL)setData:(NSData*)data forType:(NSPasteboardType)type;
- (BOOL)setString:(NSString*)string forType:(NSPasteboardType)type;
- (nullable NSData*)dataForType:(NSPasteboardType)type;
@end

// NSView, NSWindow, NSPanel: window, subviews, styleMask (NSWindow.StyleMask, an NSUInteger
// option set), contentView.
typedef NSUInteger NSWindowStyleMask;

@class NSWindow;

@interface NSView : NSResponder
@property(nullable, readonly, weak) NSWindow* window;
@property(copy) NSArray<__kindof NSView*>* subviews;
@end

@interface NSWindow : NSResponder
@property NSWindowStyleMask styleMask;
@property(nullable, strong) __kindof NSView* contentView;
@end

@interface NSPanel : NSWindow
@end

NS_ASSUME_NONNULL_END

// After the audited region: the project's own rules, not Apple's declarations.
#include "../project_policy/app_kit.h"
