// Stand-in for <Carbon/Carbon.h> (its HIToolbox part), used only to compile the macOS sources on
// Linux. Written from Apple's public documentation (developer.apple.com/documentation/carbon:
// "IsSecureEventInputEnabled"); only what the sources call. Never used on a Mac.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

extern "C" {

// Secure event input: whether any process has it on.
Boolean IsSecureEventInputEnabled(void);

}  // extern "C"
