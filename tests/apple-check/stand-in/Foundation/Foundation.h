// Stand-in for <Foundation/Foundation.h>, used only to compile the macOS sources on Linux.
// Written from Apple's public documentation (developer.apple.com/documentation/foundation, the
// pages named per group below); only what the sources call. Never used on a Mac.
//
// Pointers are non-null unless marked nullable, as the Swift declarations on Apple's pages show
// them (an optional is nullable).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <objc/NSObject.h>
#include <sys/types.h>

// NSObjCRuntime: NS_ASSUME_NONNULL_BEGIN, NS_ASSUME_NONNULL_END (Foundation's, AppKit's and
// AVFoundation's headers are audited throughout).
#define NS_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define NS_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")

NS_ASSUME_NONNULL_BEGIN

// NSObjCRuntime: NSInteger, NSUInteger, NSTimeInterval, NSStringFromClass,
// NSSelectorFromString.
typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef double NSTimeInterval;

@class NSString;
extern "C" NSString* NSStringFromClass(Class aClass);
extern "C" SEL NSSelectorFromString(NSString* aSelectorName);

// NSGeometry: NSPoint (the same type as CGPoint), NSZeroPoint.
typedef CGPoint NSPoint;
extern "C" const NSPoint NSZeroPoint;

// NSString: initWithBytes:length:encoding:, stringWithUTF8String:, UTF8String,
// lengthOfBytesUsingEncoding:, NSStringEncoding (NSUTF8StringEncoding = 4).
typedef NSUInteger NSStringEncoding;
enum : NSStringEncoding { NSUTF8StringEncoding = 4 };

@interface NSString : NSObject
+ (nullable instancetype)stringWithUTF8String:(const char*)nullTerminatedCString;
- (nullable instancetype)initWithBytes:(const void*)bytes
                                length:(NSUInteger)len
                              encoding:(NSStringEncoding)encoding;
@property(nullable, readonly) const char* UTF8String;
- (NSUInteger)lengthOfBytesUsingEncoding:(NSStringEncoding)enc;
@end

// NSData: dataWithBytes:length:, bytes, length.
@interface NSData : NSObject
+ (instancetype)dataWithBytes:(nullable const void*)bytes length:(NSUInteger)length;
@property(readonly) const void* bytes;
@property(readonly) NSUInteger length;
@end

// NSArray, NSMutableArray: count, objectAtIndex:, arrayWithCapacity:, addObject:.
@interface NSArray<__covariant ObjectType> : NSObject
@property(readonly) NSUInteger count;
- (ObjectType)objectAtIndex:(NSUInteger)index;
@end

// clang-format 14 takes the superclass's type argument for a protocol list.
// clang-format off
@interface NSMutableArray<ObjectType> : NSArray<ObjectType>
// clang-format on
+ (instancetype)arrayWithCapacity:(NSUInteger)numItems;
- (void)addObject:(ObjectType)anObject;
@end

// NSDictionary: objectForKey:.
@interface NSDictionary<__covariant KeyType, __covariant ObjectType> : NSObject
- (nullable ObjectType)objectForKey:(KeyType)aKey;
@end

// NSNumber: numberWithBool:, boolValue.
@interface NSNumber : NSObject
+ (NSNumber*)numberWithBool:(BOOL)value;
@property(readonly) BOOL boolValue;
@end

// NSError: only passed through.
@interface NSError : NSObject
@end

// NSNotification, NSNotificationCenter, NSOperationQueue:
// addObserverForName:object:queue:usingBlock:, removeObserver:, userInfo, mainQueue.
typedef NSString* NSNotificationName;

@interface NSNotification : NSObject
@property(nullable, readonly, copy) NSDictionary* userInfo;
@end

@interface NSOperationQueue : NSObject
@property(class, readonly, strong) NSOperationQueue* mainQueue;
@end

@interface NSNotificationCenter : NSObject
// developer.apple.com/documentation/foundation/notificationcenter/
// addobserver(forname:object:queue:using:): block (Notification) -> Void, its argument non-null.
- (id<NSObject>)addObserverForName:(nullable NSNotificationName)name
                            object:(nullable id)obj
                             queue:(nullable NSOperationQueue*)queue
                        usingBlock:(void (^)(NSNotification* notification))block;
- (void)removeObserver:(id)observer;
@end

// NSProcessInfo: processInfo, processIdentifier, beginActivityWithOptions:reason:,
// endActivity:, NSActivityOptions. systemUptime is declared in project_policy/foundation.h.
// ProcessInfo.ActivityOptions (idleSystemSleepDisabled, userInitiated,
// userInitiatedAllowingIdleSystemSleep, latencyCritical): Apple's pages name the flags without
// values; the values are those of learn.microsoft.com Foundation.NSActivityOptions.
typedef uint64_t NSActivityOptions;
enum : NSActivityOptions {
  NSActivityIdleSystemSleepDisabled = 1048576,
  NSActivityUserInitiated = 16777215,
  NSActivityUserInitiatedAllowingIdleSystemSleep = 15728639,
  NSActivityLatencyCritical = 1095216660480,
};

@interface NSProcessInfo : NSObject
@property(class, readonly, strong) NSProcessInfo* processInfo;
@property(readonly) int processIdentifier;
- (id<NSObject>)beginActivityWithOptions:(NSActivityOptions)options reason:(NSString*)reason;
- (void)endActivity:(id<NSObject>)activity;
@end

// NSQualityOfService (the values the seam's QualityOfService carries):
// userInteractive 0x21, userInitiated 0x19, utility 0x11, background 0x09, default -1.
enum NSQualityOfService : NSInteger {
  NSQualityOfServiceUserInteractive = 0x21,
  NSQualityOfServiceUserInitiated = 0x19,
  NSQualityOfServiceUtility = 0x11,
  NSQualityOfServiceBackground = 0x09,
  NSQualityOfServiceDefault = -1,
};

// NSThread: initWithBlock:, name, qualityOfService, start, currentThread, isMainThread.
@interface NSThread : NSObject
// developer.apple.com/documentation/foundation/thread/init(block:): block () -> Void.
- (instancetype)initWithBlock:(void (^)(void))block;
@property(nullable, copy) NSString* name;
@property NSQualityOfService qualityOfService;
- (void)start;
@property(class, readonly, strong) NSThread* currentThread;
@property(class, readonly) BOOL isMainThread;
@end

// NSURL: URLWithString:, absoluteString.
@interface NSURL : NSObject
+ (nullable instancetype)URLWithString:(NSString*)URLString;
@property(nullable, readonly, copy) NSString* absoluteString;
@end

NS_ASSUME_NONNULL_END

// After the audited region: the project's own rules, not Apple's declarations.
#include "../project_policy/foundation.h"

// ---- Declarations added by the input adapter (if any) below. ----
