// UTF-8 text between the seam's std::string and NSString. Any thread; Objective-C++ only.
#pragma once

#import <Foundation/Foundation.h>

#include <string>
#include <string_view>

namespace platform::macos {

// nil when the bytes are not UTF-8.
inline NSString* nsString(std::string_view utf8) {
  return [[NSString alloc] initWithBytes:utf8.data()
                                  length:utf8.size()
                                encoding:NSUTF8StringEncoding];
}

// Empty for nil.
inline std::string utf8String(NSString* string) {
  if (string == nil) return {};
  const char* bytes = string.UTF8String;
  if (bytes == nullptr) return {};
  return std::string(bytes, [string lengthOfBytesUsingEncoding:NSUTF8StringEncoding]);
}

}  // namespace platform::macos
