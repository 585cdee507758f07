// The mark the helper puts on every event it posts (the platform's event source user data), by
// which its own key tap tells them from the user's keys. A constant; any thread.
#pragma once

#include <cstdint>

// "KESTRIO" in ASCII: no keyboard and no other poster is likely to use it.
inline constexpr std::int64_t kPostedEventMark = 0x4B45535452494F;
