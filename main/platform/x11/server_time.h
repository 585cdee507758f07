// X server timestamps: milliseconds in 32 bits, so they wrap about every 49.7 days of server
// uptime. Two times are ordered by their difference, as the protocol asks. Pure; any thread.
#pragma once

#include <X11/X.h>

#include <cstdint>

namespace x11 {

// Whether `time` is `reference` or later; a time less than half the range (24.8 days) ahead
// counts as later, across the wrap.
constexpr bool atOrAfter(::Time time, ::Time reference) {
  const auto difference = static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(reference);
  return difference < (std::uint32_t{1} << 31);
}

}  // namespace x11
