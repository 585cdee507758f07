#include "platform/clock.h"

#import <Foundation/Foundation.h>

namespace platform::Clock {

double uptime() { return NSProcessInfo.processInfo.systemUptime; }

}  // namespace platform::Clock
