// WindowAnchor: the on-screen bounds of an application's main window, from the window server's
// list, for the host to anchor its own window to. Stateless; called on the main thread by the
// dispatcher.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "protocol/command.h"

namespace WindowAnchor {

// The target is `pid` when given (then `excludePid` is ignored), else the frontmost
// application unless it is `excludePid`. Returns {"found": true, "x", "y", "width", "height"}
// or {"found": false, "reason": "no_frontmost" | "self" | "unavailable" | "no_window"}.
nlohmann::json query(std::optional<std::int32_t> pid, std::optional<std::int32_t> excludePid);

}  // namespace WindowAnchor

namespace WindowAnchorCommands {
// "anchor-bounds": "pid", "excludePid" (integers; absent, or outside 32 bits: not given).
std::optional<nlohmann::json> anchorBounds(const Command& command);
}  // namespace WindowAnchorCommands
