// The window server session dictionary.
#include "platform/session.h"

#import <CoreFoundation/CoreFoundation.h>
#import <CoreGraphics/CoreGraphics.h>

#include "platform/macos/cf_ref.h"

namespace platform::session {

std::optional<std::int32_t> secureInputPid() {
  const auto session = macos::CfRef<CFDictionaryRef>::adopt(CGSessionCopyCurrentDictionary());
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
