// Stand-in for <CoreFoundation/CoreFoundation.h>, used only to compile the macOS sources on
// Linux. Written from Apple's public documentation (developer.apple.com/documentation/
// corefoundation, pages named per group below); only what the sources call. Never used on a Mac.
#pragma once

#include <stddef.h>
#include <stdint.h>

// MacTypes (the scalar types the frameworks' signatures use).
typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef unsigned char Boolean;
typedef SInt32 OSStatus;
typedef UInt16 UniChar;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;

// CFBase: the regions of the frameworks' audited C headers, in which pointers are non-null unless
// marked. Core Foundation's own functions, below, are not audited (Apple's pages show their
// pointers implicitly unwrapped), so they carry no nullability.
#define CF_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define CF_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")

extern "C" {

// CFType: CFTypeRef, CFRetain, CFRelease, CFEqual, CFHash, CFGetTypeID, CFIndex, CFRange,
// CFOptionFlags, CFHashCode, CFTypeID, CFAllocator, kCFAllocatorDefault.
typedef const void* CFTypeRef;
typedef long CFIndex;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;
typedef unsigned long CFTypeID;
typedef struct CFRange {
  CFIndex location;
  CFIndex length;
} CFRange;
static inline CFRange CFRangeMake(CFIndex location, CFIndex length) {
  CFRange range = {location, length};
  return range;
}
typedef const struct __CFAllocator* CFAllocatorRef;
extern const CFAllocatorRef kCFAllocatorDefault;

CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
CFHashCode CFHash(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);

// CFString: CFStringCreateWithCharacters, CFStringCreateWithBytes, CFStringGetLength,
// CFStringGetCharacters, CFStringCompare, CFSTR, CFStringBuiltInEncodings
// (kCFStringEncodingUTF8 = 0x08000100), CFStringCompareFlags (kCFCompareCaseInsensitive = 1),
// CFComparisonResult (kCFCompareEqualTo = 0).
typedef const struct __CFString* CFStringRef;
typedef struct __CFString* CFMutableStringRef;
typedef UInt32 CFStringEncoding;
enum { kCFStringEncodingUTF8 = 0x08000100 };
#define CFSTR(cStr) ((CFStringRef)__builtin___CFStringMakeConstantString("" cStr ""))

CFTypeID CFStringGetTypeID(void);
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars,
                                         CFIndex numChars);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFIndex CFStringGetLength(CFStringRef theString);
void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer);
typedef CFOptionFlags CFStringCompareFlags;
enum : CFStringCompareFlags { kCFCompareCaseInsensitive = 1 };
typedef CFIndex CFComparisonResult;
enum : CFComparisonResult {
  kCFCompareLessThan = -1,
  kCFCompareEqualTo = 0,
  kCFCompareGreaterThan = 1
};
CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                   CFStringCompareFlags compareOptions);

// CFAttributedString: CFAttributedStringGetTypeID, CFAttributedStringGetString.
typedef const struct __CFAttributedString* CFAttributedStringRef;
CFTypeID CFAttributedStringGetTypeID(void);
CFStringRef CFAttributedStringGetString(CFAttributedStringRef aStr);

// CFBoolean: kCFBooleanTrue, kCFBooleanFalse, CFBooleanGetValue, CFBooleanGetTypeID.
typedef const struct __CFBoolean* CFBooleanRef;
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
CFTypeID CFBooleanGetTypeID(void);
Boolean CFBooleanGetValue(CFBooleanRef boolean);

// CFNumber: CFNumberType (kCFNumberSInt32Type = 3, kCFNumberSInt64Type = 4,
// kCFNumberFloat64Type = 6), CFNumberCreate, CFNumberGetValue, CFNumberIsFloatType.
typedef const struct __CFNumber* CFNumberRef;
typedef CFIndex CFNumberType;
enum {
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat64Type = 6,
};
CFTypeID CFNumberGetTypeID(void);
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType, const void* valuePtr);
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);
Boolean CFNumberIsFloatType(CFNumberRef number);

