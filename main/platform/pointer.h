// The pointer location, as an event created empty reports it (CGEventCreate(NULL) and
// CGEventGetLocation): global coordinates, origin at the top left, y downward. Any thread.
#pragma once

#include <optional>

namespace platform::pointer {

struct Location {
  double x = 0, y = 0;
};

// nullopt when the empty event cannot be created.
std::optional<Location> locationOfEmptyEvent();

}  // namespace platform::pointer
