// What Apple's Foundation and AppKit declare that Debian's GNUstep does not (or under an older
// name): each line written from the Apple page named beside it
// (developer.apple.com/documentation/...). Force-included by gnustep.sh after GNUstep's
// Foundation and AppKit, so that everything else the sources use comes from GNUstep's headers.
// Used only by gnustep.sh.
#pragma once

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

// Apple's Foundation and AppKit headers are audited: pointers are non-null unless marked.
#pragma clang assume_nonnull begin

// appkit/nsevent/eventtype/applicationdefined: GNUstep has it as NSApplicationDefined.
static const NSEventType NSEventTypeApplicationDefined = NSApplicationDefined;

// appkit/nsapplication/setactivationpolicy(_:): (NSApplication.ActivationPolicy) -> Bool;
// appkit/nsapplication/activationpolicy(): a method, () -> NSApplication.ActivationPolicy.
@interface NSApplication (AppleOnly)
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
- (NSApplicationActivationPolicy)activationPolicy;
@end

// appkit/nspasteboard/pasteboardtype: a string type.
typedef NSString* NSPasteboardType;

@interface NSPasteboard (AppleOnly)
// appkit/nspasteboard/clearcontents(): () -> Int, the change count.
- (NSInteger)clearContents;
// appkit/nspasteboard/writeobjects(_:): ([any NSPasteboardWriting]) -> Bool.
- (BOOL)writeObjects:(NSArray<id<NSPasteboardWriting>>*)objects;
// appkit/nspasteboard/pasteboarditems: [NSPasteboardItem]? { get }.
@property(nullable, readonly, copy) NSArray<NSPasteboardItem*>* pasteboardItems;
@end

// appkit/nsworkspace/didactivateapplicationnotification and
// appkit/nsworkspace/applicationuserinfokey (NSWorkspaceApplicationKey).
extern "C" NSString* const NSWorkspaceDidActivateApplicationNotification;
extern "C" NSString* const NSWorkspaceApplicationKey;

@interface NSThread (AppleOnly)
// foundation/thread/init(block:): block () -> Void.
- (instancetype)initWithBlock:(void (^)(void))block;
// foundation/thread/qualityofservice: QualityOfService { get set }.
@property NSQualityOfService qualityOfService;
@end

#pragma clang assume_nonnull end