// CFArray: CFArrayCreate, kCFTypeArrayCallBacks, CFArrayGetCount, CFArrayGetValueAtIndex.
typedef const struct __CFArray* CFArrayRef;
typedef struct CFArrayCallBacks CFArrayCallBacks;  // used only through kCFTypeArrayCallBacks
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
CFTypeID CFArrayGetTypeID(void);
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks);
CFIndex CFArrayGetCount(CFArrayRef theArray);
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

// CFDictionary: CFDictionaryCreate, kCFTypeDictionaryKeyCallBacks,
// kCFTypeDictionaryValueCallBacks, CFDictionaryGetCount, CFDictionaryGetValue,
// CFDictionaryGetKeysAndValues.
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct CFDictionaryKeyCallBacks CFDictionaryKeyCallBacks;
typedef struct CFDictionaryValueCallBacks CFDictionaryValueCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
CFTypeID CFDictionaryGetTypeID(void);
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks);
CFIndex CFDictionaryGetCount(CFDictionaryRef theDict);
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key);
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values);

// CFData: CFDataGetTypeID, CFDataCreate, CFDataGetLength, CFDataGetBytePtr.
typedef const struct __CFData* CFDataRef;
CFTypeID CFDataGetTypeID(void);
CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef theData);
const UInt8* CFDataGetBytePtr(CFDataRef theData);

// CFURL: CFURLGetTypeID, CFURLCopyAbsoluteURL, CFURLGetString, CFURLCopyScheme.
typedef const struct __CFURL* CFURLRef;
CFTypeID CFURLGetTypeID(void);
CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL);
CFStringRef CFURLGetString(CFURLRef anURL);
CFStringRef CFURLCopyScheme(CFURLRef anURL);

// CFDate / time utilities: CFTimeInterval, CFAbsoluteTime, CFAbsoluteTimeGetCurrent.
typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;
CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);

// CFRunLoop: CFRunLoopGetCurrent, CFRunLoopGetMain, CFRunLoopRun, CFRunLoopStop,
// CFRunLoopWakeUp, CFRunLoopPerformBlock, CFRunLoopAddSource, CFRunLoopRemoveSource,
// CFRunLoopSourceInvalidate, CFRunLoopMode (kCFRunLoopDefaultMode, kCFRunLoopCommonModes).
typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;
typedef CFStringRef CFRunLoopMode;
extern const CFRunLoopMode kCFRunLoopDefaultMode;
extern const CFRunLoopMode kCFRunLoopCommonModes;
CFRunLoopRef CFRunLoopGetCurrent(void);
CFRunLoopRef CFRunLoopGetMain(void);
void CFRunLoopRun(void);
void CFRunLoopStop(CFRunLoopRef rl);
void CFRunLoopWakeUp(CFRunLoopRef rl);
// developer.apple.com/documentation/corefoundation/cfrunloopperformblock(_:_:_:):
// block (() -> Void)!
void CFRunLoopPerformBlock(CFRunLoopRef rl, CFTypeRef mode, void (^block)(void));
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);

// CFRunLoopTimer: CFRunLoopTimerCreateWithHandler, CFRunLoopAddTimer, CFRunLoopTimerInvalidate,
// CFRunLoopTimerIsValid.
typedef struct __CFRunLoopTimer* CFRunLoopTimerRef;
// developer.apple.com/documentation/corefoundation/cfrunlooptimercreatewithhandler(_:_:_:_:_:_:):
// block ((CFRunLoopTimer?) -> Void)!
CFRunLoopTimerRef CFRunLoopTimerCreateWithHandler(CFAllocatorRef allocator, CFAbsoluteTime fireDate,
                                                  CFTimeInterval interval, CFOptionFlags flags,
                                                  CFIndex order,
                                                  void (^block)(CFRunLoopTimerRef timer));
void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode);
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer);
Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer);

// CFMachPort: CFMachPortCreateRunLoopSource, CFMachPortInvalidate, CFMachPortIsValid.
typedef struct __CFMachPort* CFMachPortRef;
CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef allocator, CFMachPortRef port,
                                                 CFIndex order);
void CFMachPortInvalidate(CFMachPortRef port);
Boolean CFMachPortIsValid(CFMachPortRef port);

