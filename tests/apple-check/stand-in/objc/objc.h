// Stand-in for <objc/objc.h>, used only to compile the macOS sources on Linux. Written from
// Apple's public documentation of the Objective-C runtime (developer.apple.com/documentation/
// objectivec: "BOOL", "YES", "NO", "nil"); `id`, `SEL` and `Class` are built into the compiler.
// Never used on a Mac.
#pragma once

// "BOOL": a signed char on Intel Macs and a bool on Apple silicon; the check uses the former,
// so a source that relies on either width does not compile by accident.
typedef signed char BOOL;
#define YES ((BOOL)1)
#define NO ((BOOL)0)

#ifndef nil
#define nil nullptr
#endif
#ifndef Nil
#define Nil nullptr
#endif
