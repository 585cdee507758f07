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

// Timer sources, from developer.apple.com/documentation/dispatch, each line from the page named
// beside it. Under ARC a source is an Objective-C object ("dispatch_source_t").
@protocol OS_dispatch_source <OS_dispatch_object>
@end
typedef NSObject<OS_dispatch_object>* dispatch_object_t;              // "dispatch_object_t"
typedef NSObject<OS_dispatch_source>* dispatch_source_t;              // "dispatch_source_t"
typedef const struct dispatch_source_type_s* dispatch_source_type_t;  // "dispatch_source_type_t"
extern "C" const struct dispatch_source_type_s _dispatch_source_type_timer;
#define DISPATCH_SOURCE_TYPE_TIMER (&_dispatch_source_type_timer)  // "DISPATCH_SOURCE_TYPE_TIMER"
#define DISPATCH_TIMER_STRICT 0x1                                  // "DISPATCH_TIMER_STRICT"

DISPATCH_ASSUME_NONNULL_BEGIN
extern "C" {
// "dispatch_source_create": the queue may be NULL (the default queue); the result is "NULL if the
// dispatch source could not be created".
__attribute__((ns_returns_retained))
dispatch_source_t _Nullable dispatch_source_create(dispatch_source_type_t type, uintptr_t handle,
                                                   uintptr_t mask,
                                                   dispatch_queue_t _Nullable queue);
// "dispatch_source_set_timer"
void dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start, uint64_t interval,
                               uint64_t leeway);
// "dispatch_source_set_event_handler": a NULL handler removes the handler.
void dispatch_source_set_event_handler(dispatch_source_t source,
                                       dispatch_block_t _Nullable handler);
void dispatch_activate(dispatch_object_t object);               // "dispatch_activate"
void dispatch_source_cancel(dispatch_source_t source);          // "dispatch_source_cancel"
intptr_t dispatch_source_testcancel(dispatch_source_t source);  // "dispatch_source_testcancel"
}
DISPATCH_ASSUME_NONNULL_END
