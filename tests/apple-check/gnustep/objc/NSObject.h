// Shim: Apple declares the root class in <objc/NSObject.h> (page "NSObject", Objective-C
// Runtime), GNUstep in <Foundation/NSObject.h>, and GCC's runtime has no such header. The
// dispatch stand-in includes the former. Used only by gnustep.sh.
#pragma once

#import <Foundation/NSObject.h>