// CFFileDescriptor: CFFileDescriptorCreate, CFFileDescriptorContext, CFFileDescriptorCallBack,
// CFFileDescriptorNativeDescriptor, CFFileDescriptorCreateRunLoopSource,
// CFFileDescriptorEnableCallBacks, CFFileDescriptorInvalidate, Callback Identifiers
// (kCFFileDescriptorReadCallBack = 1 << 0, kCFFileDescriptorWriteCallBack = 1 << 1).
typedef struct __CFFileDescriptor* CFFileDescriptorRef;
typedef int CFFileDescriptorNativeDescriptor;
// Call-backs and contexts: const-ness as the Swift declaration shows it (UnsafeMutableRawPointer
// is void*, UnsafeRawPointer const void*); Core Foundation is not audited, so no nullability.
// developer.apple.com/documentation/corefoundation/cffiledescriptorcallback:
// (CFFileDescriptor?, CFOptionFlags, UnsafeMutableRawPointer?) -> Void
typedef void (*CFFileDescriptorCallBack)(CFFileDescriptorRef f, CFOptionFlags callBackTypes,
                                         void* info);
// developer.apple.com/documentation/corefoundation/cffiledescriptorcontext/
// init(version:info:retain:release:copydescription:) and .../cffiledescriptorcontext/retain:
// retain, release and copyDescription take UnsafeMutableRawPointer? (void*), and retain returns
// one; unlike CFRunLoopSourceContext and CFMachPortContext, whose take const void*.
typedef struct {
  CFIndex version;
  void* info;
  void* (*retain)(void* info);
  void (*release)(void* info);
  CFStringRef (*copyDescription)(void* info);
} CFFileDescriptorContext;
enum { kCFFileDescriptorReadCallBack = 1UL << 0, kCFFileDescriptorWriteCallBack = 1UL << 1 };
CFFileDescriptorRef CFFileDescriptorCreate(CFAllocatorRef allocator,
                                           CFFileDescriptorNativeDescriptor fd,
                                           Boolean closeOnInvalidate,
                                           CFFileDescriptorCallBack callout,
                                           const CFFileDescriptorContext* context);
CFRunLoopSourceRef CFFileDescriptorCreateRunLoopSource(CFAllocatorRef allocator,
                                                       CFFileDescriptorRef f, CFIndex order);
void CFFileDescriptorEnableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes);
void CFFileDescriptorInvalidate(CFFileDescriptorRef f);

}  // extern "C"

// ---- Declarations added by the services adapter (pasteboard, workspace, files) below. ----
extern "C" {

// CFError: CFErrorRef (only passed as a null out-parameter).
typedef struct __CFError* CFErrorRef;

// CFURL: CFURLCreateFromFileSystemRepresentation, CFURLGetFileSystemRepresentation,
// CFURLCreateFileReferenceURL, CFURLCreateFilePathURL, CFURLCopyResourcePropertiesForKeys,
// CFURLCopyResourcePropertyForKey, CFURLSetResourcePropertyForKey,
// CFURLClearResourcePropertyCacheForKey, and the keys kCFURLIsDirectoryKey,
// kCFURLIsSymbolicLinkKey and kCFURLIsExcludedFromBackupKey.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory);
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex maxBufLen);
CFURLRef CFURLCreateFileReferenceURL(CFAllocatorRef allocator, CFURLRef url, CFErrorRef* error);
CFURLRef CFURLCreateFilePathURL(CFAllocatorRef allocator, CFURLRef url, CFErrorRef* error);
CFDictionaryRef CFURLCopyResourcePropertiesForKeys(CFURLRef url, CFArrayRef keys,
                                                   CFErrorRef* error);
Boolean CFURLCopyResourcePropertyForKey(CFURLRef url, CFStringRef key,
                                        void* propertyValueTypeRefPtr, CFErrorRef* error);
Boolean CFURLSetResourcePropertyForKey(CFURLRef url, CFStringRef key, CFTypeRef propertyValue,
                                       CFErrorRef* error);
void CFURLClearResourcePropertyCacheForKey(CFURLRef url, CFStringRef key);
extern const CFStringRef kCFURLIsDirectoryKey;
extern const CFStringRef kCFURLIsSymbolicLinkKey;
extern const CFStringRef kCFURLIsExcludedFromBackupKey;

}  // extern "C"
