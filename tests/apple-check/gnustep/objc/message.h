// Shim for clang over GCC's <objc/message.h>, which sends through objc_msg_lookup and has no
// objc_msgSend. The plug-in calls objc_msgSend cast to the method's function type, as Apple's
// page "objc_msgSend" (Objective-C Runtime) describes. Used only by gnustep.sh.
#pragma once

#include_next <objc/message.h>

extern "C" void objc_msgSend(void);
