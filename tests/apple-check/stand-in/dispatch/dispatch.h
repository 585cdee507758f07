// Stand-in for <dispatch/dispatch.h>, used only to compile the macOS sources on Linux. Written
// from Apple's public documentation (developer.apple.com/documentation/dispatch:
// "dispatch_queue_t", "dispatch_queue_create", "DISPATCH_QUEUE_SERIAL", "dispatch_get_main_queue",
// "dispatch_queue_main_t", "OS_dispatch_queue_main", "dispatch_async", "dispatch_sync",
// "dispatch_after", "dispatch_time", "DISPATCH_TIME_NOW", "NSEC_PER_SEC").
// Under ARC dispatch objects are Objective-C objects, as the documentation of
// "dispatch_object_t" says; the main queue is a serial queue. Pointers are non-null unless
// marked: the label and the attributes of dispatch_queue_create may be NULL. Never used on a Mac.
#pragma once

#include <objc/NSObject.h>
#include <stdint.h>

#define DISPATCH_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define DISPATCH_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")

@protocol OS_dispatch_object <NSObject>
@end
@protocol OS_dispatch_queue <OS_dispatch_object>
@end
@protocol OS_dispatch_queue_serial <OS_dispatch_queue>
@end
@protocol OS_dispatch_queue_main <OS_dispatch_queue_serial>
@end
@protocol OS_dispatch_queue_attr <OS_dispatch_object>
@end

typedef NSObject<OS_dispatch_queue>* dispatch_queue_t;
typedef NSObject<OS_dispatch_queue_main>* dispatch_queue_main_t;
typedef NSObject<OS_dispatch_queue_attr>* dispatch_queue_attr_t;
// developer.apple.com/documentation/dispatch/dispatch_block_t: typedef void (^)(void).
typedef void (^dispatch_block_t)(void);
typedef uint64_t dispatch_time_t;

#define DISPATCH_QUEUE_SERIAL nullptr
#define DISPATCH_TIME_NOW (0ull)
#define NSEC_PER_SEC 1000000000ull

DISPATCH_ASSUME_NONNULL_BEGIN
extern "C" {
__attribute__((ns_returns_retained)) dispatch_queue_t dispatch_queue_create(
    const char* _Nullable label, dispatch_queue_attr_t _Nullable attr);
dispatch_queue_main_t dispatch_get_main_queue(void);
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block);
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block);
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
}
DISPATCH_ASSUME_NONNULL_END
