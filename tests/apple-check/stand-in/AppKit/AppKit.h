// Stand-in for <AppKit/AppKit.h>, used only to compile the macOS sources on Linux. Written from
// Apple's public documentation (developer.apple.com/documentation/appkit, the pages named per
// group below); only what the sources call. Never used on a Mac. Pointers are non-null unless
// marked nullable, as the Swift declarations on Apple's pages show them.
#pragma once

#include <Foundation/Foundation.h>

NS_ASSUME_NONNULL_BEGIN

// NSApplication: sharedApplication, setActivationPolicy:, activationPolicy, run, terminate:,
// NSApplication.ActivationPolicy (regular 0, accessory 1, prohibited 2).
enum NSApplicationActivationPolicy : NSInteger {
  NSApplicationActivationPolicyRegular = 0,
  NSApplicationActivationPolicyAccessory = 1,
  NSApplicationActivationPolicyProhibited = 2,
};

@interface NSResponder : NSObject
@end

@interface NSApplication : NSResponder
@property(class, readonly, strong) NSApplication* sharedApplication;
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
- (NSApplicationActivationPolicy)activationPolicy;
- (void)run;
- (void)terminate:(nullable id)sender;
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

// NSView, NSWindow, NSPanel: window, styleMask (NSWindow.StyleMask, an NSUInteger option set).
typedef NSUInteger NSWindowStyleMask;

@class NSWindow;

@interface NSView : NSResponder
@property(nullable, readonly, weak) NSWindow* window;
@end

@interface NSWindow : NSResponder
@property NSWindowStyleMask styleMask;
@end

@interface NSPanel : NSWindow
@end

NS_ASSUME_NONNULL_END
