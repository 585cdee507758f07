// Simulated process activities, kept in DesktopState under the desktop lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/activities.h"

namespace platform {

class ActivityRef {
 public:
  explicit ActivityRef(std::uint64_t activityId) : id(activityId) {}
  const std::uint64_t id;
};

}  // namespace platform

namespace sim {

struct Activities {
  struct Record {
    platform::ActivityOptions options = 0;
    std::string reason;
  };
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, Record> held;  // begun and not yet ended, in order of beginning
  std::uint64_t redundantEnds = 0;       // ends of activities already ended
};

}  // namespace sim
