// Stand-in for <objc/message.h>. Written from Apple's documentation page "objc_msgSend"
// (Objective-C Runtime): callers cast it to the function type of the method they send.
// Only used on Linux by the check.
#pragma once

#include <objc/objc.h>

extern "C" void objc_msgSend(void);
