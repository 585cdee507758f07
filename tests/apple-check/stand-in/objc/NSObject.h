// Stand-in for <objc/NSObject.h>: the root class and the NSObject protocol. Written from
// Apple's documentation pages "NSObject" and "NSObjectProtocol" (Objective-C Runtime); only what
// the sources send. Only used on Linux by the check.
#pragma once

#include <objc/objc.h>

@protocol NSObject
- (BOOL)isKindOfClass:(Class)aClass;
- (BOOL)respondsToSelector:(SEL)aSelector;
- (Class)class;
@end

__attribute__((objc_root_class))
@interface NSObject <NSObject> {
  Class isa;
}
+ (instancetype)alloc;
+ (instancetype)new;
+ (Class)class;
- (instancetype)init;
@end
