// Stand-in for <objc/objc.h>, used only to compile the macOS sources on Linux. Written from
// Apple's public documentation of the Objective-C runtime (developer.apple.com/documentation/
// objectivec: "BOOL", "YES", "NO", "nil"); `id`, `SEL` and `Class` are built into the compiler.
// Never used on a Mac.
#pragma once

// "BOOL", "OBJC_BOOL_IS_BOOL", "OBJC_BOOL_IS_CHAR": a bool on Apple silicon and a signed char
// on Intel Macs. The check compiles every source both ways, STAND_IN_ARM64 selecting the former,
// so a source that relies on either width does not compile.
#if defined(STAND_IN_ARM64)
#define OBJC_BOOL_IS_BOOL 1
typedef bool BOOL;
#else
#define OBJC_BOOL_IS_BOOL 0
#define OBJC_BOOL_IS_CHAR 1
typedef signed char BOOL;
#endif
#define YES ((BOOL)1)
#define NO ((BOOL)0)

#ifndef nil
#define nil nullptr
#endif
#ifndef Nil
#define Nil nullptr
#endif
