// Handles of described elements for in-process tests: what a client would get by reading its
// way to the element with that id. Any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/accessibility.h"

namespace sim {

// A fresh handle (no time-out of its own) of the element with `id`, or nullopt.
std::optional<platform::ax::Element> axElement(const std::string& id);

}  // namespace sim
