// Stand-in for <Carbon/Carbon.h> (its HIToolbox and CarbonCore parts), used only to compile the
// macOS sources on Linux. Written from Apple's public documentation (developer.apple.com:
// "IsSecureEventInputEnabled", "Text Input Sources Reference", "UCKeyTranslate", and the Event
// Manager's description of the modifiers field in Inside Macintosh: Macintosh Toolbox
// Essentials); only what the sources call. Never used on a Mac.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

extern "C" {

// Secure event input: whether any process has it on.
Boolean IsSecureEventInputEnabled(void);

// Text Input Sources: TISInputSourceRef, TISCopyCurrentASCIICapableKeyboardLayoutInputSource,
// TISGetInputSourceProperty (a Get call), kTISPropertyUnicodeKeyLayoutData (a CFData holding a
// UCKeyboardLayout), LMGetKbdType.
typedef struct __TISInputSource* TISInputSourceRef;
TISInputSourceRef TISCopyCurrentASCIICapableKeyboardLayoutInputSource(void);
void* TISGetInputSourceProperty(TISInputSourceRef inputSource, CFStringRef propertyKey);
extern const CFStringRef kTISPropertyUnicodeKeyLayoutData;
UInt8 LMGetKbdType(void);

// UCKeyTranslate with its types and constants: key action down 0, the no-dead-keys option
// bit 0, and the Event Manager's Command modifier bit (8), which it takes shifted right by 8.
typedef struct UCKeyboardLayout UCKeyboardLayout;
typedef unsigned long UniCharCount;
typedef UInt32 OptionBits;
enum { noErr = 0 };
enum { kUCKeyActionDown = 0 };
enum { kUCKeyTranslateNoDeadKeysBit = 0 };
enum { cmdKey = 1 << 8 };
OSStatus UCKeyTranslate(const UCKeyboardLayout* keyLayoutPtr, UInt16 virtualKeyCode,
                        UInt16 keyAction, UInt32 modifierKeyState, UInt32 keyboardType,
                        OptionBits keyTranslateOptions, UInt32* deadKeyState,
                        UniCharCount maxStringLength, UniCharCount* actualStringLength,
                        UniChar unicodeString[]);

}  // extern "C"
