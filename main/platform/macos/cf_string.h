// Text between the seam's strings and CFString. Any thread; Objective-C++ only.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#import <Foundation/Foundation.h>

#include <string>
#include <string_view>

#include "platform/macos/cf_ref.h"
#include "platform/macos/ns_string.h"

namespace platform::macos {

// Empty when the bytes are not UTF-8.
inline CfRef<CFStringRef> cfString(std::string_view utf8) {
  return CfRef<CFStringRef>::adopt(
      CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(utf8.data()),
                              static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false));
}

inline CfRef<CFStringRef> cfString(std::u16string_view utf16) {
  return CfRef<CFStringRef>::adopt(CFStringCreateWithCharacters(
      kCFAllocatorDefault, reinterpret_cast<const UniChar*>(utf16.data()),
      static_cast<CFIndex>(utf16.size())));
}

inline std::u16string utf16String(CFStringRef string) {
  std::u16string characters(static_cast<std::size_t>(CFStringGetLength(string)), u'\0');
  CFStringGetCharacters(string, CFRangeMake(0, static_cast<CFIndex>(characters.size())),
                        reinterpret_cast<UniChar*>(characters.data()));
  return characters;
}

inline std::string utf8String(CFStringRef string) { return utf8String((__bridge NSString*)string); }

}  // namespace platform::macos
