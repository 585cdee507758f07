// The window server session dictionary.
#include "platform/session.h"

#import <CoreFoundation/CoreFoundation.h>
#import <CoreGraphics/CoreGraphics.h>

#include <memory>
#include <type_traits>

namespace platform::session {

namespace {

struct CFReleaser {
  void operator()(CFTypeRef object) const {
    if (object != nullptr) CFRelease(object);
  }
};
using Dictionary = std::unique_ptr<std::remove_pointer_t<CFDictionaryRef>, CFReleaser>;

}  // namespace

std::optional<std::int32_t> secureInputPid() {
  const Dictionary session(CGSessionCopyCurrentDictionary());
  if (!session) return std::nullopt;
  // Not among the documented session keys (kCGSessionUserIDKey and the like): the window server
  // has long put the pid of the process that holds secure input under this name, and leaves it
  // out while nobody does. Treated as absent on a system that names or types it differently.
  // The value is owned by the dictionary (a Get call): not released here.
  const void* value = CFDictionaryGetValue(session.get(), CFSTR("kCGSSessionSecureInputPID"));
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) return std::nullopt;
  std::int32_t pid = 0;
  if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &pid) || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

}  // namespace platform::session
